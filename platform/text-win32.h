// The UTF-8 / UTF-16 boundary of the Windows layer, and the system's own text for a code.
#pragma once

#include <windows.h>

#include <string>

namespace xlconv {

/// UTF-8 text as the wide API takes it; invalid sequences become U+FFFD.
std::wstring toUtf16(const std::string& text);

/// UTF-16 text as the program keeps it.
std::string toUtf8(const wchar_t* text, std::size_t length);
std::string toUtf8(const std::wstring& text);

/// Whether two paths name the same file by Windows' own comparison of file names:
/// regardless of case.
bool sameFileName(const std::wstring& a, const std::wstring& b);

/// "0x800401F3": a code the way Windows documentation writes it.
std::string hexCode(DWORD code);

/// FormatMessage's text for a system error or HRESULT, without its line end; empty when the
/// system has none.
std::string systemMessage(DWORD code);

/// The system's text for code, or "错误代码 <hex>" when it has none: never empty.
std::string systemReason(DWORD code);

}  // namespace xlconv
