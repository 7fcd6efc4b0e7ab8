/*
 * Builds the user-facing Chinese texts for failures and warnings. failureText looks a Failure up
 * in the kWordings table and puts the path between that row's two parts. The other functions
 * assemble their warning and error texts directly from their arguments. Every engine detail that
 * gets appended passes through tidy first, which removes the doubled hexadecimal prefix some
 * engine codes carry.
 */
#include "engine/failure_texts.h"

namespace xlconv {

namespace {

// One row of the table, whose text is before + path + after. An empty before makes the path, then
// an engine's name, lead the sentence, as in "Excel 超时没有完成…".
struct Wording {
  Failure failure;
  const char* before;  // the text before the path
  const char* after;   // after it: what happened and what the user can do
};

// The rows are searched one by one and their order does not matter. A Failure with no row gives
// failureText an empty wording, so only the parenthesized detail, if any, remains. A Failure
// listed twice takes its last row, since each match overwrites the text.
const Wording kWordings[] = {
    {Failure::PasswordProtected, "无法打开[", "]：工作簿有密码保护，转换不了：请先在 Excel 里取消密码，再转换"},
    {Failure::Damaged, "无法打开[", "]：文件已损坏，或不是工作簿：请确认它能在 Excel 里打开"},
    {Failure::NoReadPermission, "无法读取[", "]：没有读取这个文件的权限：请让文件的所有者给你读取权限"},
    {Failure::NoWritePermission, "无法写入文件夹[", "]：没有在这个文件夹里写文件的权限：请换一个你能写的文件夹"},
    {Failure::DiskFull, "无法保存[", "]：磁盘空间不足：请腾出空间后再转换"},
    {Failure::TargetExists, "无法保存[", "]：这个文件已存在，没有覆盖它：请移走它后再转换"},
    {Failure::EngineEnded, "", " 意外退出了，这个文件没有转换"},
    {Failure::TimedOut, "", " 超时没有完成，已结束该实例，这个文件没有转换"},
    {Failure::OutOfMemory, "", " 用掉的内存超过了上限，已结束该实例，这个文件没有转换：工作簿太大，或者已损坏"},
    {Failure::NoFreshInstance, "", " 已连续 3 次意外退出或超时，不再启动新的实例，这个文件没有转换：请检查它能否正常启动后再转换"},
    {Failure::QuitFailed, "", " 没有按要求退出，已结束它的进程"},
    {Failure::DidNotStart, "", " 没有启动完成，已结束它：多半是它自己的对话框（首次运行、登录或激活）挡住了它，请在桌面上打开一次 Excel，处理完这些对话框后再转换"},
    {Failure::EngineMissing, "找不到 ", "：请先安装它"},
    {Failure::RightsManaged, "无法打开[", "]：工作簿受信息权限管理（IRM）保护，要登录有权限的账户才能打开，转换不了：请在 Excel 里用有权限的账户打开它，另存一份不受保护的副本后再转换"},
    {Failure::Excel4Macros, "无法打开[", "]：工作簿含有 Excel 4.0 宏表，隐藏的 Excel 不能安全地打开它（宏的安全设置管不到这种宏），没有转换：请在 Excel 里打开它，确认宏安全后另存为新格式"},
    {Failure::Blocked, "无法打开[", "]：Excel 的文件阻止设置不允许打开这种类型的文件：请在 Excel 的“信任中心 > 文件阻止设置”里允许打开它，或在 Excel 里手工另存为新格式"},
    {Failure::SafetyNotSet, "", " 的安全设置没能设好，为免运行工作簿里的宏或弹出没人能回答的对话框，这个实例不打开任何工作簿"},
    {Failure::SaveBlocked, "无法保存[", "]：Excel 的文件阻止设置不允许保存为这种类型的文件：请在 Excel 的“信任中心 > 文件阻止设置”里取消这种类型的“保存”勾选，或转换为另一种格式"},
    {Failure::HeldByAnother, "无法读取[", "]：另一个程序独占着这个文件，读不了它，所以没有转换：请关掉占用它的程序（或等它用完）后再转换"},
    {Failure::ProtectedView, "无法打开[", "]：Excel 只肯在“受保护的视图”里打开它（文件来自网络或邮件附件、没有通过 Office 文件验证，或单位的策略这样规定），这样打开的工作簿不能另存，没有转换：确认文件可信后，在文件的“属性”里勾选“解除锁定”，或在 Excel 里打开它、点“启用编辑”并保存，再转换"},
    {Failure::EmptyFile, "无法打开[", "]：文件是空的（0 字节），里面没有工作簿：多半是没有复制完或没有下载完的文件，请找到完整的文件后再转换"},
    {Failure::DocumentType, "无法打开[", "]：文件里有工作簿从来不会有的内容（文档类型定义 DTD），可能是特意做出来的文件，没有转换：如果文件来源可信，请在 Excel 里打开它并重新保存，再转换"},
    {Failure::Zip64Package, "无法打开[", "]：文件没有损坏，但它的压缩包是 ZIP64 格式（多半是里面的部件超过 65535 个），LibreOffice 读不了这种格式，没有转换：请在 Excel 里打开它另存一份后再转换，或在 Windows 上用 xlconv 转换"},
    {Failure::TooManySheets, "无法转换[", "]：工作表太多，LibreOffice 转换它要用的内存会超过上限，没有转换：请在 Excel 里把它拆成几个工作簿，每个的工作表少一些，再分别转换"},
    {Failure::SourceGone, "找不到[", "]：这个文件已经不在了（被移走或删除了），没有转换：请确认它现在的位置后再转换"},
};

// The engine writes some of its error codes with a doubled prefix ("0x0x40b08").
std::string tidy(std::string detail) {
  // Erasing the first two characters of each "0x0x" leaves one "0x", and the search resumes at the
  // same position. So "0x0x40b08" becomes "0x40b08", and a tripled "0x0x0x1" also collapses to
  // "0x1".
  for (std::size_t at = detail.find("0x0x"); at != std::string::npos; at = detail.find("0x0x", at)) {
    detail.erase(at, 2);
  }
  return detail;
}

}  // namespace

// count is printed as a decimal number; stored and now describe only the first cell named by
// firstCell, not all count formulas.
std::string recalculatedErrorsText(const std::string& path, const std::string& engine, std::size_t count,
                                   const std::string& firstCell, const std::string& stored, const std::string& now) {
  return "文档[" + path + "]打开时 " + engine + " 重新计算了公式，" + std::to_string(count) + " 个公式的结果变成了错误值（第一个：" +
         firstCell + "，原来是 " + stored + "，现在是 " + now + "），副本里也是这样：多半是用到了加载项或宏里的函数，" +
         "隐藏的 " + engine + " 不载入它们";
}

// copy is the first cell's result in the converted file, set beside the stored one so the user
// sees the difference.
std::string unmendedResultsText(const std::string& path, const std::string& engine, std::size_t count,
                                const std::string& firstCell, const std::string& stored, const std::string& copy) {
  return "文档[" + path + "]有 " + std::to_string(count) + " 个公式在副本里的结果和原来保存的不同（第一个：" + firstCell +
         "，原来是 " + stored + "，副本里是 " + copy + "）：" + engine + " 打开时重新计算了这些公式，xlconv 没能把原来的结果写回副本；" +
         "公式本身没有变，在 Excel 里打开副本并重新计算（Ctrl+Alt+F9）后以 Excel 的结果为准";
}

std::string damagedPartsText(const std::string& path, const std::string& damage) {
  return "文档[" + path + "]有损坏的部分：" + damage + "；转换时略过了它，单元格内容不受影响，副本里没有这部分";
}

// sheets is pasted as given, so the caller joins the names; damage goes in full-width parentheses.
std::string damagedSheetsText(const std::string& path, const std::string& sheets, const std::string& damage) {
  return "文档[" + path + "]的工作表[" + sheets + "]已损坏（" + damage +
         "）：副本里缺少这些工作表的单元格（解压出错的缺少全部，XML 不完整的缺少断开处之后的），其余工作表照常转换；" +
         "需要它们时，请在 Excel 里打开原文件，让 Excel 修复能读出的部分后另存，再转换";
}

std::string leftRunningText(const std::string& workbooks) {
  return "在 xlconv 隐藏的 Excel 里发现了转换期间打开的工作簿[" + workbooks +
         "]，它不是 xlconv 打开的（多半是你双击打开的）：为免丢失你的内容，没有退出这个 Excel，已把它显示出来并让它继续运行；" +
         "请在这个 Excel 里保存并关闭它";
}

// copy is quoted so the user can find the saved file and move it by hand. The detail is cleaned by
// tidy, as in failureText, but it is always followed by parentheses, even when empty.
std::string unplacedCopyText(const std::string& target, const std::string& copy, const std::string& detail) {
  return "无法把副本放到[" + target + "]：转换好的副本一直没能移到这里（多半是杀毒软件或同步程序占着它，或者这个文件夹受 Windows " +
         "安全中心“受控文件夹访问”的保护），Excel 也没能直接用这个名字保存它；副本留在[" + copy +
         "]：请自己把它移过去并改名，或在“受控文件夹访问”里允许 xlconv.exe 后再转换（" + tidy(detail) + "）";
}

// ended adds the clause saying the started process was ended. An empty detail leaves out the
// parentheses entirely, so the text then ends with cause.
std::string startFailedText(const std::string& engine, bool ended, const std::string& cause, const std::string& detail) {
  return engine + " 没能启动" + (ended ? "，已结束它启动的进程" : "") + "：" + cause + (detail.empty() ? "" : "（" + tidy(detail) + "）");
}

// The extension is printed after a literal dot, so format.extension is taken without one. For
// example, "xls" yields "超出 .xls 格式的上限（…）".
std::string beyondGridText(const std::string& sheet, long rows, long columns, const TargetFormat& format) {
  return "工作表[" + sheet + "]的内容有 " + std::to_string(rows) + " 行、" + std::to_string(columns) + " 列，超出 ." +
         format.extension + " 格式的上限（" + std::to_string(format.maxRows) + " 行、" +
         std::to_string(format.maxColumns) + " 列），超出的部分会丢失，所以没有保存：请转换为 .xlsx，" +
         "或把内容分到几个工作表后再转换";
}

// The path is placed verbatim, with no quoting or escaping. For example, Blocked with "C:\d\a.xlb"
// gives "无法打开[C:\d\a.xlb]：Excel 的文件阻止设置…".
std::string failureText(Failure failure, const std::string& path, const std::string& detail) {
  std::string text;
  for (const Wording& wording : kWordings) {
    if (wording.failure != failure) continue;
    text = std::string(wording.before) + path + wording.after;
  }
  // The detail follows in full-width parentheses after the wording; an empty detail adds nothing
  // at all.
  if (!detail.empty()) text += "（" + tidy(detail) + "）";
  return text;
}

}  // namespace xlconv
