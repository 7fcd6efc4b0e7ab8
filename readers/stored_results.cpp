/*
 * Reads the formula results a workbook stored and returns them per sheet with UTF-8 names. The
 * container from readFileFacts picks the path: a compound file through readCachedResults, a zip
 * package through its workbook part and each worksheet part it lists. Encrypted or rights-managed
 * files give no sheets, and running out of memory clears whatever was read.
 */
#include "readers/stored_results.h"

#include <new>

#include "readers/file_facts.h"
#include "readers/xls_losses.h"
#include "readers/xlsx_results.h"
#include "readers/xml_scanner.h"
#include "readers/zip_package.h"

namespace xlconv {

namespace {

// As the scan: more than a workbook a person keeps, little enough for a 32-bit process.
const std::size_t kPartLimit = std::size_t{256} << 20;

}  // namespace

std::vector<StoredSheet> storedFormulaResults(const std::string& path) {
  std::vector<StoredSheet> sheets;
  try {
    const FileFacts facts = readFileFacts(path);
    if (facts.encrypted || facts.rightsManaged) return sheets;
    if (facts.container == Container::Compound) {
      CachedResults results = readCachedResults(path);
      for (CachedSheet& sheet : results.sheets) {
        // BIFF8 names are UTF-16; older ones are narrow and converted by utf8OfNarrow.
        sheets.push_back({results.biff8 ? xml::utf8(sheet.name) : utf8OfNarrow(sheet.narrowName), std::move(sheet.cells)});
      }
    } else if (facts.container == Container::Zip) {
      ZipPackage package(path);
      std::string workbook, rels, part;
      if (!package.read("xl/workbook.xml", workbook, kPartLimit)) return sheets;
      package.read("xl/_rels/workbook.xml.rels", rels, kPartLimit);
      for (const XlsxSheet& sheet : xlsxSheets(workbook, rels)) {
        // Non-worksheets, sheets without a part, and parts unreadable or over the limit are
        // skipped.
        if (sheet.kind != XlsxSheet::Kind::Worksheet || sheet.part.empty() || !package.read(sheet.part, part, kPartLimit)) {
          continue;
        }
        sheets.push_back({sheet.name, parseXlsxSheetResults(part).cells});
      }
    }
  } catch (const std::bad_alloc&) {
    sheets.clear();
  }
  return sheets;
}

}  // namespace xlconv
