// The engine keeps formula results in ways its writers then misread: a result it never
// computed itself has no recorded kind, so the .xls writer stores text results as 0 and the
// .xlsx writer stores logical results as numbers. Entering such a formula again makes the
// engine record the kind; what that recomputation changed is put back to the cached value,
// as Excel keeps a formula's cached result.
#include "platform/workbook-fidelity-posix.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCell2.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <rtl/character.hxx>

namespace xlconv {

namespace {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

const int kXlsx = 51;
const int kXls = 56;

using Table = Sequence<Sequence<Any>>;

// The formula cells of one kind of result on one sheet: rectangles and their results.
struct Results {
  Reference<css::table::XCellRange> sheet;
  std::vector<css::table::CellRangeAddress> blocks;
  std::vector<Table> values;
};

std::vector<Reference<css::table::XCellRange>> sheetsOf(const Reference<css::lang::XComponent>& document) {
  Reference<css::sheet::XSpreadsheetDocument> spreadsheet(document, UNO_QUERY);
  std::vector<Reference<css::table::XCellRange>> sheets;
  if (!spreadsheet.is()) return sheets;
  Reference<css::container::XIndexAccess> all(spreadsheet->getSheets(), UNO_QUERY_THROW);
  for (sal_Int32 i = 0; i < all->getCount(); ++i) {
    sheets.emplace_back(all->getByIndex(i), UNO_QUERY_THROW);
  }
  return sheets;
}

Reference<css::table::XCellRange> blockOf(const Results& results, std::size_t i) {
  const css::table::CellRangeAddress& at = results.blocks[i];
  return results.sheet->getCellRangeByPosition(at.StartColumn, at.StartRow, at.EndColumn, at.EndRow);
}

Table read(const Results& results, std::size_t i) {
  return Reference<css::sheet::XCellRangeData>(blockOf(results, i), UNO_QUERY_THROW)->getDataArray();
}

std::vector<Results> formulaResults(const std::vector<Reference<css::table::XCellRange>>& sheets, sal_Int32 kind) {
  std::vector<Results> found;
  for (const Reference<css::table::XCellRange>& sheet : sheets) {
    Results results{sheet, {}, {}};
    const Sequence<css::table::CellRangeAddress> blocks =
        Reference<css::sheet::XCellRangesQuery>(sheet, UNO_QUERY_THROW)->queryFormulaCells(kind)->getRangeAddresses();
    for (const css::table::CellRangeAddress& block : blocks) {
      results.blocks.push_back(block);
      results.values.push_back(read(results, results.blocks.size() - 1));
    }
    found.push_back(std::move(results));
  }
  return found;
}

// Each cell of every block whose cached result passes the test, with that result.
template <typename Visit>
void forEachCell(const std::vector<Results>& all, Visit visit) {
  for (const Results& results : all) {
    for (std::size_t i = 0; i < results.blocks.size(); ++i) {
      const css::table::CellRangeAddress& at = results.blocks[i];
      for (sal_Int32 row = 0; row < results.values[i].getLength(); ++row) {
        for (sal_Int32 col = 0; col < results.values[i][row].getLength(); ++col) {
          visit(results.sheet, at.StartColumn + col, at.StartRow + row, results.values[i][row][col]);
        }
      }
    }
  }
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

// Numbers the recomputation changed get their cached value back, the formula stays.
void restoreNumbers(const std::vector<Results>& numbers) {
  for (const Results& results : numbers) {
    for (std::size_t i = 0; i < results.blocks.size(); ++i) {
      const Table now = read(results, i);
      const Table& cached = results.values[i];
      for (sal_Int32 row = 0; row < cached.getLength(); ++row) {
        for (sal_Int32 col = 0; col < cached[row].getLength(); ++col) {
          if (now[row][col] == cached[row][col]) continue;
          double value = 0;
          if (!(cached[row][col] >>= value)) continue;
          const css::table::CellRangeAddress& at = results.blocks[i];
          Reference<css::table::XCell2> cell(results.sheet->getCellByPosition(at.StartColumn + col, at.StartRow + row),
                                             UNO_QUERY_THROW);
          cell->setFormulaResult(value);
        }
      }
    }
  }
}

// A text result the engine cannot reproduce stays as the text: the value is what the user
// works with, and the .xls writer would store the formula's result as 0.
void keepTexts(const std::vector<Results>& texts) {
  forEachCell(texts, [](const Reference<css::table::XCellRange>& sheet, sal_Int32 col, sal_Int32 row, const Any& cached) {
    Reference<css::text::XTextRange> cell(sheet->getCellByPosition(col, row), UNO_QUERY_THROW);
    OUString text;
    if ((cached >>= text) && cell->getString() != text) cell->setString(text);
  });
}

bool isZeroOrOne(const Any& value) {
  double number = -1;
  return (value >>= number) && (number == 0.0 || number == 1.0);
}

// Runs change, then gives every formula cell whose number or text it changed its result back.
template <typename Change>
void keepingResults(const std::vector<Reference<css::table::XCellRange>>& sheets, Change change) {
  const std::vector<Results> numbers = formulaResults(sheets, css::sheet::FormulaResult::VALUE);
  const std::vector<Results> texts = formulaResults(sheets, css::sheet::FormulaResult::STRING);
  if (!change(numbers, texts)) return;
  restoreNumbers(numbers);
  keepTexts(texts);
}

// Enters again the formulas whose result kind the writer for fileFormat would lose.
void recordResultKinds(const std::vector<Reference<css::table::XCellRange>>& sheets, int fileFormat) {
  keepingResults(sheets, [&](const std::vector<Results>& numbers, const std::vector<Results>& texts) {
    bool changed = false;
    if (fileFormat == kXlsx) {
      // Only 0 and 1 can be logical results.
      forEachCell(numbers, [&](const Reference<css::table::XCellRange>& sheet, sal_Int32 col, sal_Int32 row,
                               const Any& value) {
        if (isZeroOrOne(value)) changed = reenter(sheet, col, row) || changed;
      });
    } else if (fileFormat == kXls) {
      forEachCell(texts, [&](const Reference<css::table::XCellRange>& sheet, sal_Int32 col, sal_Int32 row, const Any&) {
        changed = reenter(sheet, col, row) || changed;
      });
    }
    return changed;
  });
}

OUString importFilter(const Reference<css::lang::XComponent>& document) {
  Reference<css::frame::XModel> model(document, UNO_QUERY);
  if (!model.is()) return OUString();
  for (const css::beans::PropertyValue& arg : model->getArgs()) {
    OUString name;
    if (arg.Name == "FilterName" && (arg.Value >>= name)) return name;
  }
  return OUString();
}

// The formulas of the cells whose result is an error, in upper case.
std::vector<OUString> errorFormulas(const std::vector<Reference<css::table::XCellRange>>& sheets) {
  std::vector<OUString> found;
  for (const Reference<css::table::XCellRange>& sheet : sheets) {
    Reference<css::sheet::XCellRangesQuery> query(sheet, UNO_QUERY_THROW);
    for (const css::table::CellRangeAddress& at :
         query->queryFormulaCells(css::sheet::FormulaResult::ERROR)->getRangeAddresses()) {
      for (sal_Int32 row = at.StartRow; row <= at.EndRow; ++row) {
        for (sal_Int32 col = at.StartColumn; col <= at.EndColumn; ++col) {
          found.push_back(sheet->getCellByPosition(col, row)->getFormula().toAsciiUpperCase());
        }
      }
    }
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
void rebuildNames(const Reference<css::lang::XComponent>& document, const std::vector<OUString>& formulas) {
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
}

bool isBiff(const OUString& filter) { return filter.startsWith("MS Excel ") && !filter.startsWith("MS Excel 2003 XML"); }

}  // namespace

void addLoadArguments(const std::string& /*path*/, std::vector<com::sun::star::beans::PropertyValue>& /*args*/) {}

void prepareForSave(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                    int fileFormat) {
  const std::vector<Reference<css::table::XCellRange>> sheets = sheetsOf(document);
  if (sheets.empty()) return;
  if (isBiff(importFilter(document))) {
    const std::vector<OUString> formulas = errorFormulas(sheets);
    if (!formulas.empty()) {
      keepingResults(sheets, [&](const std::vector<Results>&, const std::vector<Results>&) {
        rebuildNames(document, formulas);
        return true;
      });
    }
  }
  recordResultKinds(sheets, fileFormat);
}

}  // namespace xlconv
