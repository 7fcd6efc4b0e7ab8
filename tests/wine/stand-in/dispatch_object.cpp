#include "dispatch_object.h"

#include "excel_objects.h"

namespace standin {

HRESULT DispatchObject::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DispatchObject::AddRef() { return ++references_; }

ULONG DispatchObject::Release() {
  // The count is copied before delete, so the return never touches the freed object.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) {
  if (refusesLocale(locale)) return DISP_E_UNKNOWNLCID;
  // names[0] is a member; any further names are that member's parameters.
  HRESULT answer = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    // ids[0] is set in the first pass, so parameters are looked up under the member already found
    // (DISPID_UNKNOWN when it was not).
    const std::vector<Member>& known = i == 0 ? members() : parameters(ids[0]);
    for (const Member& member : known) {
      if (_wcsicmp(member.name, names[i]) == 0) ids[i] = member.id;
    }
    // The loop goes on, so every known name still gets its id.
    if (ids[i] == DISPID_UNKNOWN) answer = DISP_E_UNKNOWNNAME;
  }
  return answer;
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* exception, UINT* argumentError) {
  if (refusesLocale(locale)) return DISP_E_UNKNOWNLCID;
  if (!params) return E_INVALIDARG;
  // Cleared first, so a member that sets nothing answers VT_EMPTY.
  if (result) VariantInit(result);
  for (const Member& member : members()) {
    if (member.id == id) return invokeMember(id, flags, *params, result, exception, argumentError);
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT DispatchObject::fail(EXCEPINFO* exception, const std::wstring& description, HRESULT code) {
  if (exception) {
    *exception = EXCEPINFO();
    exception->bstrSource = SysAllocString(L"Stand-in Excel");
    exception->bstrDescription = SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
    exception->scode = code;
  }
  return DISP_E_EXCEPTION;
}

HRESULT DispatchObject::expectCall(WORD flags, const DISPPARAMS& params, UINT count) {
  // Property puts are refused here as an unknown member.
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  if (params.cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  return params.cArgs == count ? S_OK : DISP_E_BADPARAMCOUNT;
}

HRESULT DispatchObject::expectType(const DISPPARAMS& params, UINT position, VARTYPE type, UINT* argumentError) {
  if (argument(params, position).vt == type) return S_OK;
  // Reported as the rgvarg index: with 3 arguments, position 0 is index 2.
  if (argumentError) *argumentError = params.cArgs - 1 - position;
  return DISP_E_TYPEMISMATCH;
}

const VARIANT& DispatchObject::argument(const DISPPARAMS& params, UINT position) {
  // Invoke lists the arguments last first.
  return params.rgvarg[params.cArgs - 1 - position];
}

const VARIANT* DispatchObject::namedArgument(const DISPPARAMS& params, DISPID position) {
  for (UINT i = 0; i < params.cNamedArgs; ++i) {
    // Named arguments fill the first cNamedArgs slots of rgvarg, matched by their dispid.
    if (params.rgdispidNamedArgs[i] == position) return &params.rgvarg[i];
  }
  const UINT positional = params.cArgs - params.cNamedArgs;
  // Positional ones follow in reverse: cArgs 3, one named, position 1 reads rgvarg[1]. Negative
  // ids such as DISPID_PROPERTYPUT match only by name.
  if (position >= 0 && static_cast<UINT>(position) < positional) return &params.rgvarg[params.cArgs - 1 - position];
  return nullptr;
}

void answerObject(VARIANT* result, DispatchObject* object) {
  if (!result) {
    // With nowhere to put it, the handed-over reference is dropped, ending the object.
    object->Release();
    return;
  }
  result->vt = VT_DISPATCH;
  result->pdispVal = object;
}

void answerText(VARIANT* result, const std::wstring& text) {
  if (!result) return;
  result->vt = VT_BSTR;
  result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace standin
