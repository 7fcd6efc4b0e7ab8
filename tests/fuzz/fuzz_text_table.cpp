// Arbitrary bytes as a text source: the head check and the whole file's reading never crash,
// hang or read out of bounds, and what they tell holds of the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "readers/text_table.h"
#include "tests/fuzz/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz_input::write(data, size)) abort();
  const bool text = xlconv::isPlainText(data, size < xlconv::kTextHeadSize ? size : xlconv::kTextHeadSize);
  if (text && size == 0) abort();  // an empty file is no text to read
  const xlconv::TextTable table = xlconv::readTextTable(fuzz_input::path());
  if (table.separator != '\t' && table.separator != ',') abort();
  // A comma separates only text that holds one; a UTF-16 reading only where a BOM says so.
  if (table.separator == ',' && std::string(reinterpret_cast<const char*>(data), size).find(',') == std::string::npos) {
    abort();
  }
  const bool bom16 = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
  if ((table.encoding == xlconv::TextEncoding::Utf16) != bom16) abort();
  std::size_t previous = 0;
  for (const std::size_t column : table.digitColumns) {
    if (column <= previous || column > 16384) abort();  // ascending, each once, within the grid
    previous = column;
  }
  return 0;
}
