/*
 * Reads the calculation mode saved in a workbook file, whichever of two layouts it has.
 * readCalculationMode tries the compound-file reader first and the ZIP package reader second, and
 * any input it cannot read gives Automatic. For an .xls, xlsMode reads the start of the workbook
 * stream and takes a CALCMODE found among the globals; otherwise it finds the first worksheet and
 * hands that substream to inSubstream. For an .xlsx, xlsxMode follows the package's root
 * relationships to the workbook part and reads its first calcPr tag.
 */
#include "readers/calculation_mode.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "readers/biff_records.h"
#include "readers/compound_file.h"
#include "readers/xlsx_results.h"
#include "readers/xml_scanner.h"
#include "readers/zip_package.h"

namespace xlconv {

namespace {

const std::uint16_t kCalcMode = 0x000D;
// The globals' sheet list comes long before their end (the shared strings, which can run to
// megabytes, come after it); a sheet's calculation settings come right after its BOF and
// its row index, a few kilobytes at most.
const std::size_t kGlobalsRead = 1 << 20;
const std::size_t kSheetStartRead = 256 * 1024;
const std::size_t kPartLimit = 64 << 20;

CalculationMode fromRecord(const biff::Record& record) {
  // A record under two bytes holds no value, so it gives Automatic rather than a read past its
  // data.
  if (record.size < 2) return CalculationMode::Automatic;
  // Only 0 and 0xFFFF have modes of their own; every other value, 1 or the test's 7 alike, counts
  // as automatic.
  switch (biff::le16(record.data)) {
    case 0:
      return CalculationMode::Manual;
    case 0xFFFF:
      return CalculationMode::AutomaticExceptTables;
    default:
      return CalculationMode::Automatic;
  }
}

// The records of one substream from its BOF at `at` to its EOF: its CALCMODE, if any.
std::optional<CalculationMode> inSubstream(const std::vector<unsigned char>& stream, std::size_t at) {
  biff::Records records(stream, at);
  biff::Record record;
  // The offset must land on a BOF. One that lands on any other record gives no mode.
  if (!records.next(record) || record.type != biff::kBof) return std::nullopt;
  while (records.next(record) && record.type != biff::kEof) {
    if (record.type == kCalcMode) return fromRecord(record);
  }
  return std::nullopt;
}

CalculationMode xlsMode(CompoundFile& file) {
  // Workbook is tried first, then Book; hasStream ignores ASCII case.
  const std::u16string_view name = file.hasStream(u"Workbook") ? u"Workbook" : u"Book";
  std::vector<unsigned char> stream;
  // Only the first megabyte is read, so a stream exactly that long may have been cut.
  if (!file.readStream(name, stream, kGlobalsRead)) return CalculationMode::Automatic;
  biff::Records globals(stream, 0);
  biff::Record record;
  if (!globals.next(record) || record.type != biff::kBof || record.size < 2) return CalculationMode::Automatic;
  // The BOF's version is passed to readBoundSheet with each sheet record, so the record is parsed
  // for that version.
  const bool biff8 = biff::le16(record.data) == biff::kBiff8;
  std::optional<std::uint32_t> firstSheet;
  while (globals.next(record) && record.type != biff::kEof) {
    // A CALCMODE anywhere before the globals' EOF wins over every sheet's.
    if (record.type == kCalcMode) return fromRecord(record);
    biff::BoundSheet sheet;
    // Only the first sheet of type 0, a worksheet, is kept; chart sheets before it are passed
    // over.
    if (!firstSheet && record.type == biff::kBoundSheet && biff::readBoundSheet(record, biff8, sheet) &&
        sheet.type == 0) {
      firstSheet = sheet.offset;
    }
  }
  if (!firstSheet) return CalculationMode::Automatic;
  // Every sheet holds the workbook's one mode: the first worksheet's tells it.
  if (stream.size() == kGlobalsRead && std::size_t{*firstSheet} + kSheetStartRead > stream.size()) {
    // Example: a read of exactly 1,048,576 bytes means the stream may go on. A first sheet at
    // 1,200,000 then needs 1,462,144 bytes (1,200,000 + 262,144), so the stream is read again that
    // far. A shorter first read already holds the whole stream.
    if (!file.readStream(name, stream, std::size_t{*firstSheet} + kSheetStartRead)) return CalculationMode::Automatic;
  }
  return inSubstream(stream, *firstSheet).value_or(CalculationMode::Automatic);
}

CalculationMode xlsxMode(ZipPackage& package) {
  std::string relationships;
  package.read("_rels/.rels", relationships, kPartLimit);
  // The officeDocument relationship's target names the workbook part. Where parts comes back
  // empty, the usual path xl/workbook.xml is read instead.
  const std::vector<std::string> parts = xlsxRelatedParts(relationships, "/officeDocument", "");
  std::string workbook;
  if (!package.read(parts.empty() ? "xl/workbook.xml" : parts.front(), workbook, kPartLimit)) {
    return CalculationMode::Automatic;
  }
  xml::Scanner scanner(workbook);
  // Only the first calcPr start tag counts; the scan ends there whatever the tag holds.
  for (xml::Markup markup = scanner.next(); markup.kind != xml::Markup::Kind::Done; markup = scanner.next()) {
    if (markup.kind != xml::Markup::Kind::Start || markup.name != "calcPr") continue;
    const std::optional<std::string_view> mode = xml::attribute(markup.attributes, "calcMode");
    if (!mode) return CalculationMode::Automatic;  // the attribute's default: auto
    std::string scratch;
    // The value goes through attributeText, with scratch as its buffer, and is trimmed; the
    // comparisons below are exact and case-sensitive.
    const std::string_view value = xml::trimmed(xml::attributeText(*mode, scratch));
    if (value == "manual") return CalculationMode::Manual;
    if (value == "autoNoTable") return CalculationMode::AutomaticExceptTables;
    return CalculationMode::Automatic;
  }
  return CalculationMode::Automatic;
}

}  // namespace

CalculationMode readCalculationMode(const std::string& path) {
  CompoundFile file(path);
  // A file with the compound-file signature is never tried as a ZIP, even when its header or
  // directory is damaged.
  if (file.hasSignature()) return file.sound() ? xlsMode(file) : CalculationMode::Automatic;
  ZipPackage package(path);
  return package.sound() ? xlsxMode(package) : CalculationMode::Automatic;
}

}  // namespace xlconv
