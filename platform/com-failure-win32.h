// The failure texts of COM calls: which operation failed, the HRESULT in hex, the system's
// text for it and, for an Automation exception, the server's own source and description.
#pragma once

#include <string>

#include "platform/com-win32.h"

namespace xlconv {

/// "<operation> 失败：0x........（system text）"; the system text only when there is one.
std::string comFailureText(const std::string& operation, HRESULT result);

/// The same for IDispatch::Invoke, with what the server put in exception (DISP_E_EXCEPTION)
/// or the position of the argument it refused (DISP_E_TYPEMISMATCH, DISP_E_PARAMNOTFOUND).
std::string invokeFailureText(const std::string& operation, HRESULT result, ScopedExcepInfo& exception,
                              UINT argumentError, UINT argumentCount);

}  // namespace xlconv
