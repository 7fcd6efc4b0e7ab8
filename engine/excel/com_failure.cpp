/*
 * Builds the failure text of a COM call. comFailureText gives the operation, the HRESULT in hex
 * and the system's text for it. invokeFailureText adds the server's own details for an Automation
 * exception, or which argument was refused.
 */
#include "engine/excel/com_failure.h"

#include "platform/text-win32.h"

namespace xlconv {

namespace {

// A null BSTR becomes an empty string. The length comes from SysStringLen, so embedded nulls are
// kept.
std::string bstrText(BSTR text) { return text ? toUtf8(text, SysStringLen(text)) : std::string(); }

}  // namespace

std::string comFailureText(const std::string& operation, HRESULT result) {
  const DWORD code = static_cast<DWORD>(result);
  std::string text = operation + " 失败：" + hexCode(code);
  const std::string message = systemMessage(code);
  // The parenthesized system text appears only when one exists, so an unknown code leaves just the
  // hex.
  if (!message.empty()) text += "（" + message + "）";
  return text;
}

std::string invokeFailureText(const std::string& operation, HRESULT result, ScopedExcepInfo& exception,
                              UINT argumentError, UINT argumentCount) {
  std::string text = comFailureText(operation, result);
  if (result == DISP_E_EXCEPTION) {
    // filled() runs any deferred fill-in first, so source and description are present before they
    // are read.
    const EXCEPINFO& info = exception.filled();
    if (info.scode != 0) text += "；代码：" + hexCode(static_cast<DWORD>(info.scode));
    if (info.wCode != 0) text += "；代码：" + std::to_string(info.wCode);
    const std::string source = bstrText(info.bstrSource);
    const std::string description = bstrText(info.bstrDescription);
    if (!source.empty()) text += "；来源：" + source;
    if (!description.empty()) text += "；说明：" + description;
  } else if ((result == DISP_E_TYPEMISMATCH || result == DISP_E_PARAMNOTFOUND) && argumentError < argumentCount) {
    // Invoke counts arguments from the last one; people count from the first.
    text += "；第 " + std::to_string(argumentCount - argumentError) + " 个参数";
  }
  return text;
}

}  // namespace xlconv
