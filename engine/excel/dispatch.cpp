#include "engine/excel/dispatch.h"

#include <chrono>

#include "engine/excel/com_failure.h"
#include "engine/spreadsheet.h"
#include "platform/text-win32.h"

namespace xlconv {

namespace {

// Excel answers VBA_E_IGNORE while it is busy with something of its own (an edit, a
// recalculation), inside an Automation exception or bare as the call's own result: the call
// is to be made again, as the message filter does for a call put off; past this bound it fails.
const HRESULT kVbaIgnore = static_cast<HRESULT>(0x800AC472);
const auto kIgnoredCallRetries = std::chrono::seconds(30);
const DWORD kIgnoredCallPauseMs = 200;

// Every name is looked up and every call made in US English, as Excel's own macros are: an
// English Excel under other regional settings fails the user's locale with
// DISP_E_UNKNOWNLCID (0x80028018), and arguments then mean the same on every machine.
const LCID kEnglishUs = 1033;

// A call as Automation's own clients make it: a method, or a property with arguments
// (Worksheets.Item(1)), whichever the member is.
const WORD kCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// How a failure text shows one argument: strings quoted, numbers and truth values plain.
std::string describe(const VARIANT& value) {
  switch (value.vt) {
    case VT_BSTR:
      return "\"" + (value.bstrVal ? toUtf8(value.bstrVal, SysStringLen(value.bstrVal)) : std::string()) + "\"";
    case VT_I4:
      return std::to_string(value.lVal);
    case VT_BOOL:
      return value.boolVal ? "True" : "False";
    default:
      return "?";
  }
}

std::string describe(const AutomationObject::NamedArguments& arguments) {
  std::string text;
  for (const auto& argument : arguments) {
    if (!text.empty()) text += ", ";
    text += argument.first + ":=" + describe(argument.second.get());
  }
  return text;
}

std::string describe(const std::vector<ScopedVariant>& arguments) {
  std::string text;
  for (const ScopedVariant& argument : arguments) {
    if (!text.empty()) text += ", ";
    text += describe(argument.get());
  }
  return text;
}

}  // namespace

void AutomationObject::put(const std::string& property, ScopedVariant value) {
  const std::string operation = name_ + "." + property + " = " + describe(value.get());
  std::vector<ScopedVariant> arguments;
  arguments.push_back(std::move(value));
  invoke(property, DISPATCH_PROPERTYPUT, arguments, true, operation);
}

AutomationObject AutomationObject::getObject(const std::string& property) {
  const std::string operation = name_ + "." + property;
  return objectFrom(invoke(property, DISPATCH_PROPERTYGET, {}, false, operation), operation, operation);
}

long AutomationObject::getNumber(const std::string& property) {
  const std::string operation = name_ + "." + property;
  ScopedVariant value = invoke(property, DISPATCH_PROPERTYGET, {}, false, operation);
  VARIANT number;
  VariantInit(&number);
  if (FAILED(VariantChangeType(&number, const_cast<VARIANT*>(&value.get()), 0, VT_I4))) {
    throw SpreadsheetError(operation + " 失败：得到的不是数");
  }
  return number.lVal;
}

ScopedVariant AutomationObject::getValue(const std::string& property) {
  return invoke(property, DISPATCH_PROPERTYGET, {}, false, name_ + "." + property);
}

std::string AutomationObject::getText(const std::string& property) {
  const std::string operation = name_ + "." + property;
  ScopedVariant value = invoke(property, DISPATCH_PROPERTYGET, {}, false, operation);
  const VARIANT& text = value.get();
  if (text.vt != VT_BSTR) throw SpreadsheetError(operation + " 失败：得到的不是文本");
  return text.bstrVal ? toUtf8(text.bstrVal, SysStringLen(text.bstrVal)) : std::string();
}

ScopedVariant AutomationObject::call(const std::string& method, const std::vector<ScopedVariant>& arguments) {
  return invoke(method, kCall, arguments, false, name_ + "." + method + "(" + describe(arguments) + ")");
}

AutomationObject AutomationObject::callForObject(const std::string& method,
                                                 const std::vector<ScopedVariant>& arguments,
                                                 const std::string& resultName) {
  const std::string operation = name_ + "." + method + "(" + describe(arguments) + ")";
  return objectFrom(invoke(method, kCall, arguments, false, operation), resultName, operation);
}

ScopedVariant AutomationObject::callNamed(const std::string& method, const NamedArguments& arguments) {
  return invokeNamed(method, arguments, name_ + "." + method + "(" + describe(arguments) + ")");
}

AutomationObject AutomationObject::callNamedForObject(const std::string& method, const NamedArguments& arguments,
                                                      const std::string& resultName) {
  const std::string operation = name_ + "." + method + "(" + describe(arguments) + ")";
  return objectFrom(invokeNamed(method, arguments, operation), resultName, operation);
}

ScopedVariant AutomationObject::invokeNamed(const std::string& method, const NamedArguments& arguments,
                                            const std::string& operation) {
  // One look-up names the member and its arguments: ids[0] the member, then each argument.
  std::vector<std::wstring> wide = {toUtf16(method)};
  for (const auto& argument : arguments) wide.push_back(toUtf16(argument.first));
  std::vector<LPOLESTR> names;
  for (std::wstring& name : wide) names.push_back(&name[0]);
  std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
  const HRESULT found = object_->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()),
                                               kEnglishUs, ids.data());
  if (FAILED(found)) throw ComError(comFailureText(operation + "：GetIDsOfNames", found), found);
  // DISPPARAMS lists the arguments last first, each beside its name's id.
  std::vector<VARIANT> reversed;
  std::vector<DISPID> reversedIds;
  for (std::size_t i = arguments.size(); i > 0; --i) {
    reversed.push_back(arguments[i - 1].second.get());
    reversedIds.push_back(ids[i]);
  }
  DISPPARAMS params{};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.rgdispidNamedArgs = reversedIds.empty() ? nullptr : reversedIds.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  params.cNamedArgs = params.cArgs;
  return send(ids[0], kCall, params, true, operation);
}

ScopedVariant AutomationObject::send(DISPID id, WORD flags, DISPPARAMS& params, bool answers,
                                     const std::string& operation) {
  ScopedVariant answer;
  ScopedExcepInfo exception;
  UINT argumentError = 0;
  const auto giveUp = std::chrono::steady_clock::now() + kIgnoredCallRetries;
  for (;;) {
    const HRESULT result = object_->Invoke(id, IID_NULL, kEnglishUs, flags, &params,
                                           answers ? answer.receive() : nullptr, exception.receive(), &argumentError);
    if (SUCCEEDED(result)) return answer;
    const HRESULT code = result == DISP_E_EXCEPTION ? exception.filled().scode : 0;
    if ((code == kVbaIgnore || result == kVbaIgnore) && std::chrono::steady_clock::now() < giveUp) {
      Sleep(kIgnoredCallPauseMs);
      continue;
    }
    throw ComError(invokeFailureText(operation, result, exception, argumentError, params.cArgs), result, code);
  }
}

DISPID AutomationObject::memberId(const std::string& member, const std::string& operation) {
  std::wstring wide = toUtf16(member);
  LPOLESTR names[] = {&wide[0]};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT result = object_->GetIDsOfNames(IID_NULL, names, 1, kEnglishUs, &id);
  if (FAILED(result)) throw ComError(comFailureText(operation + "：GetIDsOfNames", result), result);
  return id;
}

ScopedVariant AutomationObject::invoke(const std::string& member, WORD flags,
                                       const std::vector<ScopedVariant>& arguments, bool isPut,
                                       const std::string& operation) {
  const DISPID id = memberId(member, operation);
  // DISPPARAMS lists the arguments last first; the VARIANTs stay owned by the caller.
  std::vector<VARIANT> reversed;
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) reversed.push_back(it->get());
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  if (isPut) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  return send(id, flags, params, !isPut, operation);
}

AutomationObject AutomationObject::objectFrom(const ScopedVariant& value, const std::string& resultName,
                                              const std::string& operation) {
  ComPtr<IDispatch> object = value.dispatch();
  if (!object) throw SpreadsheetError(operation + " 失败：没有得到对象");
  return AutomationObject(std::move(object), resultName);
}

}  // namespace xlconv
