// Arbitrary bytes as a user's workbook file whose import filter is to be named: never a
// crash, a hang or a read out of bounds, and a certain answer only for what can be one.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "readers/file_facts.h"
#include "tests/fuzz/input_file.h"

namespace {

// "Workbook" as a compound file stores a name: UTF-16, little-endian, in any case (the
// format's names ignore it).
bool holdsWorkbookName(const uint8_t* data, size_t size) {
  const char name[] = "workbook";
  const size_t length = sizeof name - 1;
  for (size_t at = 0; at + 2 * length <= size; ++at) {
    size_t same = 0;
    while (same < length && data[at + 2 * same + 1] == 0 &&
           std::tolower(data[at + 2 * same]) == static_cast<unsigned char>(name[same])) {
      ++same;
    }
    if (same == length) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz_input::write(data, size)) abort();
  const std::string filter = xlconv::certainImportFilter(fuzz_input::path());
  if (filter.empty()) return 0;
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // Certain only of a compound file with its header and at least a whole directory sector
  // after it, holding a Workbook entry.
  if (filter != "MS Excel 97" || size < 1024 || std::memcmp(data, signature, 8) != 0 ||
      !holdsWorkbookName(data + 512, size - 512)) {
    abort();
  }
  return 0;
}
