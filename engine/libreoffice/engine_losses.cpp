// What LibreOffice's own writers do beyond what the formats require, measured on its
// outputs (bench/results/losses.md). It loses: a chart sheet (it comes out as a worksheet)
// and a very hidden sheet's state (merely hidden), both ways; an .xls's Excel 2007
// conditional formats, which its import does not read; the conditional formats of an
// .xlsx's pivot tables, which its .xls export does not write; and an .xlsx's frozen panes
// where the installation cannot show a view (see view_settings.cpp). It keeps,
// where Excel would not, formulas longer than 1,024 characters or nested deeper than 7
// levels and more than 512 fonts: all are written to the .xls as they are. An .xls's names
// that are cells in .xlsx (SW1) it writes to the .xlsx as they are, where Excel renames
// them: no .xlsx holds them as names, so the format's rule tells them for both engines.
// WPS's pictures in cells it reads in neither format: the cells keep their formulas.
#include <unistd.h>

#include <string>

#include "engine/libreoffice/component/job_names.h"
#include "engine/libreoffice/installation.h"
#include "engine/loss_scan.h"

namespace xlconv {

namespace {

bool showsViews() {
  static const bool shows =
      access((std::string(kLibreOfficeProgramDir) + "/../" + engine_job::kCalcWindowPart).c_str(), R_OK) == 0;
  return shows;
}

bool libreOfficeLoses(LossKind kind, Target) {
  switch (kind) {
    case LossKind::FrozenPanes:
      return !showsViews();
    case LossKind::ChartSheets:
    case LossKind::VeryHiddenSheets:
    case LossKind::Excel2007ConditionalFormats:
    case LossKind::PivotConditionalFormats:
    case LossKind::CellImages:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<LossScan> makeNativeLossScan() { return makeFileLossScan(libreOfficeLoses); }

}  // namespace xlconv
