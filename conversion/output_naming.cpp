/*
 * Builds the output path for one input. The input is split into folder and name, the extension is
 * cut at the name's last dot, and an input that already has the target type is skipped. If the
 * plain name is taken, the name with "_new" is used. Any exception is logged as an ERROR and
 * turned into empty text.
 */
#include "conversion/output_naming.h"

#include <stdexcept>

#include "conversion/log_texts.h"

namespace xlconv {

namespace {

// "/" joins folder and name under either path style, so "D:\data\book.xls" gives
// "D:\data/book.xlsx".
std::string candidate(const DirAndBase& where, const std::string& stem, const std::string& suffix) {
  return (where.hasSeparator ? where.dir + "/" : std::string()) + stem + "." + suffix;
}

std::string deriveName(PathStyle style, const std::string& newType, const std::string& filePath,
                       const std::function<bool(const std::string&)>& exists, Logger& log) {
  const DirAndBase where = splitDirBase(style, filePath);
  // Only the name is searched, so a dot in a folder ("da.ta") doesn't count, and "archive.tar.xls"
  // keeps "archive.tar".
  const std::size_t dot = where.base.rfind('.');
  if (dot == std::string::npos) {
    throw std::runtime_error("文件名没有扩展名：[" + filePath + "]");
  }
  const std::string stem = where.base.substr(0, dot);
  const std::string extension = where.base.substr(dot + 1);
  // The comparison is case-sensitive, so "BOOK.XLS" to "xls" still goes ahead.
  if (extension == newType) {
    log.warning(sameTypeText(filePath, newType));
    return "";
  }
  const std::string first = candidate(where, stem, newType);
  if (!exists(first)) return first;
  // Only the first name is asked about; this one is returned unchecked.
  return candidate(where, stem + "_new", newType);
}

}  // namespace

std::string newFileName(PathStyle style, const std::string& newType, const std::string& filePath,
                        const std::function<bool(const std::string&)>& exists, Logger& log) {
  try {
    return deriveName(style, newType, filePath, exists, log);
  } catch (const std::exception& failure) {
    log.error(failure.what());
  } catch (...) {
    log.error("无法确定输出文件名：[" + filePath + "]");
  }
  return "";
}

}  // namespace xlconv
