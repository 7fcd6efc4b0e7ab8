// The engine keeps formula results in ways its writers then misread: a result it never
// computed itself has no recorded kind, so the .xls writer stores text results as 0 and both
// writers store logical results as numbers. Entering such a formula again makes the engine
// record the kind. Every result that differs from what the source had cached is then put
// back, as Excel keeps a formula's cached result: for an .xls source the cached results come
// from the file itself, since the engine recomputes many of them on load.
#include "engine/libreoffice/component/workbook_fidelity.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/table/XCell2.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <osl/file.hxx>
#include <rtl/character.hxx>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "readers/cached_results.h"
#include "engine/libreoffice/component/default_font.h"
#include "engine/libreoffice/component/formula_cells.h"
#include "engine/libreoffice/component/import_filters.h"
#include "engine/libreoffice/component/job_names.h"
#include "engine/libreoffice/component/pivot_cells.h"
#include "engine/libreoffice/component/reentry.h"
#include "engine/libreoffice/component/script_fonts.h"
#include "engine/libreoffice/component/stored_results.h"
#include "engine/libreoffice/component/uno_properties.h"
#include "engine/target_formats.h"

namespace xlconv {

namespace {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

bool isZeroOrOne(const Any& value) {
  double number = -1;
  return (value >>= number) && (number == 0.0 || number == 1.0);
}

bool isText(const Any& value) { return value.getValueTypeClass() == css::uno::TypeClass_STRING; }

bool isLogical(const Expected& expected) {
  return expected.kind == Expected::Kind::Logical ||
         (expected.kind == Expected::Kind::AsLoaded && isZeroOrOne(expected.value));
}

bool isGeneral(const Reference<css::table::XCellRange>& sheet, const css::table::CellAddress& at) {
  sal_Int32 format = -1;
  Reference<css::beans::XPropertySet>(sheet->getCellByPosition(at.Column, at.Row), UNO_QUERY_THROW)
          ->getPropertyValue("NumberFormat") >>= format;
  return format == 0;
}

// Up to this many cells are entered again one by one. Beyond, entering them one by one
// splits and joins the engine's groups of like formulas around each, so that a column of
// them costs far more than the workbook's whole computation; they are entered a column's
// run at a time.
const std::size_t kFewCells = 200;

using CellsToEnter = std::vector<std::pair<const Formulas*, css::table::CellAddress>>;

// Enters the cells' formulas again: one by one where they are few, else a column's run at
// a time, sheet by sheet, so that the cost follows the cells and not the square of a run.
void enterAgain(CellsToEnter cells) {
  if (cells.size() <= kFewCells) {
    for (const auto& [formulas, at] : cells) reenter(formulas->sheet, at.Column, at.Row);
    return;
  }
  std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first
                              : a.second.Column != b.second.Column ? a.second.Column < b.second.Column
                                                                   : a.second.Row < b.second.Row;
  });
  for (std::size_t first = 0; first < cells.size();) {
    const auto& [formulas, at] = cells[first];
    std::size_t last = first;
    for (; last + 1 < cells.size(); ++last) {
      const auto& [nextFormulas, next] = cells[last + 1];
      if (nextFormulas != formulas || next.Column != at.Column || next.Row != cells[last].second.Row + 1) break;
    }
    reenterColumnRun(formulas->sheet, at.Column, at.Row, cells[last].second.Row);
    first = last + 1;
  }
}

// Makes the engine compute the results whose kind the writer would lose, and so record
// it. A text result's kind is recorded by any computation: one of the whole workbook where
// there are many. A logical result's is recorded only when the formula is entered again.
void recordResultKinds(const Reference<css::lang::XComponent>& document, const std::vector<Formulas>& all,
                       const TargetFormat& format) {
  CellsToEnter texts, logicals;
  for (const Formulas& formulas : all) {
    forEachCell(formulas, [&](sal_Int32 col, sal_Int32 row, std::size_t index) {
      const Expected& expected = expectedAt(formulas.windows[index], col, row);
      if (format.reenterTextResults && isText(expected.value)) {
        texts.push_back({&formulas, {0, col, row}});
      } else if (isLogical(expected) &&
                 (format.reenterLogicalResults || !isGeneral(formulas.sheet, {0, col, row}))) {
        logicals.push_back({&formulas, {0, col, row}});
      }
    });
  }
  if (texts.size() > kFewCells) {
    Reference<css::sheet::XCalculatable>(document, UNO_QUERY_THROW)->calculateAll();
    // The computation records no kind in a cell of another number format than General
    // (Text, @): those are entered again.
    texts.erase(std::remove_if(texts.begin(), texts.end(),
                               [](const auto& text) { return isGeneral(text.first->sheet, text.second); }),
                texts.end());
  }
  texts.insert(texts.end(), logicals.begin(), logicals.end());
  enterAgain(std::move(texts));
}

// A formula the source stored no result of (files that programs write often have none) is
// computed by the engine as it loads; it records the result's kind only on a General cell.
// Those whose result is a text or may be logical, on cells of another number format, are
// entered again (a logical one on such a cell too where the writer keeps the kinds it
// recorded); true when there were any.
bool recordUnstoredKinds(const std::vector<Formulas>& all, const TargetFormat& format) {
  CellsToEnter cells;
  for (const Formulas& formulas : all) {
    forEachCell(formulas, [&](sal_Int32 col, sal_Int32 row, std::size_t index) {
      const Window& window = formulas.windows[index];
      if (expectedAt(window, col, row).value.hasValue()) return;
      const Any& result = resultAt(window, col, row);
      if (!(format.reenterTextResults && isText(result)) && !isZeroOrOne(result)) return;
      if (isGeneral(formulas.sheet, {0, col, row})) return;
      cells.push_back({&formulas, {0, col, row}});
    });
  }
  const bool any = !cells.empty();
  enterAgain(std::move(cells));
  return any;
}

bool isNamePart(sal_Unicode c) { return c == '_' || c == '.' || c == '\\' || c >= 128 || rtl::isAsciiAlphanumeric(c); }

// Whether the formula names name as a whole word.
bool mentions(const OUString& formula, const OUString& name) {
  for (sal_Int32 at = formula.indexOf(name); at >= 0; at = formula.indexOf(name, at + 1)) {
    const sal_Int32 end = at + name.getLength();
    if ((at == 0 || !isNamePart(formula[at - 1])) && (end == formula.getLength() || !isNamePart(formula[end]))) {
      return true;
    }
  }
  return false;
}

// Whether the formula names a function Excel computes anew whenever it opens the workbook:
// its cached text is no value to keep in place of the formula.
bool isVolatile(const OUString& formula) {
  const OUString upper = formula.toAsciiUpperCase();
  for (const char* name : {"RAND", "RANDBETWEEN", "TODAY", "NOW", "OFFSET", "INDIRECT", "CELL", "INFO"}) {
    if (mentions(upper, OUString::createFromAscii(name))) return true;
  }
  return false;
}

// Puts back the results that are not what their cells must hold, texts or the others; true
// when it put back any.
bool putBack(const std::vector<Formulas>& all, bool texts) {
  bool changed = false;
  for (const Formulas& formulas : all) {
    forEachCell(formulas, [&](sal_Int32 col, sal_Int32 row, std::size_t index) {
      const Window& window = formulas.windows[index];
      const Expected& expected = expectedAt(window, col, row);
      if (resultAt(window, col, row) == expected.value) return;
      double value = 0;
      OUString text;
      if (texts && (expected.value >>= text)) {
        if (isVolatile(formulas.sheet->getCellByPosition(col, row)->getFormula())) return;
        if (text.isEmpty()) {  // the engine takes no empty text: the cell is left empty, as Excel shows it
          Reference<css::sheet::XSheetOperation>(formulas.sheet->getCellRangeByPosition(col, row, col, row),
                                                 UNO_QUERY_THROW)
              ->clearContents(css::sheet::CellFlags::FORMULA);
        } else {
          Reference<css::text::XTextRange>(formulas.sheet->getCellByPosition(col, row), UNO_QUERY_THROW)
              ->setString(text);
        }
        changed = true;
      } else if (!texts && (expected.value >>= value)) {
        Reference<css::table::XCell2>(formulas.sheet->getCellByPosition(col, row), UNO_QUERY_THROW)
            ->setFormulaResult(value);
        changed = true;
      }
    });
  }
  return changed;
}

// Puts back every result read last that is not what the cell must hold: a text the engine
// cannot reproduce as the text (the value is what the user works with, and the .xls writer
// would store it as 0; a volatile formula stays a formula), then a number or logical as the
// formula's result. A text put back replaces its formula and recomputes what depends on
// it, hence the order. An error the engine computed differently stays: no interface sets
// an error as a result.
void restore(std::vector<Formulas>& all) {
  if (putBack(all, true)) readResults(all);
  putBack(all, false);
}

// The formulas of the cells whose result is an error the source did not have, in upper
// case; a window's formulas are read only when it holds one.
std::vector<OUString> errorFormulas(const std::vector<Formulas>& all) {
  std::vector<OUString> found;
  for (const Formulas& formulas : all) {
    std::vector<Sequence<Sequence<OUString>>> texts(formulas.windows.size());
    forEachCell(formulas, [&](sal_Int32 col, sal_Int32 row, std::size_t index) {
      const Window& in = formulas.windows[index];
      if (resultAt(in, col, row).hasValue() || expectedAt(in, col, row).kind == Expected::Kind::Error) return;
      if (!texts[index].hasElements()) {
        texts[index] = Reference<css::sheet::XCellRangeFormula>(in.range, UNO_QUERY_THROW)->getFormulaArray();
      }
      found.push_back(texts[index][row - in.at.StartRow][col - in.at.StartColumn].toAsciiUpperCase());
    });
  }
  return found;
}

// The .xls reader builds defined names from their stored tokens and gets some wrong (a
// name intersecting two other names yields an error); built again from their text they
// compute what Excel computed. Building a name compiles every formula again, which the
// engine gets wrong for others (column labels): only errors may become values, every
// other result stays what the load computed.
bool rebuildNames(const Reference<css::lang::XComponent>& document, const std::vector<OUString>& formulas) {
  Reference<css::beans::XPropertySet> properties(document, UNO_QUERY_THROW);
  Reference<css::sheet::XNamedRanges> names(properties->getPropertyValue("NamedRanges"), UNO_QUERY_THROW);
  bool rebuilt = false;
  for (const OUString& name : names->getElementNames()) {
    const OUString upper = name.toAsciiUpperCase();
    bool used = false;
    for (const OUString& formula : formulas) used = used || mentions(formula, upper);
    if (!used) continue;  // only the names behind errors: a name's text does not always read back the same
    try {
      Reference<css::sheet::XNamedRange> named(names->getByName(name), UNO_QUERY_THROW);
      named->setContent(named->getContent());
      rebuilt = true;
    } catch (const css::uno::RuntimeException&) {
      throw;
    } catch (const css::uno::Exception&) {
      // a name the engine cannot take back from its own text keeps its tokens
    }
  }
  if (rebuilt) Reference<css::sheet::XCalculatable>(document, UNO_QUERY_THROW)->calculateAll();
  return rebuilt;
}

// The loaded file's URL, or "" when the document was not loaded from a file.
OUString sourceUrlOf(const Reference<css::lang::XComponent>& document) {
  Reference<css::frame::XModel> model(document, UNO_QUERY);
  return model.is() ? model->getURL() : OUString();
}

// The loaded file's path, or "" when the document was not loaded from a file.
std::string sourcePathOf(const Reference<css::lang::XComponent>& document) {
  OUString path;
  if (osl::FileBase::getSystemPathFromFileURL(sourceUrlOf(document), path) != osl::FileBase::E_None) {
    return std::string();
  }
  return OUStringToOString(path, RTL_TEXTENCODING_UTF8).getStr();
}

// Edits of this step need no undo, and row heights stay as the source had them: the
// engine would otherwise record and measure every edited cell. The document is the
// engine's read-only copy of the source, which some edits refuse without a word unless
// allowed.
void editQuietly(const Reference<css::lang::XComponent>& document) {
  Reference<css::beans::XPropertySet> settings(document, UNO_QUERY);
  if (!settings.is()) return;
  const std::pair<const char*, bool> wanted[] = {
      {"IsUndoEnabled", false}, {"IsAdjustHeightEnabled", false}, {"IsChangeReadOnlyEnabled", true}};
  for (const auto& [name, value] : wanted) {
    try {
      settings->setPropertyValue(OUString::createFromAscii(name), Any(value));
    } catch (const css::uno::RuntimeException&) {
      throw;
    } catch (const css::uno::Exception&) {
      // the edits are slower, or an empty text result stays as the engine computed it
    }
  }
}

// What one step of the fidelity work reads of the document and its source, each once and
// only when the step needs it.
class Source {
 public:
  Source(const Reference<css::uno::XComponentContext>& context, const Reference<css::lang::XComponent>& document)
      : context_(context), document_(document), filter_(importFilter(document)) {}

  bool biff() const { return isBiffFilter(filter_); }
  bool package() const { return isPackageFilter(filter_); }
  /// An .xlsx source's package; an empty one for any other.
  const PackageParts& parts() {
    if (!parts_) parts_ = package() ? PackageParts(context_, sourceUrlOf(document_)) : PackageParts();
    return *parts_;
  }
  /// An .xls source's stored results and the cells around its pivot tables.
  const CachedResults& stored() {
    if (!stored_) stored_ = biff() ? readCachedResults(sourcePathOf(document_), PivotReach::AroundTables) : CachedResults();
    return *stored_;
  }

 private:
  Reference<css::uno::XComponentContext> context_;
  Reference<css::lang::XComponent> document_;
  OUString filter_;
  std::optional<PackageParts> parts_;
  std::optional<CachedResults> stored_;
};

// The formula results as the source stored them, with the kinds the writer needs recorded.
void keepStoredResults(const Reference<css::lang::XComponent>& document, std::vector<Formulas>& formulas,
                       const TargetFormat& format, Source& source) {
  expectAsLoaded(formulas);
  // The results the source stored need no read before the engine computes: what the load
  // computed would be computed again.
  const bool stored = source.biff() ? expectStoredResults(formulas, source.stored())
                                    : expectPackageResults(formulas, source.parts());
  if (!stored) {
    readResults(formulas);
    expectAsLoaded(formulas);
  }
  recordResultKinds(document, formulas, format);
  readResults(formulas);
  if (stored && recordUnstoredKinds(formulas, format)) readResults(formulas);
  if (source.biff()) {
    // A formula whose name the .xls reader built wrongly holds an error no result can replace.
    const std::vector<OUString> errors = errorFormulas(formulas);
    if (!errors.empty() && rebuildNames(document, errors)) {
      readResults(formulas);
      if (!stored) {
        restore(formulas);  // only errors may become values
        readResults(formulas);
        expectAsLoaded(formulas);  // the results the rebuilt names computed
      }
    }
  }
  restore(formulas);
}

bool named(const OUString& step, const char* name) { return step.equalsAscii(name); }

}  // namespace

Sequence<OUString> fidelityStepsWithWork(const Reference<css::lang::XComponent>& document, int fileFormat) {
  if (!targetFormatByCode(fileFormat)) return {};
  editQuietly(document);
  const OUString filter = importFilter(document);
  std::vector<OUString> steps;
  // In this order: a format's font that it does not set itself is its style's, and the
  // pivot tables hold no formulas, so the formula cells found stay as they are.
  if (isPackageFilter(filter) && defaultStyleHasTheEnginesFont(document)) {
    steps.push_back(OUString::createFromAscii(engine_job::kDefaultFontStep));
  }
  steps.push_back(OUString::createFromAscii(engine_job::kScriptFontsStep));
  if (hasPivotTables(document)) steps.push_back(OUString::createFromAscii(engine_job::kPivotCellsStep));
  if (!formulasOf(document).empty()) steps.push_back(OUString::createFromAscii(engine_job::kStoredResultsStep));
  return Sequence<OUString>(steps.data(), static_cast<sal_Int32>(steps.size()));
}

void runFidelityStep(const Reference<css::uno::XComponentContext>& context,
                     const Reference<css::lang::XComponent>& document, int fileFormat, const OUString& step) {
  const TargetFormat* format = targetFormatByCode(fileFormat);
  if (!format) return;
  Source source(context, document);
  if (named(step, engine_job::kDefaultFontStep)) {
    giveDefaultStyleThePackageFont(document, source.parts());
  } else if (named(step, engine_job::kScriptFontsStep)) {
    giveEachCellOneFont(document);
  } else if (named(step, engine_job::kPivotCellsStep)) {
    restorePivotCells(document, source.stored());
    restorePackagePivotCells(document, source.parts());
  } else if (named(step, engine_job::kStoredResultsStep)) {
    std::vector<Formulas> formulas = formulasOf(document);
    if (!formulas.empty()) keepStoredResults(document, formulas, *format, source);
  } else {
    throw css::lang::IllegalArgumentException("xlconv engine job: unknown step " + step,
                                              Reference<css::uno::XInterface>(), 0);
  }
}

}  // namespace xlconv
