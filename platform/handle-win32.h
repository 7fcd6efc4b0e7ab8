// Owners for kernel handles, closed when they go.
#pragma once

#include <windows.h>

namespace xlconv {

/// A handle closed by close when it goes; INVALID_HANDLE_VALUE (a failed open) holds nothing.
template <BOOL(WINAPI* close)(HANDLE)>
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (valid()) close(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

/// A file, device or directory opened with CreateFileW.
using FileHandle = OwnedHandle<CloseHandle>;
/// A search started with FindFirstFileExW.
using FindHandle = OwnedHandle<FindClose>;

}  // namespace xlconv
