#include "engine/libreoffice/sheet_memory.h"

#include <algorithm>
#include <cstring>

namespace xlconv {

namespace {

// The engine's peak resident memory less an idle engine's (about 150 MB, of which 100 are
// taken here as its least), over workbooks of sheets of one cell each (LibreOffice 7.4,
// jemalloc): to .xlsx, 2.95 MB a sheet of an .xls of 1,000 and 2.71 MB of one of 4,000; to
// .xls, 0.52 MB a sheet of an .xls of 1,000 and 1.4 MB of an .xlsx of 1,000. The shares
// are somewhat below the least, and depend on the engine, not on the machine.
constexpr std::uint64_t kIdleBytes = 100ULL << 20;
constexpr std::uint64_t kSheetBytesInXlsx = 2560ULL << 10;
constexpr std::uint64_t kSheetBytesInXls = 460ULL << 10;

std::uint64_t bytesPerSheet(const TargetFormat& format) {
  return std::strcmp(format.extension, "xlsx") == 0 ? kSheetBytesInXlsx : kSheetBytesInXls;
}

}  // namespace

std::size_t mostSheetsWithin(std::uint64_t bound, const TargetFormat* format) {
  std::uint64_t perSheet = 0;
  if (format) {
    perSheet = bytesPerSheet(*format);
  } else {
    for (const TargetFormat& each : targetFormats()) {
      perSheet = perSheet == 0 ? bytesPerSheet(each) : std::min(perSheet, bytesPerSheet(each));
    }
  }
  if (bound <= kIdleBytes || perSheet == 0) return 0;
  return static_cast<std::size_t>((bound - kIdleBytes) / perSheet);
}

std::string tooManySheetsDetail(std::size_t sheets, std::size_t most) {
  return "有 " + std::to_string(sheets) + " 个工作表，这台电脑上一个工作簿最多约 " + std::to_string(most) + " 个";
}

}  // namespace xlconv
