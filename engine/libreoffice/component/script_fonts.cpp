// Excel gives a cell one font, whatever script its text is in. The engine keeps three per
// cell format, for Western, Asian and complex text, and its imports set the Western one
// alone; its .xls writer then takes the font of the script the cell's text is in, so a
// Chinese text in 微软雅黑 came out in the machine's default Asian font, and a bold one not
// bold. The other two are made the Western one's equals: in the cell styles first, then in
// each distinct cell format of each sheet, so that the cost follows the formats a workbook
// has, not its cells.
#include "engine/libreoffice/component/script_fonts.h"

#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/sheet/XUniqueCellFormatRangesSupplier.hpp>

#include <vector>

#include "engine/libreoffice/component/cell_styles.h"

namespace xlconv {

namespace {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

// The font properties of one script, by the Western names; the others add a suffix.
const char* const kFontProperties[] = {"CharFontName",    "CharFontStyleName", "CharFontFamily", "CharFontCharSet",
                                       "CharFontPitch",   "CharHeight",        "CharWeight",     "CharPosture"};

struct Names {
  Sequence<OUString> all;  // Western, then Asian, then complex
  std::size_t perScript = 0;
};

const Names& names() {
  static const Names made = [] {
    Names n;
    n.perScript = sizeof kFontProperties / sizeof kFontProperties[0];
    n.all.realloc(static_cast<sal_Int32>(3 * n.perScript));
    OUString* out = n.all.getArray();
    for (const char* suffix : {"", "Asian", "Complex"}) {
      for (const char* name : kFontProperties) *out++ = OUString::createFromAscii(name) + OUString::createFromAscii(suffix);
    }
    return n;
  }();
  return made;
}

struct Changes {
  std::vector<OUString> names;
  std::vector<Any> values;
};

// What makes the Asian and complex fonts of one set of properties (a style, a sheet's
// ranges of one format) those of its Western font, where they differ.
Changes changesOf(const Reference<css::beans::XMultiPropertySet>& source) {
  const Names& n = names();
  Sequence<Any> values;
  try {
    values = source->getPropertyValues(n.all);
  } catch (const css::uno::Exception&) {
    return {};  // not a set of cell properties
  }
  Changes changes;
  if (values.getLength() != n.all.getLength()) return changes;
  for (std::size_t script = 1; script < 3; ++script) {
    for (std::size_t i = 0; i < n.perScript; ++i) {
      const Any& western = values[static_cast<sal_Int32>(i)];
      const sal_Int32 at = static_cast<sal_Int32>(script * n.perScript + i);
      if (!western.hasValue() || values[at] == western) continue;
      changes.names.push_back(n.all[at]);
      changes.values.push_back(western);
    }
  }
  return changes;
}

// Inside the engine's own process a refusal, runtime or not, is the target's alone. A style
// refuses a whole list for one value it does not take; then each goes on its own.
void apply(const Reference<css::beans::XMultiPropertySet>& target, const Changes& changes) {
  if (changes.names.empty() || !target.is()) return;
  try {
    target->setPropertyValues(
        Sequence<OUString>(changes.names.data(), static_cast<sal_Int32>(changes.names.size())),
        Sequence<Any>(changes.values.data(), static_cast<sal_Int32>(changes.values.size())));
    return;
  } catch (const css::uno::Exception&) {
  }
  Reference<css::beans::XPropertySet> one(target, UNO_QUERY);
  if (!one.is()) return;
  for (std::size_t i = 0; i < changes.names.size(); ++i) {
    try {
      one->setPropertyValue(changes.names[i], changes.values[i]);
    } catch (const css::uno::Exception&) {
      // that script keeps its own value
    }
  }
}

void matchCellStyles(const Reference<css::lang::XComponent>& document) {
  Reference<css::container::XIndexAccess> styles(cellStyles(document), UNO_QUERY);
  if (!styles.is()) return;
  for (sal_Int32 i = 0; i < styles->getCount(); ++i) {
    Reference<css::beans::XMultiPropertySet> style(styles->getByIndex(i), UNO_QUERY);
    Reference<css::beans::XPropertySet> properties(style, UNO_QUERY);
    bool used = false;  // the engine's own styles that no cell has taken exist in name only
    if (properties.is()) properties->getPropertyValue("IsPhysical") >>= used;
    if (used) apply(style, changesOf(style));
  }
}

void matchCellFormats(const Reference<css::lang::XComponent>& document) {
  Reference<css::container::XIndexAccess> sheets(
      Reference<css::sheet::XSpreadsheetDocument>(document, UNO_QUERY_THROW)->getSheets(), UNO_QUERY_THROW);
  for (sal_Int32 s = 0; s < sheets->getCount(); ++s) {
    Reference<css::table::XCellRange> sheet(sheets->getByIndex(s), UNO_QUERY);
    Reference<css::sheet::XUniqueCellFormatRangesSupplier> supplier(sheet, UNO_QUERY);
    if (!sheet.is() || !supplier.is()) continue;
    Reference<css::container::XIndexAccess> formats = supplier->getUniqueCellFormatRanges();
    for (sal_Int32 f = 0; formats.is() && f < formats->getCount(); ++f) {
      Reference<css::sheet::XSheetCellRanges> ranges(formats->getByIndex(f), UNO_QUERY);
      if (!ranges.is()) continue;
      const Changes changes = changesOf(Reference<css::beans::XMultiPropertySet>(ranges, UNO_QUERY));
      if (changes.names.empty()) continue;
      // Range by range: the engine can end when several ranges at once are given them.
      for (const css::table::CellRangeAddress& at : ranges->getRangeAddresses()) {
        apply(Reference<css::beans::XMultiPropertySet>(
                  sheet->getCellRangeByPosition(at.StartColumn, at.StartRow, at.EndColumn, at.EndRow), UNO_QUERY),
              changes);
      }
    }
  }
}

}  // namespace

void giveEachCellOneFont(const Reference<css::lang::XComponent>& document) {
  matchCellStyles(document);
  matchCellFormats(document);
}

}  // namespace xlconv
