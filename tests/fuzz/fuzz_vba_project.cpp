// Arbitrary bytes as a compressed container (and what it decompresses to as a dir stream
// and as source text), as a dir stream and as source text themselves, and as a user's .xls
// whose VBA project is read: never a crash, a hang or a read out of bounds, no text past
// the limit, and counts only of what the bytes can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "readers/vba_project.h"
#include "tests/fuzz/input_file.h"

namespace {

// Every procedure takes at least a keyword and a separator ("Sub:"), every module entry
// at least its name, stream name, offset and terminator records (6 bytes each and the offset).
void checkText(std::string_view text) {
  if (4 * xlconv::countProcedures(text) > text.size() + 1) abort();
  bool whole = false;
  const std::vector<xlconv::VbaModuleEntry> modules = xlconv::parseVbaDir(text, whole);
  if (modules.size() * (4 * 6 + 4) > text.size()) abort();
  if (xlconv::parseVbaDir(text).size() != modules.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkText(bytes);

  // A limit from the input, so that containers meet it at every point.
  const std::size_t limit = size > 0 ? std::size_t{data[size - 1]} * 64 : 0;
  std::string text;
  xlconv::decompressVba(data, size, text, limit);
  if (text.size() > limit) abort();
  if (xlconv::decompressVba(data, size, text, 1 << 20)) checkText(text);
  if (text.size() > std::size_t{1} << 20) abort();

  if (!fuzz_input::write(data, size)) abort();
  const xlconv::VbaProject project = xlconv::readVbaProject(fuzz_input::path());
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (project.present && (size < 512 || std::memcmp(data, signature, 8) != 0)) abort();
  if (!project.present && (project.readable || project.modules != 0 || project.procedures != 0)) abort();
  if (project.modules > project.procedures || project.modules > 10000) abort();
  return 0;
}
