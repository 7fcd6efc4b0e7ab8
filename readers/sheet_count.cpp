#include "readers/sheet_count.h"

#include <vector>

#include "readers/biff_records.h"
#include "readers/compound_file.h"
#include "readers/xlsx_results.h"
#include "readers/xml_scanner.h"
#include "readers/zip_package.h"

namespace xlconv {

namespace {

// The globals' sheet list comes before their shared strings, which can run to megabytes:
// the first megabyte holds the list of any workbook but one of about 50,000 sheets.
const std::size_t kGlobalsRead = 1 << 20;
const std::size_t kPartLimit = 64 << 20;

std::optional<std::size_t> xlsSheets(CompoundFile& file) {
  const std::u16string_view name = file.hasStream(u"Workbook") ? u"Workbook" : u"Book";
  std::vector<unsigned char> stream;
  if (!file.readStream(name, stream, kGlobalsRead)) return std::nullopt;
  biff::Records globals(stream, 0);
  biff::Record record;
  if (!globals.next(record) || record.type != biff::kBof) return std::nullopt;
  std::size_t count = 0;
  while (globals.next(record) && record.type != biff::kEof) {
    if (record.type == biff::kBoundSheet) ++count;
  }
  return count;
}

std::optional<std::size_t> xlsxSheets(ZipPackage& package) {
  std::string relationships;
  package.read("_rels/.rels", relationships, kPartLimit);
  const std::vector<std::string> parts = xlsxRelatedParts(relationships, "/officeDocument", "");
  std::string workbook;
  if (!package.read(parts.empty() ? "xl/workbook.xml" : parts.front(), workbook, kPartLimit)) return std::nullopt;
  // The <sheet> children of <sheets>, by depth, so that one elsewhere (an extension) is not counted.
  xml::Scanner scanner(workbook);
  std::size_t depth = 0, inside = 0, count = 0;
  for (xml::Markup markup = scanner.next(); markup.kind != xml::Markup::Kind::Done; markup = scanner.next()) {
    if (markup.kind == xml::Markup::Kind::Start) {
      if (inside != 0 && depth == inside && markup.name == "sheet") {
        ++count;
      } else if (inside == 0 && depth == 1 && markup.name == "sheets" && !markup.empty) {
        inside = depth + 1;
      }
      if (!markup.empty) ++depth;
    } else if (markup.kind == xml::Markup::Kind::End && depth > 0) {
      if (depth == inside) inside = 0;
      --depth;
    }
  }
  return count;
}

}  // namespace

std::optional<std::size_t> countSheets(const std::string& path) {
  CompoundFile file(path);
  if (file.hasSignature()) return file.sound() ? xlsSheets(file) : std::nullopt;
  ZipPackage package(path);
  return package.sound() ? xlsxSheets(package) : std::nullopt;
}

}  // namespace xlconv
