// The log texts that tools and users' scripts parse, each defined once here (the tests'
// Python helpers keep the one other copy, in tests/log_texts.py).
#pragma once

#include <string>

namespace xlconv {

/// INFO before a workbook is opened: "开始转换：[{0}]" with the input path.
inline std::string conversionStartedText(const std::string& source) { return "开始转换：[" + source + "]"; }

/// INFO once the output is complete: "转换完成：[{0}]" with the output path.
inline std::string conversionDoneText(const std::string& target) { return "转换完成：[" + target + "]"; }

/// WARNING for an input that already has the target type.
inline std::string sameTypeText(const std::string& filePath, const std::string& newType) {
  return "文档[" + filePath + "]类型和需要转换的类型[" + newType + "]相同";
}

}  // namespace xlconv
