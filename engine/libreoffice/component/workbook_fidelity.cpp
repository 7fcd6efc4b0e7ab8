// The engine keeps formula results in ways its writers then misread: a result it never
// computed itself has no recorded kind, so the .xls writer stores text results as 0 and the
// .xlsx writer stores logical results as numbers. Entering such a formula again makes the
// engine record the kind; what that recomputation changed is put back to the cached value,
// as Excel keeps a formula's cached result.
#include "engine/libreoffice/component/workbook_fidelity.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell2.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <rtl/character.hxx>

#include <algorithm>
#include <vector>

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

using Table = Sequence<Sequence<Any>>;

// A rectangle of a sheet read in one call, and what it held.
struct Window {
  Reference<css::table::XCellRange> range;
  css::table::CellRangeAddress at;
  Table values;
};

// The formula cells of one sheet, with their results read around them: one window over
// all of them when that reads few other cells, else one window per block.
struct Formulas {
  Reference<css::table::XCellRange> sheet;
  std::vector<css::table::CellRangeAddress> blocks;
  std::vector<Window> windows;
};

// Each sheet taken as the interface it arrives as: asking for another one costs a call.
std::vector<Reference<css::table::XCellRange>> sheetsOf(const Reference<css::lang::XComponent>& document) {
  Reference<css::sheet::XSpreadsheetDocument> spreadsheet(document, UNO_QUERY);
  std::vector<Reference<css::table::XCellRange>> sheets;
  if (!spreadsheet.is()) return sheets;
  const Reference<css::sheet::XSpreadsheets> all = spreadsheet->getSheets();
  for (const OUString& name : all->getElementNames()) {
    Reference<css::sheet::XSpreadsheet> sheet;
    if (all->getByName(name) >>= sheet) sheets.emplace_back(sheet.get());
  }
  return sheets;
}

sal_Int64 areaOf(const css::table::CellRangeAddress& at) {
  return sal_Int64(at.EndColumn - at.StartColumn + 1) * (at.EndRow - at.StartRow + 1);
}

// Reading the bounding box costs one call; reading it is worth it unless most of it is
// other cells.
std::vector<css::table::CellRangeAddress> windowsFor(const std::vector<css::table::CellRangeAddress>& blocks) {
  css::table::CellRangeAddress box = blocks.front();
  sal_Int64 cells = 0;
  for (const css::table::CellRangeAddress& at : blocks) {
    box.StartColumn = std::min(box.StartColumn, at.StartColumn);
    box.StartRow = std::min(box.StartRow, at.StartRow);
    box.EndColumn = std::max(box.EndColumn, at.EndColumn);
    box.EndRow = std::max(box.EndRow, at.EndRow);
    cells += areaOf(at);
  }
  if (areaOf(box) <= 4 * cells + 65536) return {box};
  return blocks;
}

void read(Window& window) {
  window.values = Reference<css::sheet::XCellRangeData>(window.range, UNO_QUERY_THROW)->getDataArray();
}

// Every sheet that has formula cells, with their results: one query per sheet, one read per window.
std::vector<Formulas> formulasOf(const std::vector<Reference<css::table::XCellRange>>& sheets) {
  using css::sheet::FormulaResult::ERROR;
  using css::sheet::FormulaResult::STRING;
  using css::sheet::FormulaResult::VALUE;
  std::vector<Formulas> found;
  for (const Reference<css::table::XCellRange>& sheet : sheets) {
    const Sequence<css::table::CellRangeAddress> blocks =
        Reference<css::sheet::XCellRangesQuery>(sheet, UNO_QUERY_THROW)
            ->queryFormulaCells(VALUE | STRING | ERROR)
            ->getRangeAddresses();
    if (!blocks.hasElements()) continue;
    Formulas formulas{sheet, {blocks.begin(), blocks.end()}, {}};
    for (const css::table::CellRangeAddress& at : windowsFor(formulas.blocks)) {
      Window window{sheet->getCellRangeByPosition(at.StartColumn, at.StartRow, at.EndColumn, at.EndRow), at, {}};
      read(window);
      formulas.windows.push_back(std::move(window));
    }
    found.push_back(std::move(formulas));
  }
  return found;
}

// Each formula cell of the sheet with the index of the window that holds it.
template <typename Visit>
void forEachCell(const Formulas& formulas, Visit visit) {
  for (std::size_t i = 0; i < formulas.blocks.size(); ++i) {
    const std::size_t window = formulas.windows.size() == 1 ? 0 : i;
    const css::table::CellRangeAddress& at = formulas.blocks[i];
    for (sal_Int32 row = at.StartRow; row <= at.EndRow; ++row) {
      for (sal_Int32 col = at.StartColumn; col <= at.EndColumn; ++col) visit(col, row, window);
    }
  }
}

// A formula cell's result as read: a number, a text, or nothing for an error.
const Any& resultAt(const Formulas& formulas, std::size_t window, sal_Int32 col, sal_Int32 row) {
  const Window& in = formulas.windows[window];
  return in.values[row - in.at.StartRow][col - in.at.StartColumn];
}

// Enters the cell's formula again; array formulas and protected cells are left as they are.
bool reenter(const Reference<css::table::XCellRange>& sheet, sal_Int32 col, sal_Int32 row) {
  try {
    Reference<css::table::XCell> cell = sheet->getCellByPosition(col, row);
    const OUString formula = cell->getFormula();
    if (formula.startsWith("{")) return false;
    Reference<css::beans::XPropertySet> properties(cell, UNO_QUERY_THROW);
    const Any format = properties->getPropertyValue("NumberFormat");
    cell->setFormula(formula);
    if (properties->getPropertyValue("NumberFormat") != format) properties->setPropertyValue("NumberFormat", format);
    return true;
  } catch (const css::uno::RuntimeException&) {
    throw;
  } catch (const css::uno::Exception&) {
    return false;
  }
}

// Gives every formula cell whose result changed since cached was read its cached result
// back: a number as the formula's result, a text the engine cannot reproduce as the text
// (the value is what the user works with, and the .xls writer would store it as 0).
void restore(const std::vector<Formulas>& cached) {
  std::vector<Formulas> now = cached;
  for (Formulas& formulas : now) {
    for (Window& window : formulas.windows) read(window);
  }
  // Numbers first: a text put back replaces its formula and recomputes what depends on it.
  for (const bool numbers : {true, false}) {
    for (std::size_t sheet = 0; sheet < cached.size(); ++sheet) {
      const Formulas& was = cached[sheet];
      forEachCell(was, [&](sal_Int32 col, sal_Int32 row, std::size_t window) {
        const Any& result = resultAt(was, window, col, row);
        if (resultAt(now[sheet], window, col, row) == result) return;
        double value = 0;
        OUString text;
        if (numbers && (result >>= value)) {
          Reference<css::table::XCell2>(was.sheet->getCellByPosition(col, row), UNO_QUERY_THROW)
              ->setFormulaResult(value);
        } else if (!numbers && (result >>= text)) {
          Reference<css::text::XTextRange> cell(was.sheet->getCellByPosition(col, row), UNO_QUERY_THROW);
          if (cell->getString() != text) cell->setString(text);
        }
      });
    }
  }
}

bool isZeroOrOne(const Any& value) {
  double number = -1;
  return (value >>= number) && (number == 0.0 || number == 1.0);
}

bool isText(const Any& value) { return value.getValueTypeClass() == css::uno::TypeClass_STRING; }

// Enters again the formulas whose result kind the writer for fileFormat would lose, then
// puts back what that recomputation changed.
void recordResultKinds(const std::vector<Formulas>& all, int fileFormat) {
  const TargetFormat* format = targetFormatByCode(fileFormat);
  if (!format) return;
  bool changed = false;
  for (const Formulas& formulas : all) {
    forEachCell(formulas, [&](sal_Int32 col, sal_Int32 row, std::size_t window) {
      const Any& result = resultAt(formulas, window, col, row);
      // Only 0 and 1 can be logical results.
      if ((format->reenterLogicalResults && isZeroOrOne(result)) || (format->reenterTextResults && isText(result))) {
        changed = reenter(formulas.sheet, col, row) || changed;
      }
    });
  }
  if (changed) restore(all);
}

// The formulas of the cells whose result is an error, in upper case; a window's formulas
// are read only when it holds one.
std::vector<OUString> errorFormulas(const std::vector<Formulas>& all) {
  std::vector<OUString> found;
  for (const Formulas& formulas : all) {
    std::vector<Sequence<Sequence<OUString>>> texts(formulas.windows.size());
    forEachCell(formulas, [&](sal_Int32 col, sal_Int32 row, std::size_t window) {
      if (resultAt(formulas, window, col, row).hasValue()) return;
      const Window& in = formulas.windows[window];
      if (!texts[window].hasElements()) {
        texts[window] = Reference<css::sheet::XCellRangeFormula>(in.range, UNO_QUERY_THROW)->getFormulaArray();
      }
      found.push_back(texts[window][row - in.at.StartRow][col - in.at.StartColumn].toAsciiUpperCase());
    });
  }
  return found;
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

bool isBiff(const OUString& filter) { return filter.startsWith("MS Excel ") && !filter.startsWith("MS Excel 2003 XML"); }

}  // namespace

void prepareForSave(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                    int fileFormat) {
  const std::vector<Reference<css::table::XCellRange>> sheets = sheetsOf(document);
  std::vector<Formulas> formulas = formulasOf(sheets);
  if (formulas.empty()) return;  // no formula results to keep
  if (isBiff(importFilter(document))) {
    const std::vector<OUString> errors = errorFormulas(formulas);
    if (!errors.empty() && rebuildNames(document, errors)) {
      restore(formulas);
      formulas = formulasOf(sheets);  // the results the rebuilt names computed
    }
  }
  recordResultKinds(formulas, fileFormat);
}

}  // namespace xlconv
