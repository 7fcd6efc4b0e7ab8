// Arbitrary bytes as a worksheet part and as the workbook's sheet list and relationships:
// never a crash, a hang or a read out of bounds, and only what the readers promise: cells
// inside the grid with results of the kinds an .xlsx stores, text as well-formed UTF-16,
// parts named inside the package.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xlsx_results.h"

namespace {

void checkUtf16(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xDC00 && c <= 0xDFFF) abort();
    if (c >= 0xD800 && c <= 0xDBFF && (++i >= text.size() || text[i] < 0xDC00 || text[i] > 0xDFFF)) abort();
  }
}

void checkSheet(const xlconv::CachedSheet& sheet) {
  if (!sheet.name.empty() || !sheet.narrowName.empty()) abort();
  for (const xlconv::CachedCell& cell : sheet.cells) {
    if (std::uint64_t{cell.row} >= 1048576 || std::uint64_t{cell.column} >= 16384) abort();
    const xlconv::CachedResult& result = cell.result;
    if (!result.narrowText.empty()) abort();
    switch (result.kind) {
      case xlconv::CachedResult::Kind::Number:
        if (!std::isfinite(result.number)) abort();
        break;
      case xlconv::CachedResult::Kind::Logical:
        if (result.number != 0 && result.number != 1) abort();
        break;
      case xlconv::CachedResult::Kind::Error:
        if (std::string_view("\x00\x07\x0F\x17\x1D\x24\x2A", 7).find(static_cast<char>(result.error)) ==
            std::string_view::npos) {
          abort();
        }
        break;
      case xlconv::CachedResult::Kind::Text:
        checkUtf16(result.text);
        break;
      default:  // no kind a formula of an .xlsx stores
        abort();
    }
  }
}

void checkParts(const std::vector<xlconv::XlsxSheetPart>& parts) {
  for (const xlconv::XlsxSheetPart& part : parts) {
    checkUtf16(part.name);
    const std::string path = "/" + part.part + "/";
    if (part.part.empty() || path.find("//") != std::string::npos || path.find("/./") != std::string::npos ||
        path.find("/../") != std::string::npos) {
      abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkSheet(xlconv::parseXlsxSheetResults(text));
  // The same text as both parts, so that one input can hold sheets and relationships; and
  // split at its first NUL, so that the two can differ.
  checkParts(xlconv::xlsxSheetParts(text, text));
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) checkParts(xlconv::xlsxSheetParts(text.substr(0, nul), text.substr(nul + 1)));
  return 0;
}
