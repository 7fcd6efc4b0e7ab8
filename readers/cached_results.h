// The results Excel stored for the formula cells of an .xls workbook (BIFF5 and BIFF8): the
// FORMULA record of each cell holds its last result, and a text result follows in the next
// STRING record. The engine recomputes many formulas when it loads an .xls, so these are
// the results the user last saw, read from the file itself. Likewise the cells of each pivot
// table's area as the file stored them, which the engine renders anew on load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xlconv {

struct CachedResult {
  /// Empty: a cell of a pivot table's area that holds no value.
  enum class Kind { Number, Text, Logical, Error, Empty };
  Kind kind = Kind::Number;
  /// Number: the value; Logical: 0 or 1.
  double number = 0;
  /// Error: the stored code (0x00 #NULL!, 0x07 #DIV/0!, 0x0F #VALUE!, 0x17 #REF!,
  /// 0x1D #NAME?, 0x24 #NUM!, 0x2A #N/A).
  std::uint8_t error = 0;
  /// Text of a BIFF8 workbook, as UTF-16 (an empty text result too).
  std::u16string text;
  /// Text of a BIFF5 workbook: its bytes in the workbook's code page.
  std::string narrowText;
};

struct CachedCell {
  /// Row and column as stored, counted from 0 (an .xlsx has more of them than 16 bits hold).
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  CachedResult result;
  /// Whether the formula is one Excel computes anew whenever the workbook opens (NOW,
  /// RAND, OFFSET and the like): its result is not one to keep. An .xls says so in its
  /// FORMULA record's flags or first token, an .xlsx by ca="1" or the formula's text.
  bool volatileFormula = false;
};

struct CachedSheet {
  /// BIFF8: the sheet's name; BIFF5: in narrowName, in the workbook's code page.
  std::u16string name;
  std::string narrowName;
  /// The formula cells of the sheet, in the order the stream holds them, up to the first
  /// damaged record; none for a sheet whose records cannot be found. A text result whose
  /// STRING record is missing is left out.
  std::vector<CachedCell> cells;
  /// The cells of the sheet's pivot table areas (each SXVIEW's range of rows and columns,
  /// clipped to the 256 columns of the grid; one with its first row or column after its
  /// last is no area): area after area in the order of their SXVIEW records, each area's
  /// cells row after row, column after column. Overlapping areas give a cell once for each.
  /// A cell holds what its record stored: a number (NUMBER, RK, MULRK), a text (LABELSST,
  /// LABEL, RSTRING's text without its formatting), a logical value or an error (BOOLERR),
  /// a formula's result as in `cells`; Empty for a BLANK or MULBLANK and for a cell the
  /// stream holds no record for, or none up to the first damaged record. Left out: a
  /// LABELSST whose index the shared string table lacks, and a formula cell with no result
  /// in `cells`. The areas of a workbook hold at most a million cells together; an area
  /// past that is left out whole.
  std::vector<CachedCell> pivotCells;
};

struct CachedResults {
  bool biff8 = false;
  /// The CODEPAGE record's value (BIFF5 text); 1252 where the stream names none.
  std::uint16_t codePage = 1252;
  /// The worksheets, in the order of the workbook's sheet list (chart, macro and module
  /// sheets left out).
  std::vector<CachedSheet> sheets;
};

/// Which cells of a sheet with pivot tables pivotCells holds.
enum class PivotReach {
  Areas,  // the SXVIEW areas, as described at pivotCells
  /// One box from the sheet's first cell to 32 rows and 8 columns past the areas' last (a
  /// single area in place of the areas, within the million): LibreOffice lays a pivot
  /// table out anew, its page fields in the rows above the table, its own totals past
  /// Excel's last row and column.
  AroundTables,
};

/// The cached results of the workbook stream's bytes ("Workbook" of BIFF8, "Book" of
/// BIFF5); no sheets for anything else, an encrypted stream, or bytes that end early
/// (what was read before a damaged record is kept).
CachedResults parseCachedResults(const std::vector<unsigned char>& stream, PivotReach reach = PivotReach::Areas);

/// The cached results of the .xls at path (UTF-8; on Windows opened by its wide name);
/// no sheets when it is no readable compound file with a workbook stream.
CachedResults readCachedResults(const std::string& path, PivotReach reach = PivotReach::Areas);

}  // namespace xlconv
