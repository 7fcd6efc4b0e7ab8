// Excel gives a cell one font, whatever script its text is in. The engine keeps three per
// cell format, for Western, Asian and complex text, and its imports set the Western one
// alone; its .xls writer then takes the font of the script the cell's text is in, so a
// Chinese text in 微软雅黑 came out in the machine's default Asian font, and a bold one not
// bold. The other two are made the Western one's equals: in the cell styles the cells use
// first, then in the cell formats of each sheet, those of one font in one call, so that the
// cost follows the fonts a workbook has, not its cells or the ranges its formats cover; and
// in the runs of the cells whose text is formatted in parts, each run on its own, which the
// writers also take the font of its script from.
#include "engine/libreoffice/component/script_fonts.h"

#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRangeContainer.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/sheet/XUniqueCellFormatRangesSupplier.hpp>
#include <com/sun/star/util/XProtectable.hpp>

#include <algorithm>
#include <set>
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

// One sheet's distinct cell formats, each with the ranges it covers.
struct SheetFormats {
  Reference<css::table::XCellRange> sheet;
  css::table::CellRangeAddress whole;
  std::vector<Reference<css::sheet::XSheetCellRanges>> formats;
};

std::vector<SheetFormats> formatsOf(const Reference<css::lang::XComponent>& document) {
  std::vector<SheetFormats> all;
  Reference<css::container::XIndexAccess> sheets(
      Reference<css::sheet::XSpreadsheetDocument>(document, UNO_QUERY_THROW)->getSheets(), UNO_QUERY_THROW);
  for (sal_Int32 s = 0; s < sheets->getCount(); ++s) {
    SheetFormats one;
    one.sheet.set(sheets->getByIndex(s), UNO_QUERY);
    Reference<css::sheet::XUniqueCellFormatRangesSupplier> supplier(one.sheet, UNO_QUERY);
    if (!one.sheet.is() || !supplier.is()) continue;
    one.whole = Reference<css::sheet::XCellRangeAddressable>(one.sheet, UNO_QUERY_THROW)->getRangeAddress();
    Reference<css::container::XIndexAccess> formats = supplier->getUniqueCellFormatRanges();
    for (sal_Int32 f = 0; formats.is() && f < formats->getCount(); ++f) {
      Reference<css::sheet::XSheetCellRanges> ranges(formats->getByIndex(f), UNO_QUERY);
      if (ranges.is()) one.formats.push_back(ranges);
    }
    all.push_back(std::move(one));
  }
  return all;
}

// The cell styles the cells use, read from their formats (a style's own IsPhysical is
// false for every style an import made), and the default style, which the .xls writer
// writes as the unstyled cells' format whatever uses it.
std::set<OUString> stylesInUse(const std::vector<SheetFormats>& sheets) {
  std::set<OUString> names = {"Default"};
  for (const SheetFormats& sheet : sheets) {
    for (const Reference<css::sheet::XSheetCellRanges>& ranges : sheet.formats) {
      OUString name;
      Reference<css::beans::XPropertySet> properties(ranges, UNO_QUERY);
      if (properties.is() && (properties->getPropertyValue("CellStyle") >>= name)) names.insert(name);
    }
  }
  return names;
}

void matchCellStyles(const Reference<css::lang::XComponent>& document, const std::set<OUString>& used) {
  Reference<css::container::XNameAccess> styles = cellStyles(document);
  if (!styles.is()) return;
  for (const OUString& name : used) {
    if (!styles->hasByName(name)) continue;
    Reference<css::beans::XMultiPropertySet> style(styles->getByName(name), UNO_QUERY);
    if (style.is()) apply(style, changesOf(style));
  }
}

// Whether a range reaches the sheet's last row or column: a whole row, column or the rest
// of the sheet, as the unused cells' format does.
bool reachesTheEdge(const css::table::CellRangeAddress& at, const css::table::CellRangeAddress& sheet) {
  return at.EndRow >= sheet.EndRow || at.EndColumn >= sheet.EndColumn;
}

bool operator==(const Changes& a, const Changes& b) { return a.names == b.names && a.values == b.values; }

// The ranges of the formats that take the same changes, all but those out to the edge.
struct Group {
  Changes changes;
  std::vector<css::table::CellRangeAddress> ranges;
};

void matchCellFormats(const Reference<css::lang::XComponent>& document, const std::vector<SheetFormats>& sheets) {
  Reference<css::lang::XMultiServiceFactory> factory(document, UNO_QUERY_THROW);
  for (const SheetFormats& sheet : sheets) {
    // The formats of one font get it in one call, which costs the engine about what one
    // range does: range by range, a sheet of many small ranges took seconds. A range out
    // to the sheet's edge goes on its own: with one of those among several, the engine
    // ends.
    std::vector<Group> groups;
    for (const Reference<css::sheet::XSheetCellRanges>& ranges : sheet.formats) {
      Changes changes = changesOf(Reference<css::beans::XMultiPropertySet>(ranges, UNO_QUERY));
      if (changes.names.empty()) continue;
      auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.changes == changes; });
      if (group == groups.end()) group = groups.insert(groups.end(), Group{std::move(changes), {}});
      for (const css::table::CellRangeAddress& at : ranges->getRangeAddresses()) {
        if (reachesTheEdge(at, sheet.whole)) {
          apply(Reference<css::beans::XMultiPropertySet>(
                    sheet.sheet->getCellRangeByPosition(at.StartColumn, at.StartRow, at.EndColumn, at.EndRow),
                    UNO_QUERY),
                group->changes);
        } else {
          group->ranges.push_back(at);
        }
      }
    }
    for (Group& group : groups) {
      if (group.ranges.empty()) continue;
      // Column by column, top down: the engine marks the ranges column by column, and
      // each mark comes after the last one there.
      std::sort(group.ranges.begin(), group.ranges.end(), [](const auto& a, const auto& b) {
        return a.StartColumn != b.StartColumn ? a.StartColumn < b.StartColumn : a.StartRow < b.StartRow;
      });
      Reference<css::sheet::XSheetCellRangeContainer> together(
          factory->createInstance("com.sun.star.sheet.SheetCellRanges"), UNO_QUERY_THROW);
      together->addRangeAddresses(
          Sequence<css::table::CellRangeAddress>(group.ranges.data(), static_cast<sal_Int32>(group.ranges.size())),
          false);
      apply(Reference<css::beans::XMultiPropertySet>(together, UNO_QUERY), group.changes);
    }
  }
}

// Calls visit with each element an enumeration access gives.
template <typename Visit>
void forEachElement(const Reference<css::container::XEnumerationAccess>& access, Visit visit) {
  if (!access.is()) return;
  Reference<css::container::XEnumeration> elements = access->createEnumeration();
  while (elements.is() && elements->hasMoreElements()) visit(elements->nextElement());
}

// Whether a text holds characters of another script than the Western one (from Hebrew on:
// the complex scripts, CJK and the rest), whose font the writers take from the run's other
// fonts; a symbol among them only costs a look at the runs.
bool holdsOtherScripts(const OUString& text) {
  for (sal_Int32 i = 0; i < text.getLength(); ++i) {
    if (text[i] >= 0x0590) return true;
  }
  return false;
}

// The runs of the cells with formatted text (the only cells whose text has runs of fonts of
// their own) that hold text of another script, after the formats: a run's font that it
// does not set itself is its cell's.
void matchTextRuns(const std::vector<SheetFormats>& sheets) {
  for (const SheetFormats& sheet : sheets) {
    Reference<css::sheet::XCellRangesQuery> query(sheet.sheet, UNO_QUERY);
    if (!query.is()) continue;
    Reference<css::sheet::XSheetCellRanges> formatted = query->queryContentCells(css::sheet::CellFlags::FORMATTED);
    if (!formatted.is() || !formatted->getCount()) continue;
    forEachElement(formatted->getCells(), [](const Any& cell) {
      const Reference<css::text::XTextRange> text(cell, UNO_QUERY);
      if (!text.is() || !holdsOtherScripts(text->getString())) return;
      forEachElement(Reference<css::container::XEnumerationAccess>(cell, UNO_QUERY), [](const Any& paragraph) {
        forEachElement(Reference<css::container::XEnumerationAccess>(paragraph, UNO_QUERY), [](const Any& run) {
          const Reference<css::beans::XMultiPropertySet> properties(run, UNO_QUERY);
          if (properties.is()) apply(properties, changesOf(properties));
        });
      });
    });
  }
}

// On a protected sheet the engine asks of every edit whether its cells are protected; where
// they are not but a conditional format covers them, it computes the format's rules row by
// row, down to the end of the range, to see whether one protects them: a sheet of a hundred
// such formats over whole columns took hours. A sheet protected without a password is
// unprotected for this step's edits, which then cost what they do elsewhere (and reach its
// locked cells too, which the engine refused before), and protected again after them with
// the options it had. One with a password stays protected.
class SheetsOpenForEdits {
 public:
  explicit SheetsOpenForEdits(const std::vector<SheetFormats>& sheets) {
    for (const SheetFormats& sheet : sheets) {
      Reference<css::util::XProtectable> protectable(sheet.sheet, UNO_QUERY);
      try {
        if (!protectable.is() || !protectable->isProtected()) continue;
        protectable->unprotect(OUString());
        opened_.push_back(protectable);
      } catch (const css::uno::Exception&) {
        // a password protects it: the engine's check stands
      }
    }
  }
  SheetsOpenForEdits(const SheetsOpenForEdits&) = delete;
  SheetsOpenForEdits& operator=(const SheetsOpenForEdits&) = delete;
  ~SheetsOpenForEdits() {
    for (const Reference<css::util::XProtectable>& sheet : opened_) {
      try {
        sheet->protect(OUString());
      } catch (const css::uno::Exception&) {
        // the engine protects an unprotected sheet without a password; nothing else to do here
      }
    }
  }

 private:
  std::vector<Reference<css::util::XProtectable>> opened_;
};

}  // namespace

void giveEachCellOneFont(const Reference<css::lang::XComponent>& document) {
  // The styles first: a format's fonts that it does not set itself are its style's.
  const std::vector<SheetFormats> sheets = formatsOf(document);
  const SheetsOpenForEdits open(sheets);
  matchCellStyles(document, stylesInUse(sheets));
  matchCellFormats(document, sheets);
  matchTextRuns(sheets);
}

}  // namespace xlconv
