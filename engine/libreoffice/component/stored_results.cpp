#include "engine/libreoffice/component/stored_results.h"

#include <cstdint>
#include <unordered_map>

#include <rtl/tencinfo.h>
#include <rtl/textenc.h>
#include <rtl/ustring.hxx>

#include "engine/cached_results.h"

namespace xlconv {

namespace {

using rtl::OUString;

OUString decoded(const std::u16string& wide, const std::string& narrow, bool biff8, rtl_TextEncoding encoding) {
  if (biff8) return OUString(reinterpret_cast<const sal_Unicode*>(wide.data()), static_cast<sal_Int32>(wide.size()));
  return OUString(narrow.data(), static_cast<sal_Int32>(narrow.size()), encoding);
}

rtl_TextEncoding encodingOf(std::uint16_t codePage) {
  const rtl_TextEncoding encoding = rtl_getTextEncodingFromWindowsCodePage(codePage);
  return encoding == RTL_TEXTENCODING_DONTKNOW ? RTL_TEXTENCODING_MS_1252 : encoding;
}

Expected expectedOf(const CachedResult& result, bool biff8, rtl_TextEncoding encoding) {
  Expected expected;
  switch (result.kind) {
    case CachedResult::Kind::Number:
      expected.kind = Expected::Kind::Number;
      expected.value <<= result.number;
      break;
    case CachedResult::Kind::Logical:
      expected.kind = Expected::Kind::Logical;
      expected.value <<= result.number;
      break;
    case CachedResult::Kind::Text:
      expected.kind = Expected::Kind::Text;
      expected.value <<= decoded(result.text, result.narrowText, biff8, encoding);
      break;
    case CachedResult::Kind::Error:
      expected.kind = Expected::Kind::Error;
      break;
  }
  return expected;
}

}  // namespace

bool expectStoredResults(std::vector<Formulas>& all, const std::string& path) {
  const CachedResults stored = readCachedResults(path);
  if (stored.sheets.empty()) return false;
  const rtl_TextEncoding encoding = encodingOf(stored.codePage);
  for (const CachedSheet& sheet : stored.sheets) {
    const OUString name = decoded(sheet.name, sheet.narrowName, stored.biff8, encoding);
    for (Formulas& formulas : all) {
      if (formulas.name != name) continue;
      std::unordered_map<std::uint32_t, const CachedResult*> byCell;
      for (const CachedCell& cell : sheet.cells) byCell[std::uint32_t{cell.row} << 16 | cell.column] = &cell.result;
      forEachCell(formulas, [&](sal_Int32 col, sal_Int32 row, std::size_t index) {
        const auto found = byCell.find(static_cast<std::uint32_t>(row) << 16 | static_cast<std::uint32_t>(col));
        if (found == byCell.end()) return;
        expectedAt(formulas.windows[index], col, row) = expectedOf(*found->second, stored.biff8, encoding);
      });
    }
  }
  return true;
}

}  // namespace xlconv
