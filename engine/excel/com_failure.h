// The failure texts of COM calls: which operation failed, the HRESULT in hex, the system's
// text for it and, for an Automation exception, the server's own source and description.
#pragma once

#include <string>

#include "engine/excel/com.h"
#include "engine/spreadsheet.h"

namespace xlconv {

/// A failed COM call: its text, and its HRESULT for the callers that act on it, with the
/// code of an Automation exception (DISP_E_EXCEPTION's EXCEPINFO scode; 0 for none).
class ComError : public SpreadsheetError {
 public:
  ComError(const std::string& text, HRESULT result, HRESULT exceptionCode = 0)
      : SpreadsheetError(text), result_(result), exceptionCode_(exceptionCode) {}
  HRESULT result() const { return result_; }
  HRESULT exceptionCode() const { return exceptionCode_; }

 private:
  HRESULT result_;
  HRESULT exceptionCode_;
};

/// Whether a call failed because the server's process is gone (crashed, killed, ended).
inline bool serverVanished(HRESULT result) {
  return result == RPC_E_DISCONNECTED || result == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) ||
         result == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED) || result == CO_E_OBJNOTCONNECTED;
}

/// "<operation> 失败：0x........（system text）"; the system text only when there is one.
std::string comFailureText(const std::string& operation, HRESULT result);

/// The same for IDispatch::Invoke, with what the server put in exception (DISP_E_EXCEPTION)
/// or the position of the argument it refused (DISP_E_TYPEMISMATCH, DISP_E_PARAMNOTFOUND).
std::string invokeFailureText(const std::string& operation, HRESULT result, ScopedExcepInfo& exception,
                              UINT argumentError, UINT argumentCount);

}  // namespace xlconv
