#include "engine/instance_replacement.h"

#include "engine/failure_texts.h"
#include "engine/spreadsheet.h"

namespace xlconv {

void InstanceReplacement::beforeFreshStart() {
  if (freshStarts_ >= kFreshStartsInARow) throw SpreadsheetError(failureText(Failure::NoFreshInstance, engine_, why_));
  ++freshStarts_;
}

// Whether a fresh instance will serve the next workbook is known when the text is read:
// after the last fresh start allowed in a row, it promises none.
std::string InstanceReplacement::lostText() const {
  if (freshStarts_ >= kFreshStartsInARow) return why_ + "；不再启动新的实例，后面的文件不会转换";
  return why_ + "；下一个文件由新启动的实例转换";
}

}  // namespace xlconv
