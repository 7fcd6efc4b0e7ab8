/*
 * Converts between UTF-8 and UTF-16 with the Windows conversion calls, each in two passes: one
 * asks for the output size, the other fills a buffer of exactly that size. System error codes
 * become text through FormatMessageW, with trailing line breaks and spaces trimmed, and
 * systemReason falls back to the hex code when the system has no message.
 */
#include "platform/text-win32.h"

#include <cstdio>

namespace xlconv {

std::wstring toUtf16(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // With an explicit length rather than -1, the result holds no terminating null; a failed size
  // query (zero) yields empty text rather than an error.
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], needed);
  return wide;
}

std::string toUtf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return std::string();
  const int size = static_cast<int>(length);
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, &narrow[0], needed, nullptr, nullptr);
  return narrow;
}

std::string toUtf8(const std::wstring& text) { return toUtf8(text.data(), text.size()); }

std::string hexCode(DWORD code) {
  char text[16];
  // %08lX pads to eight upper-case hex digits, so code 0x1F3 prints as 0x000001F3.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

std::string systemMessage(DWORD code) {
  wchar_t buffer[1024];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                      0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
  // FormatMessageW returns 0 when it has no text, which leaves this empty.
  std::wstring text(buffer, length);
  // The system ends its texts with a line break (and some with a full stop before it).
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return toUtf8(text);
}

bool sameFileName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::string systemReason(DWORD code) {
  const std::string message = systemMessage(code);
  return message.empty() ? "错误代码 " + hexCode(code) : message;
}

}  // namespace xlconv
