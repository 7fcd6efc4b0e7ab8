// Arbitrary bytes as an input path, in both path styles: naming never crashes, logs exactly
// one line whenever it skips, and never names the input itself as the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "conversion/output_naming.h"
#include "platform/console.h"
#include "platform/log.h"

namespace {

class CountingConsole : public xlconv::Console {
 public:
  bool readLine(std::string&) override { return false; }
  void writeOut(const std::string&) override {}
  void writeErr(const std::string& text) override {
    for (char c : text) lines += c == '\n';
  }
  int lines = 0;
};

class ZeroClock : public xlconv::Clock {
 public:
  std::tm localNow() override { return std::tm{}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool takenFirst = data[0] & 1;
  const std::string newType = (data[0] & 2) ? "xls" : "xlsx";
  const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
  for (xlconv::PathStyle style : {xlconv::PathStyle::Windows, xlconv::PathStyle::Posix}) {
    CountingConsole console;
    ZeroClock clock;
    xlconv::Logger log(console, clock);
    const std::string output = xlconv::newFileName(
        style, newType, path, [&](const std::string&) { return takenFirst; }, log);
    if (output.empty() != (console.lines == 1)) abort();
    if (!output.empty() && output == path) abort();
  }
  return 0;
}
