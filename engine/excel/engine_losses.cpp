// Excel keeps in either format all it can: chart sheets, very hidden sheets, Excel 2007
// conditional formats and frozen panes; only what the target format cannot hold is lost.
#include "engine/loss_scan.h"

namespace xlconv {

namespace {

bool excelLoses(LossKind, Target) { return false; }

}  // namespace

std::unique_ptr<LossScan> makeNativeLossScan() { return makeFileLossScan(excelLoses); }

}  // namespace xlconv
