// Arbitrary bytes as a user's file, judged whole or damaged before any engine sees it: never
// a crash, a hang or a read out of bounds, a verdict always in words, and a refusal (or
// sheets converted without their cells) only with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "readers/file_integrity.h"
#include "tests/fuzz/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz_input::write(data, size)) abort();
  const xlconv::IntegrityVerdict verdict = xlconv::checkIntegrity(fuzz_input::path());
  if (verdict.refused && verdict.damage.empty()) abort();
  if (!verdict.lostSheets.empty() && verdict.lostSheetsDamage.empty()) abort();
  return 0;
}
