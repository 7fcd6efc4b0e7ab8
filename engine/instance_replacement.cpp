#include "engine/instance_replacement.h"

#include "engine/spreadsheet.h"

namespace xlconv {

void InstanceReplacement::beforeFreshStart() {
  if (freshStarts_ >= kFreshStartsInARow) throw SpreadsheetError(lostText_);
  ++freshStarts_;
}

}  // namespace xlconv
