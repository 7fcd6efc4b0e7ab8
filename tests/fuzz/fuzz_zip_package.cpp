// Arbitrary bytes as a user's .xlsx package, every entry read: never a crash, a hang or a
// read out of bounds, and only what the reader promises: entries only in a sound package,
// each found by its own name, and no read giving more than its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "readers/zip_package.h"
#include "tests/fuzz/input_file.h"

namespace {

const std::size_t kLimit = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz_input::write(data, size)) abort();
  xlconv::ZipPackage package(fuzz_input::path());
  if (!package.sound() && !package.names().empty()) abort();
  for (const std::string& name : package.names()) {
    if (!package.has(name)) abort();
    std::string content = "left from before";
    if (!package.read(name, content, kLimit)) {
      if (!content.empty()) abort();
      continue;
    }
    if (content.size() > kLimit) abort();
    // A content read whole is more than a limit one byte short of it allows.
    std::string shorter;
    if (!content.empty() && (package.read(name, shorter, content.size() - 1) || !shorter.empty())) abort();
  }
  return 0;
}
