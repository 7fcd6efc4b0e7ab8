// What LibreOffice's own writers change beyond what the formats require, measured on its
// outputs (bench/results/losses.md): a chart sheet comes out as a worksheet and a very
// hidden sheet as merely hidden, both ways; an .xls's Excel 2007 conditional formats are
// not read, and an .xlsx's frozen panes are not written to the .xls. Those are all the
// kinds the scan knows beyond the formats' own.
#include "engine/loss_scan.h"

namespace xlconv {

namespace {

bool libreOfficeLoses(LossKind kind, Target) { return !lostByFormat(kind); }

}  // namespace

std::unique_ptr<LossScan> makeNativeLossScan() { return makeFileLossScan(libreOfficeLoses); }

}  // namespace xlconv
