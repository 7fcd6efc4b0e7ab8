// Text made safe for test names and messages: printable ASCII kept, every other byte \xNN.
#pragma once

#include <cstdio>
#include <string>

namespace xlconv::fakes {

inline std::string escaped(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      out += c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      out += code;
    }
  }
  return out + "\"";
}

}  // namespace xlconv::fakes
