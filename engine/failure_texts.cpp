#include "engine/failure_texts.h"

namespace xlconv {

namespace {

struct Wording {
  Failure failure;
  const char* before;  // the text before the path
  const char* after;   // after it: what happened and what the user can do
};

const Wording kWordings[] = {
    {Failure::PasswordProtected, "无法打开[", "]：工作簿有密码保护，转换不了：请先在 Excel 里取消密码，再转换"},
    {Failure::Damaged, "无法打开[", "]：文件已损坏，或不是工作簿：请确认它能在 Excel 里打开"},
    {Failure::NoReadPermission, "无法读取[", "]：没有读取这个文件的权限：请让文件的所有者给你读取权限"},
    {Failure::NoWritePermission, "无法写入文件夹[", "]：没有在这个文件夹里写文件的权限：请换一个你能写的文件夹"},
    {Failure::DiskFull, "无法保存[", "]：磁盘空间不足：请腾出空间后再转换"},
    {Failure::TargetExists, "无法保存[", "]：这个文件已存在，没有覆盖它：请移走它后再转换"},
    {Failure::EngineEnded, "", " 意外退出了，这个文件没有转换；下一个文件由新启动的实例转换"},
    {Failure::TimedOut, "", " 超时没有完成，已结束该实例，这个文件没有转换；下一个文件由新启动的实例转换"},
    {Failure::EngineMissing, "找不到 ", "：请先安装它"},
};

// The engine writes some of its error codes with a doubled prefix ("0x0x40b08").
std::string tidy(std::string detail) {
  for (std::size_t at = detail.find("0x0x"); at != std::string::npos; at = detail.find("0x0x", at)) {
    detail.erase(at, 2);
  }
  return detail;
}

}  // namespace

std::string beyondGridText(const std::string& sheet, long rows, long columns, const TargetFormat& format) {
  return "工作表[" + sheet + "]的内容有 " + std::to_string(rows) + " 行、" + std::to_string(columns) + " 列，超出 ." +
         format.extension + " 格式的上限（" + std::to_string(format.maxRows) + " 行、" +
         std::to_string(format.maxColumns) + " 列），超出的部分会丢失，所以没有保存：请转换为 .xlsx，" +
         "或把内容分到几个工作表后再转换";
}

std::string failureText(Failure failure, const std::string& path, const std::string& detail) {
  std::string text;
  for (const Wording& wording : kWordings) {
    if (wording.failure != failure) continue;
    text = std::string(wording.before) + path + wording.after;
  }
  if (!detail.empty()) text += "（" + tidy(detail) + "）";
  return text;
}

}  // namespace xlconv
