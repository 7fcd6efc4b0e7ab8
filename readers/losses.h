// What a workbook holds that its copy in the other format will not: read from the source
// file itself, before the engine saves it, so that the run can say what the copy lacks
// (a hidden application asks nobody, and Excel's compatibility checker stays off).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace xlconv {

enum class LossKind {
  // To .xlsx, the macro-free format.
  VbaMacros,     // a VBA project with at least one procedure
  MacroSheets,   // Excel 4.0 macro sheets
  DialogSheets,  // Excel 5.0 dialog sheets
  NamesLikeCells,  // a name such as SW1: a cell in .xlsx's grid, not in .xls's
  // To .xls, what Excel 97-2003 cannot hold.
  DataBars,
  ColorScales,
  IconSets,
  ManyRules,  // a range with more than three conditional format rules
  Tables,
  Sparklines,
  Slicers,
  Timelines,
  NewFunctions,   // functions Excel 97-2003 lacks (stored with the _xlfn. prefix)
  LongFormulas,   // more than 1,024 characters
  DeepFormulas,   // functions nested deeper than 7 levels
  ManyArguments,  // a function given more than 30 arguments
  ManyCellFormats,
  ManyFonts,
  LongValidationLists,  // a list's items longer than 255 characters together
  NamesBeyondGrid,      // a defined name that refers past row 65,536 or column 256
  // Either way, where the engine's output changes or drops what the target could hold.
  ChartSheets,
  VeryHiddenSheets,
  PivotConditionalFormats,  // the conditional formats of pivot tables
  Excel2007ConditionalFormats,  // an .xls's CF12 rules (data bars, colour scales, icon sets, ...)
  FrozenPanes,
  CellImages,  // WPS's pictures in cells (DISPIMG): neither engine reads them
  // Either way, where one of LibreOffice's steps that keep what Excel shows ran past its
  // time bound: the copy is saved without what that step keeps.
  UnstyledCellsFont,  // the font of a package's unstyled cells
  ScriptFonts,        // one font per cell for text of every script (Chinese text's font)
  StoredPivotCells,   // the pivot tables' cells as the source stored them
  StoredResults,      // the formula results as the source stored them
};

/// Whether the target format itself cannot hold the kind, whatever application saves it;
/// the other kinds are lost by one engine's writer or reader only (each engine names its
/// own).
bool lostByFormat(LossKind kind);

/// One kind of loss of a workbook: where it is and how much of it.
struct Loss {
  LossKind kind;
  /// The sheets that hold it (UTF-8, each once, in the order met); none for what belongs to
  /// the workbook as a whole.
  std::vector<std::string> sheets;
  /// How many items: rules, ranges, tables, formulas, names, modules; for ManyCellFormats and
  /// ManyFonts the workbook's number of them; for sheet kinds, the sheets.
  std::size_t count = 0;
  /// VbaMacros: the procedures of the `count` modules.
  std::size_t procedures = 0;
};

/// Collects losses kind by kind, in the order first met.
class LossList {
 public:
  /// Adds `count` items of kind on sheet (empty: the workbook's).
  void add(LossKind kind, const std::string& sheet, std::size_t count = 1);
  std::vector<Loss>& losses() { return losses_; }

 private:
  std::vector<Loss> losses_;
};

enum class Target { Xls, Xlsx };

/// What the file at path (UTF-8) holds that a copy in target lacks; nothing for a file the
/// scan cannot read (it is converted as before) or of the target's own format. The scan
/// reads at most a bounded part of any file: a huge or hostile file costs no more.
std::vector<Loss> scanLosses(const std::string& path, Target target);

/// Whether the workbook at path holds Excel 4.0 macro sheets (an .xls's sheet list, an
/// .xlsx package's macro sheet relationships): Excel opens them with a question about their
/// macros that its automation security does not answer.
bool holdsExcel4Macros(const std::string& path);

}  // namespace xlconv
