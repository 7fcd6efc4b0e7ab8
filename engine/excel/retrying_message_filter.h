// A busy or starting Excel rejects incoming calls (RPC_E_CALL_REJECTED); COM asks the
// calling apartment's message filter whether to retry. This one retries for a bounded time,
// then lets the call fail with its own text.
#pragma once

#include <ole2.h>
#include <windows.h>

namespace xlconv {

class RetryingMessageFilter : public IMessageFilter {
 public:
  /// Registers the filter for the calling thread's apartment, for this object's life.
  RetryingMessageFilter();
  ~RetryingMessageFilter();
  RetryingMessageFilter(const RetryingMessageFilter&) = delete;
  RetryingMessageFilter& operator=(const RetryingMessageFilter&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  // Owned by the registering code, not counted.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override;
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsed, DWORD rejectType) override;
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override;

 private:
  IMessageFilter* previous_ = nullptr;
  bool registered_ = false;
};

}  // namespace xlconv
