// Excel keeps in either format all the formats can hold: chart sheets, very hidden
// sheets, Excel 2007 conditional formats, frozen panes and the conditional formats of pivot
// tables. Saving as .xls, its compatibility checker (off in a hidden instance) names what
// it does not write as it stands: formulas longer than 1,024 characters or nested deeper
// than 7 levels, and fonts past 512. WPS's pictures in cells it reads in neither format.
#include "engine/loss_scan.h"

namespace xlconv {

namespace {

bool excelLoses(LossKind kind, Target) {
  switch (kind) {
    case LossKind::LongFormulas:
    case LossKind::DeepFormulas:
    case LossKind::ManyFonts:
    case LossKind::CellImages:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<LossScan> makeNativeLossScan() { return makeFileLossScan(excelLoses); }

}  // namespace xlconv
