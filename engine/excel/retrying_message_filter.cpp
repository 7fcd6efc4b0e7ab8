/*
 * Registers itself as the calling thread's COM message filter for its lifetime and restores the
 * previous filter afterwards. Its only non-default behaviour is to retry calls that the server
 * puts off.
 */
#include "engine/excel/retrying_message_filter.h"

namespace xlconv {

namespace {

// A put-off call is retried every 250 ms for up to 30 s, which is about 120 tries.
const DWORD kRetryForMilliseconds = 30000;
const DWORD kRetryAfterMilliseconds = 250;

}  // namespace

RetryingMessageFilter::RetryingMessageFilter() {
  // The destructor restores the previous filter only when this registration succeeded.
  registered_ = SUCCEEDED(CoRegisterMessageFilter(this, &previous_));
}

RetryingMessageFilter::~RetryingMessageFilter() {
  if (!registered_) return;
  IMessageFilter* ours = nullptr;
  // Putting the previous filter back hands out this object, which is not reference counted, so
  // nothing is released for it.
  CoRegisterMessageFilter(previous_, &ours);
  // Drops the reference that registration returned for the previous filter.
  if (previous_) previous_->Release();
}

HRESULT RetryingMessageFilter::QueryInterface(REFIID iid, void** object) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMessageFilter)) {
    *object = static_cast<IMessageFilter*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

DWORD RetryingMessageFilter::HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) { return SERVERCALL_ISHANDLED; }

DWORD RetryingMessageFilter::RetryRejectedCall(HTASK, DWORD elapsed, DWORD rejectType) {
  // Retry a call put off by a busy Excel; a rejected one, or one put off too long, fails.
  if (rejectType == SERVERCALL_RETRYLATER && elapsed < kRetryForMilliseconds) return kRetryAfterMilliseconds;
  // Returning -1 cancels the call, so it fails with the rejection.
  return static_cast<DWORD>(-1);
}

DWORD RetryingMessageFilter::MessagePending(HTASK, DWORD, DWORD) { return PENDINGMSG_WAITDEFPROCESS; }

}  // namespace xlconv
