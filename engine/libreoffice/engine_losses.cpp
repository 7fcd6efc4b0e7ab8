// What LibreOffice's own writers do beyond what the formats require, measured on its
// outputs (bench/results/losses.md). It loses: a chart sheet (it comes out as a worksheet)
// and a very hidden sheet's state (merely hidden), both ways; an .xls's Excel 2007
// conditional formats, which its import does not read; an .xlsx's frozen panes and the
// conditional formats of its pivot tables, which its .xls export does not write. It keeps,
// where Excel would not, formulas longer than 1,024 characters or nested deeper than 7
// levels and more than 512 fonts: all are written to the .xls as they are.
#include "engine/loss_scan.h"

namespace xlconv {

namespace {

bool libreOfficeLoses(LossKind kind, Target) {
  switch (kind) {
    case LossKind::ChartSheets:
    case LossKind::VeryHiddenSheets:
    case LossKind::Excel2007ConditionalFormats:
    case LossKind::FrozenPanes:
    case LossKind::PivotConditionalFormats:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<LossScan> makeNativeLossScan() { return makeFileLossScan(libreOfficeLoses); }

}  // namespace xlconv
