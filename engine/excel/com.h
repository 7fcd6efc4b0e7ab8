// Owners for the COM resources the Automation client holds: an interface pointer, a BSTR,
// a VARIANT, an EXCEPINFO and the thread's apartment. Nothing is ever released by hand.
#pragma once

#include <ole2.h>
#include <windows.h>

#include <string>
#include <utility>

namespace xlconv {

/// One counted reference to a COM interface.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }

  /// Takes over a reference the caller already holds.
  static ComPtr adopt(Interface* pointer) {
    ComPtr owned;
    owned.pointer_ = pointer;
    return owned;
  }

  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  /// Drops the reference held and gives the slot an API call fills in.
  Interface** put() {
    reset();
    return &pointer_;
  }
  /// The slot as the void** that CoCreateInstance and QueryInterface take.
  void** putVoid() { return reinterpret_cast<void**>(put()); }

  void reset() {
    if (pointer_) std::exchange(pointer_, nullptr)->Release();
  }

 private:
  Interface* pointer_ = nullptr;
};

/// One BSTR.
class ScopedBstr {
 public:
  ScopedBstr() = default;
  explicit ScopedBstr(const std::wstring& text)
      : bstr_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~ScopedBstr() { SysFreeString(bstr_); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;

  BSTR get() const { return bstr_; }
  /// Hands the string over to a new owner (a VARIANT).
  BSTR release() { return std::exchange(bstr_, nullptr); }

 private:
  BSTR bstr_ = nullptr;
};

/// One VARIANT, cleared when it goes.
class ScopedVariant {
 public:
  ScopedVariant() { VariantInit(&variant_); }
  ~ScopedVariant() { VariantClear(&variant_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ScopedVariant(ScopedVariant&& other) noexcept : ScopedVariant() { std::swap(variant_, other.variant_); }

  static ScopedVariant fromString(const std::wstring& text) {
    ScopedVariant value;
    ScopedBstr bstr(text);
    value.variant_.vt = VT_BSTR;
    value.variant_.bstrVal = bstr.release();
    return value;
  }
  static ScopedVariant fromInt(int number) {
    ScopedVariant value;
    value.variant_.vt = VT_I4;
    value.variant_.lVal = number;
    return value;
  }
  /// An optional argument left out, as Automation passes one.
  static ScopedVariant missing() {
    ScopedVariant value;
    value.variant_.vt = VT_ERROR;
    value.variant_.scode = DISP_E_PARAMNOTFOUND;
    return value;
  }
  static ScopedVariant fromBool(bool flag) {
    ScopedVariant value;
    value.variant_.vt = VT_BOOL;
    value.variant_.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
    return value;
  }

  const VARIANT& get() const { return variant_; }
  /// Clears the value and gives the slot an API call fills in.
  VARIANT* receive() {
    VariantClear(&variant_);
    return &variant_;
  }
  /// The object the value holds (a new reference), or none when it holds no object.
  ComPtr<IDispatch> dispatch() const {
    ComPtr<IDispatch> object;
    if (variant_.vt == VT_DISPATCH && variant_.pdispVal) {
      variant_.pdispVal->QueryInterface(IID_IDispatch, object.putVoid());
    }
    return object;
  }

 private:
  VARIANT variant_;
};

/// One EXCEPINFO as Invoke fills it in, its strings freed when it goes.
class ScopedExcepInfo {
 public:
  ScopedExcepInfo() { clear(); }
  ~ScopedExcepInfo() { freeStrings(); }
  ScopedExcepInfo(const ScopedExcepInfo&) = delete;
  ScopedExcepInfo& operator=(const ScopedExcepInfo&) = delete;

  EXCEPINFO* receive() {
    freeStrings();
    clear();
    return &info_;
  }
  /// Fills the strings in when the server left that for later.
  EXCEPINFO& filled() {
    if (info_.pfnDeferredFillIn) {
      info_.pfnDeferredFillIn(&info_);
      info_.pfnDeferredFillIn = nullptr;
    }
    return info_;
  }

 private:
  void clear() { info_ = EXCEPINFO(); }
  void freeStrings() {
    SysFreeString(info_.bstrSource);
    SysFreeString(info_.bstrDescription);
    SysFreeString(info_.bstrHelpFile);
  }
  EXCEPINFO info_;
};

/// COM on the calling thread for as long as it lives.
class ComApartment {
 public:
  explicit ComApartment(DWORD model) : result_(CoInitializeEx(nullptr, model)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  /// What CoInitializeEx answered.
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace xlconv
