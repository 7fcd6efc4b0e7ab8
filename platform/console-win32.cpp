#include "platform/console-win32.h"

#include <windows.h>

#include "platform/text-win32.h"

namespace xlconv {

namespace {

const wchar_t kEndOfInput = L'\x1a';  // Ctrl+Z

bool isConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// One output stream, standard output or standard error.
class OutputStream {
 public:
  explicit OutputStream(DWORD which) : handle_(GetStdHandle(which)), console_(isConsole(handle_)) {}

  void write(const std::string& text) {
    if (console_) {
      const std::wstring wide = toUtf16(text);
      writeAll(wide.data(), wide.size(), [this](const wchar_t* part, DWORD count, DWORD* done) {
        return WriteConsoleW(handle_, part, count, done, nullptr);
      });
    } else {
      writeAll(text.data(), text.size(), [this](const char* part, DWORD count, DWORD* done) {
        return WriteFile(handle_, part, count, done, nullptr);
      });
    }
  }

 private:
  template <typename Char, typename WriteSome>
  static void writeAll(const Char* text, std::size_t length, WriteSome writeSome) {
    while (length > 0) {
      DWORD done = 0;
      // Bounded pieces: the console API takes at most a few thousand characters at a time.
      const DWORD piece = static_cast<DWORD>(length < 8192 ? length : 8192);
      if (!writeSome(text, piece, &done) || done == 0) return;  // a closed stream shows nothing more
      text += done;
      length -= done;
    }
  }

  HANDLE handle_;
  bool console_;
};

class WindowsConsole : public Console {
 public:
  WindowsConsole()
      : input_(GetStdHandle(STD_INPUT_HANDLE)),
        inputIsConsole_(isConsole(input_)),
        out_(STD_OUTPUT_HANDLE),
        err_(STD_ERROR_HANDLE) {}

  bool readLine(std::string& line) override {
    if (ended_) return false;
    const bool got = inputIsConsole_ ? readConsoleLine(line) : readRedirectedLine(line);
    if (!got) ended_ = true;
    return got;
  }

  void writeOut(const std::string& text) override { out_.write(text); }
  void writeErr(const std::string& text) override { err_.write(text); }

 private:
  // ReadConsoleW hands over one edited line at a time, so nothing typed ahead is taken.
  bool readConsoleLine(std::string& line) {
    std::wstring wide;
    for (;;) {
      wchar_t chunk[1024];
      DWORD got = 0;
      if (!ReadConsoleW(input_, chunk, sizeof chunk / sizeof chunk[0], &got, nullptr) || got == 0) {
        if (wide.empty()) return false;
        break;  // a last line without its line end
      }
      wide.append(chunk, got);
      if (wide.back() == L'\n') {
        wide.pop_back();
        break;
      }
    }
    if (!wide.empty() && wide.back() == L'\r') wide.pop_back();
    // Ctrl+Z then Enter is how a console user ends input (ReadConsoleW hands it over as is).
    if (!wide.empty() && wide.front() == kEndOfInput) return false;
    line = toUtf8(wide);
    return true;
  }

  // One byte at a time: a pipe cannot be read back, and the pause reads what follows.
  bool readRedirectedLine(std::string& line) {
    std::string bytes;
    for (;;) {
      char byte;
      DWORD got = 0;
      if (!ReadFile(input_, &byte, 1, &got, nullptr) || got == 0) {
        if (bytes.empty()) return false;
        break;
      }
      if (byte == '\n') break;
      bytes += byte;
    }
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    line.swap(bytes);
    return true;
  }

  HANDLE input_;
  bool inputIsConsole_;
  bool ended_ = false;
  OutputStream out_;
  OutputStream err_;
};

}  // namespace

std::unique_ptr<Console> makeWindowsConsole() { return std::make_unique<WindowsConsole>(); }

}  // namespace xlconv
