#include "engine/excel/start_failure.h"

namespace xlconv {

std::string likelyStartCause(HRESULT result) {
  switch (static_cast<unsigned long>(result)) {
    case 0x80004002UL:  // E_NOINTERFACE
    case 0x80040154UL:  // REGDB_E_CLASSNOTREG
    case 0x800401F5UL:  // CO_E_APPNOTFOUND
    case 0x80080004UL:  // CO_E_BAD_PATH
    case 0x80070002UL:  // the registered program is not there
    case 0x8002801DUL:  // TYPE_E_LIBNOTREGISTERED
    case 0x80029C4AUL:  // TYPE_E_CANTLOADLIBRARY
      return "Excel 的安装或注册已损坏（多半是装过或卸载过另一个版本的 Office）：请在 Windows 的“设置 > 应用”里修复 Office 后再转换";
    case 0x80080005UL:  // CO_E_SERVER_EXEC_FAILURE: started, never registered
    case 0x80010108UL:  // RPC_E_DISCONNECTED
    case 0x80010007UL:  // RPC_E_SERVER_DIED
    case 0x80010012UL:  // RPC_E_SERVER_DIED_DNE
    case 0x800706BAUL:  // RPC_S_SERVER_UNAVAILABLE
    case 0x80010001UL:  // RPC_E_CALL_REJECTED
      return "Excel 启动了，却一直没有应答：多半是它自己的对话框（首次运行、登录、激活或安全模式）挡住了它，请在桌面上打开一次 Excel，处理完这些对话框后再转换";
    case 0x80070005UL:  // E_ACCESSDENIED
    case 0x80004015UL:  // CO_E_WRONG_SERVER_IDENTITY
    case 0x80080017UL:  // CO_E_ELEVATION_DISABLED
      return "Windows 不让 xlconv 启动 Excel：多半是 xlconv 和 Excel 一个以管理员身份运行、一个不是，请都以普通方式运行；一直这样的话请管理员检查 Excel 的 DCOM 启动权限";
    default:
      return "请确认在桌面上能正常打开 Excel 后再转换";
  }
}

std::string processNotFoundCause() {
  return "找不到它的进程，它卡住时程序没法结束它，所以没有使用它：请确认 xlconv 和 Excel 以同一个账户、都不以管理员身份运行";
}

}  // namespace xlconv
