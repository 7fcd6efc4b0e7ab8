// Arbitrary bytes as a typed conversion-type line: never a crash, and a number only when
// the line really was one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/type_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const auto value = xlconv::parseTypeLine(line);
  // An ASCII-only line that parses is made of white space, one sign, digits and underscores.
  if (value) {
    for (char c : line) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte < 0x80 && !(c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f) || c == '+' ||
                           c == '-' || c == '_' || (c >= '0' && c <= '9'))) {
        abort();
      }
    }
  }
  return 0;
}
