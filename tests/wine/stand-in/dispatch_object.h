// A hand-written IDispatch for the stand-in's objects: members found by name (ignoring
// case, as Automation does), calls routed to one invokeMember per object, and reference
// counting that ends the object with its last reference.
#pragma once

#include <ole2.h>
#include <windows.h>

#include <string>
#include <vector>

namespace standin {

class DispatchObject : public IDispatch {
 public:
  struct Member {
    const wchar_t* name;
    DISPID id;
  };

  virtual ~DispatchObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argumentError) override;

 protected:
  /// The object's members, by name.
  virtual const std::vector<Member>& members() const = 0;
  /// The named parameters of a member, their ids being their positions (as in Excel).
  virtual const std::vector<Member>& parameters(DISPID) const {
    static const std::vector<Member> none;
    return none;
  }
  /// Carries out one call of a known member.
  virtual HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result,
                               EXCEPINFO* exception, UINT* argumentError) = 0;

  /// Answers DISP_E_EXCEPTION with description, the way an Automation server fails a call.
  static HRESULT fail(EXCEPINFO* exception, const std::wstring& description, HRESULT code = E_FAIL);
  /// S_OK when a call is made as a method (or a property get) with exactly count positional
  /// arguments; the failure Invoke answers otherwise.
  static HRESULT expectCall(WORD flags, const DISPPARAMS& params, UINT count);
  /// S_OK when argument position (counted from the first, as written) holds type.
  static HRESULT expectType(const DISPPARAMS& params, UINT position, VARTYPE type, UINT* argumentError);
  /// The argument at position (counted from the first, as written).
  static const VARIANT& argument(const DISPPARAMS& params, UINT position);
  /// The argument given for parameter position, by name or by position; nullptr when left out.
  static const VARIANT* namedArgument(const DISPPARAMS& params, DISPID position);

 private:
  ULONG references_ = 1;
};

/// Puts object (taking over the caller's reference) into result as VT_DISPATCH.
void answerObject(VARIANT* result, DispatchObject* object);

/// Puts text into result as VT_BSTR.
void answerText(VARIANT* result, const std::wstring& text);

}  // namespace standin
