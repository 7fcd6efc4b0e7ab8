/*
 * Scans a workbook for what its copy in the other format will lack, choosing by the container
 * readFileFacts reports. A compound file bound for .xlsx is read through its VBA project, its
 * workbook stream and WPS's cell-picture stream. A ZIP package bound for .xls is read through its
 * parts, and any other pairing yields nothing. Every read stops at kReadLimit, and results gather
 * in a LossList that merges entries by kind. holdsExcel4Macros reads only the sheet list of either
 * container.
 */
#include "readers/losses.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "readers/cell_images.h"
#include "readers/compound_file.h"
#include "readers/file_facts.h"
#include "readers/vba_project.h"
#include "readers/xls_losses.h"
#include "readers/xlsx_losses.h"
#include "readers/xlsx_results.h"
#include "readers/zip_package.h"

namespace xlconv {

namespace {

// The most of one stream or part the scan reads: more than any workbook a person keeps,
// little enough for a 32-bit process. What lies past it is not scanned.
const std::size_t kReadLimit = std::size_t{256} << 20;

// The workbook stream of Excel 97 and later, else Excel 5/95's.
bool readWorkbookStream(CompoundFile& file, std::vector<unsigned char>& stream) {
  // Excel 97 and later name the stream Workbook and Excel 5/95 names it Book; when the read fails
  // this returns false and the caller skips the stream.
  return file.readStream(file.hasStream(u"Workbook") ? u"Workbook" : u"Book", stream, kReadLimit);
}

void scanCompound(const std::string& path, LossList& into) {
  CompoundFile file(path);
  const VbaProject project = readVbaProject(file);
  if (project.procedures > 0) {
    into.add(LossKind::VbaMacros, "", project.modules);
    // back() is the VbaMacros entry only because this is the first add to the fresh list that
    // scanLosses passes in.
    into.losses().back().procedures = project.procedures;
  }
  std::vector<unsigned char> stream;
  if (readWorkbookStream(file, stream)) xlsLosses(stream, into);
  // WPS's pictures in cells; a storage of that name holds them in a form not read here.
  if (file.hasStream(u"ETCellImageData") && file.readStream(u"ETCellImageData", stream, kReadLimit)) {
    const std::optional<std::size_t> pictures = cellImagesOfStream(stream, kReadLimit);
    // An unreadable stream (no count) is still reported, with a count of 0; a readable one is
    // reported only when it holds pictures.
    if (!pictures || *pictures > 0) into.add(LossKind::CellImages, "", pictures.value_or(0));
  } else if (file.hasStorage(u"ETCellImageData")) {
    into.add(LossKind::CellImages, "", 0);
  }
}

void scanPackage(const std::string& path, LossList& into) {
  ZipPackage package(path);
  // An unsound package reports nothing, so the file is converted with no losses listed.
  if (!package.sound()) return;
  xlsxLosses([&](const std::string& part, std::string& text) { return package.read(part, text, kReadLimit); }, into);
}

}  // namespace

bool holdsExcel4Macros(const std::string& path) {
  try {
    const FileFacts facts = readFileFacts(path);
    if (facts.container == Container::Compound) {
      // The sheet list alone: neither the VBA project nor the sheets' own records.
      CompoundFile file(path);
      std::vector<unsigned char> stream;
      return !facts.encrypted && readWorkbookStream(file, stream) && xlsListsMacroSheets(stream);
    }
    if (facts.container != Container::Zip) return false;
    ZipPackage package(path);
    std::string workbook, rels;
    if (!package.read("xl/workbook.xml", workbook, kReadLimit)) return false;
    package.read("xl/_rels/workbook.xml.rels", rels, kReadLimit);
    const std::vector<XlsxSheet> sheets = xlsxSheets(workbook, rels);
    return std::any_of(sheets.begin(), sheets.end(), [](const XlsxSheet& s) { return s.kind == XlsxSheet::Kind::Macro; });
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool lostByFormat(LossKind kind) {
  switch (kind) {
    case LossKind::LongFormulas:
    case LossKind::DeepFormulas:
    case LossKind::ManyFonts:
    case LossKind::ChartSheets:
    case LossKind::VeryHiddenSheets:
    case LossKind::PivotConditionalFormats:
    case LossKind::Excel2007ConditionalFormats:
    case LossKind::FrozenPanes:
    case LossKind::CellImages:
    case LossKind::UnstyledCellsFont:
    case LossKind::ScriptFonts:
    case LossKind::StoredPivotCells:
    case LossKind::StoredResults:
      return false;
    default:
      return true;
  }
}

// Entries merge by kind through a linear search: adding (Tables, "A", 2) then (Tables, "A", 1)
// leaves one entry with count 3 and sheets {"A"}. An empty sheet adds to the count only.
void LossList::add(LossKind kind, const std::string& sheet, std::size_t count) {
  auto loss = std::find_if(losses_.begin(), losses_.end(), [&](const Loss& l) { return l.kind == kind; });
  if (loss == losses_.end()) loss = losses_.insert(losses_.end(), Loss{kind, {}, 0, 0});
  loss->count += count;
  if (!sheet.empty() && std::find(loss->sheets.begin(), loss->sheets.end(), sheet) == loss->sheets.end()) {
    loss->sheets.push_back(sheet);
  }
}

std::vector<Loss> scanLosses(const std::string& path, Target target) {
  LossList found;
  try {
    const FileFacts facts = readFileFacts(path);
    // Encrypted files are not scanned and report nothing, whichever target is asked for.
    if (facts.encrypted) return {};
    if (facts.container == Container::Compound && target == Target::Xlsx) scanCompound(path, found);
    if (facts.container == Container::Zip && target == Target::Xls) scanPackage(path, found);
  } catch (const std::bad_alloc&) {
    return {};
  }
  return std::move(found.losses());
}

}  // namespace xlconv
