/*
 * Finds what an .xlsx package holds that an .xls copy would lose, by scanning each part's XML text
 * as a stream of markup. xlsxLosses reads the workbook part first, because its sheet list and
 * relationships locate the other parts. It then checks defined names, counts style records, reads
 * any cell-picture part and runs one SheetScan per worksheet part, adding every finding to one
 * LossList. An unreadable part is skipped, and only a missing workbook part ends the scan.
 */
#include "readers/xlsx_losses.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "readers/cell_images.h"
#include "readers/formula_shape.h"
#include "readers/xlsx_results.h"
#include "readers/xml_scanner.h"

namespace xlconv {

namespace {

using xml::attribute;
using xml::attributeText;
using xml::Markup;
using xml::Scanner;

// Limits of the .xls format. Each check reports only when a count is strictly above its limit, so
// 4001 cell formats report and 4000 do not.
const std::size_t kXlsCellFormats = 4000;
const std::size_t kXlsFonts = 512;
const std::size_t kXlsListLength = 255;
const std::size_t kXlsRulesPerRange = 3;

// An absent attribute gives an empty string. The text is copied out so that it outlives the
// scratch buffer that attributeText may render it into.
std::string attributeOf(const Markup& markup, std::string_view name, bool anyPrefix = false) {
  std::string scratch;
  const auto raw = attribute(markup.attributes, name, anyPrefix);
  return raw ? std::string(attributeText(*raw, scratch)) : std::string();
}

// Adds at most one loss of each kind per formula, however far past a limit the formula goes.
void checkFormula(std::string_view formula, const std::string& sheet, LossList& into) {
  const FormulaShape shape = shapeOf(formula);
  if (shape.newFunctions > 0) into.add(LossKind::NewFunctions, sheet);
  if (shape.length > kXlsFormulaLength) into.add(LossKind::LongFormulas, sheet);
  if (shape.depth > kXlsFunctionDepth) into.add(LossKind::DeepFormulas, sheet);
  if (shape.arguments > kXlsArguments) into.add(LossKind::ManyArguments, sheet);
}

// Only these three rule types are reported; any other type, or an empty one, adds nothing.
void addRuleType(const std::string& type, const std::string& sheet, LossList& into) {
  if (type == "dataBar") into.add(LossKind::DataBars, sheet);
  if (type == "colorScale") into.add(LossKind::ColorScales, sheet);
  if (type == "iconSet") into.add(LossKind::IconSets, sheet);
}

// One pass over a worksheet part. Elements are told apart by where they stand: a cell's
// <f>, the extension list's <x14:conditionalFormatting> and its rules, whose id names the
// rule of the sheet's own list that they extend (such a rule is counted once).
class SheetScan {
 public:
  /// pictureCells: where the workbook holds WPS's pictures in cells, the count of the cells
  /// that show one (DISPIMG), added to; none where it holds none.
  SheetScan(const std::string& sheet, std::size_t* pictureCells, LossList& into)
      : sheet_(sheet), pictureCells_(pictureCells), into_(into) {}

  // open_ is the stack of unclosed element names. start runs before the push, so parentIs sees the
  // element's parent, and end runs after the pop. A self-closing element is never pushed but gets
  // an end at once, so an empty <f/> is collected and checked with no text.
  void read(std::string_view xmlText) {
    Scanner scanner(xmlText);
    for (Markup markup = scanner.next(); markup.kind != Markup::Kind::Done; markup = scanner.next()) {
      if (markup.kind == Markup::Kind::Start) {
        start(markup);
        if (!markup.empty) open_.push_back(markup.name);
        if (markup.empty) end(markup.name);
      } else if (markup.kind == Markup::Kind::End) {
        if (!open_.empty()) open_.pop_back();
        end(markup.name);
      } else if (collecting_) {
        xml::appendText(text_, markup);
      }
    }
  }

 private:
  bool parentIs(std::string_view name) const { return !open_.empty() && open_.back() == name; }
  bool inside(std::string_view name) const { return std::find(open_.begin(), open_.end(), name) != open_.end(); }

  void start(const Markup& m) {
    const std::string_view name = m.name;
    if (name == "f" && parentIs("c")) {
      collect(Collect::Formula);
    } else if (name == "conditionalFormatting") {
      rules_ = 0;
      // These are reset for each range, including the extension list's ranges, so rule counts
      // never carry across ranges. Both XML boolean spellings mark a pivot range.
      pivot_ = attributeOf(m, "pivot") == "1" || attributeOf(m, "pivot") == "true";
    } else if (name == "cfRule" && parentIs("conditionalFormatting")) {
      ++rules_;
      if (pivot_) into_.add(LossKind::PivotConditionalFormats, sheet_);
      const std::string id = attributeOf(m, "id");
      // An extension rule whose id matched an x14:id nested in a rule of the sheet's own list is
      // that same rule, so its type is not counted again. This relies on the sheet's own list
      // coming before its extension list.
      const bool extension = inside("extLst");
      if (!extension || extended_.count(id) == 0) addRuleType(attributeOf(m, "type"), sheet_, into_);
    } else if (name == "id" && inside("cfRule")) {
      collect(Collect::RuleId);
    } else if (name == "tablePart") {
      into_.add(LossKind::Tables, sheet_);
    } else if (name == "sparkline" && parentIs("sparklines")) {
      into_.add(LossKind::Sparklines, sheet_);
    } else if (name == "slicer" && parentIs("slicerList")) {
      into_.add(LossKind::Slicers, sheet_);
    } else if (name == "timelineRef") {
      into_.add(LossKind::Timelines, sheet_);
    } else if (name == "dataValidation") {
      // Set from each validation's own type; formula1 is collected as a list only while it is
      // true.
      list_ = attributeOf(m, "type") == "list";
    } else if (name == "formula1" && list_) {
      collect(Collect::List);
    } else if (name == "pane" && (attributeOf(m, "state") == "frozen" || attributeOf(m, "state") == "frozenSplit")) {
      into_.add(LossKind::FrozenPanes, sheet_);
    }
  }

  void end(std::string_view name) {
    // Checked before the collecting test so that it runs whatever is being gathered. A range of
    // five rules reports; a range of three does not.
    if (name == "conditionalFormatting" && rules_ > kXlsRulesPerRange) {
      into_.add(LossKind::ManyRules, sheet_);
    }
    // The collected element has closed only when open_ drops below its depth, because a child
    // closing leaves the size at or above it. For an f under worksheet, sheetData, row and c,
    // collectDepth_ is 5 and the end of f finds 4.
    if (!collecting_ || open_.size() >= collectDepth_) return;
    collecting_ = false;
    if (collect_ == Collect::Formula) {
      checkFormula(text_, sheet_, into_);
      // Counted only when a counter was passed, which the caller does only where the picture part
      // holds pictures.
      if (pictureCells_ && callsDispimg(text_)) {
        ++*pictureCells_;
        into_.add(LossKind::CellImages, sheet_);
      }
    }
    if (collect_ == Collect::RuleId) extended_.insert(std::string(xml::trimmed(text_)));
    if (collect_ == Collect::List) {
      const std::string_view list = xml::trimmed(text_);
      // A literal list is written in quotes; a list drawn from cells has no such bound.
      if (list.size() >= 2 && list.front() == '"' && list.size() - 2 > kXlsListLength) {
        into_.add(LossKind::LongValidationLists, sheet_);
      }
    }
  }

  enum class Collect { Formula, RuleId, List };
  void collect(Collect what) {
    collecting_ = true;
    collect_ = what;
    collectDepth_ = open_.size() + 1;  // the element's own depth once it is open
    text_.clear();
  }

  const std::string& sheet_;
  std::size_t* pictureCells_;
  LossList& into_;
  std::vector<std::string_view> open_;
  bool collecting_ = false;
  Collect collect_ = Collect::Formula;
  std::size_t collectDepth_ = 0;
  std::string text_;
  std::size_t rules_ = 0;
  bool pivot_ = false;
  bool list_ = false;
  std::unordered_set<std::string> extended_;
};

// How many children called child the first element called parent has.
std::size_t childrenOf(std::string_view xmlText, std::string_view parent, std::string_view child) {
  // inside is the depth at which the parent's children start, and it stays 0 until the parent is
  // found. For <styleSheet><fonts><font/></fonts>, fonts sets inside to 2, font at depth 2 counts,
  // and </fonts> at depth 2 returns 1. Deeper elements are not counted, a self-closing parent is
  // passed over, and a missing parent gives 0.
  Scanner scanner(xmlText);
  std::size_t depth = 0, inside = 0, count = 0;
  for (Markup m = scanner.next(); m.kind != Markup::Kind::Done; m = scanner.next()) {
    if (m.kind == Markup::Kind::Start) {
      if (inside != 0 && depth == inside && m.name == child) ++count;
      if (inside == 0 && m.name == parent && !m.empty) inside = depth + 1;
      if (!m.empty) ++depth;
    } else if (m.kind == Markup::Kind::End && depth > 0) {
      if (depth == inside) return count;
      --depth;
    }
  }
  return count;
}

// A self-closing definedName has no reference and is skipped. Each loss is keyed by the name in
// place of a sheet, without any _xlnm. prefix, so _xlnm.Print_Area reports as Print_Area.
void definedNames(std::string_view workbookXml, LossList& into) {
  Scanner scanner(workbookXml);
  std::string name, text;
  bool inName = false;
  for (Markup m = scanner.next(); m.kind != Markup::Kind::Done; m = scanner.next()) {
    if (m.kind == Markup::Kind::Start && m.name == "definedName" && !m.empty) {
      inName = true;
      name = attributeOf(m, "name");
      text.clear();
    } else if (inName && (m.kind == Markup::Kind::Text || m.kind == Markup::Kind::CData)) {
      xml::appendText(text, m);
    } else if (inName && m.kind == Markup::Kind::End && m.name == "definedName") {
      inName = false;
      // The engine's own filter ranges and Excel's hidden names are no name a user made.
      if (xml::startsWith(name, "_xlnm._FilterDatabase")) continue;
      // Only references that leave the .xls grid of 65536 rows by 256 columns report, such as
      // $A$1:$A$70000 or $A:$XFD.
      if (!shapeOf(text).beyondXlsGrid) continue;
      into.add(LossKind::NamesBeyondGrid, xml::startsWith(name, "_xlnm.") ? name.substr(6) : name);
    }
  }
}

}  // namespace

void xlsxLosses(const PartReader& read, LossList& into) {
  std::string workbook, rels;
  // With no workbook part nothing else can be located, so nothing is reported. A missing
  // relationships part only leaves rels empty.
  if (!read("xl/workbook.xml", workbook)) return;
  read("xl/_rels/workbook.xml.rels", rels);
  const std::vector<XlsxSheet> sheets = xlsxSheets(workbook, rels);
  for (const XlsxSheet& sheet : sheets) {
    if (sheet.kind == XlsxSheet::Kind::Chart) into.add(LossKind::ChartSheets, sheet.name);
    if (sheet.veryHidden) into.add(LossKind::VeryHiddenSheets, sheet.name);
  }
  definedNames(workbook, into);
  // The workbook text is not used below, so it is dropped before the larger parts are read.
  workbook = std::string();

  std::string styles;
  const std::string stylesPart = xlsxWorkbookPart(rels, "/styles");
  // Without a related styles part, xl/styles.xml is tried. These counts carry no sheet, and the
  // count found becomes the loss's count.
  if (read(stylesPart.empty() ? "xl/styles.xml" : stylesPart, styles)) {
    const std::size_t formats = childrenOf(styles, "cellXfs", "xf");
    const std::size_t fonts = childrenOf(styles, "fonts", "font");
    if (formats > kXlsCellFormats) into.add(LossKind::ManyCellFormats, "", formats);
    if (fonts > kXlsFonts) into.add(LossKind::ManyFonts, "", fonts);
  }
  styles = std::string();

  // WPS's pictures in cells: the part its workbook relates, else where WPS writes it.
  std::string part;
  std::string cellImagesPart = xlsxWorkbookPart(rels, "/cellimages");
  if (cellImagesPart.empty()) cellImagesPart = xlsxWorkbookPart(rels, "/cellImage");
  const std::size_t pictures =
      read(cellImagesPart.empty() ? "xl/cellimages.xml" : cellImagesPart, part) ? cellImagesOf(part) : 0;
  std::size_t pictureCells = 0;
  for (const XlsxSheet& sheet : sheets) {
    if (sheet.kind != XlsxSheet::Kind::Worksheet || sheet.part.empty() || !read(sheet.part, part)) continue;
    // Chart sheets, sheets without a part and unreadable parts are skipped, and part is reused for
    // each sheet. Where the part holds no pictures no counter is passed, so DISPIMG formulas alone
    // report nothing.
    SheetScan(sheet.name, pictures > 0 ? &pictureCells : nullptr, into).read(part);
  }
  // The cells that show them, where they were found; else the pictures the part holds.
  if (pictures > 0 && pictureCells == 0) into.add(LossKind::CellImages, "", pictures);
}

}  // namespace xlconv
