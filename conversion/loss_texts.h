// The WARNING that says what a workbook's copy lacks, one line for each kind of loss.
#pragma once

#include <string>

#include "readers/losses.h"

namespace xlconv {

/// "文档[{source}]保存为 {newType} 后会丢失：{what}（{where}）", where names the first sheet
/// and how many more, and how many items (or modules and procedures, or the workbook's
/// number of formats).
std::string lossText(const std::string& source, const std::string& newType, const Loss& loss);

}  // namespace xlconv
