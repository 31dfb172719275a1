#pragma once

#include <utility>

#include "base/win32.h"

namespace zorv {

// Restores the thread's last error at the end of its scope.
class LastErrorKeeper {
 public:
  LastErrorKeeper() = default;
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  ~LastErrorKeeper() { SetLastError(error_); }

 private:
  DWORD error_ = GetLastError();
};

// Sole owner of a handle, given back through `Close`; a zero handle stands for none.
//   using UniqueRegistryKey = UniqueResource<HKEY, RegCloseKey>;
template <typename Handle, auto Close>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(Handle handle) : handle_(handle) {}
  UniqueResource(UniqueResource&& other) noexcept : handle_(other.Release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~UniqueResource() { Reset(); }

  explicit operator bool() const { return handle_ != Handle{}; }
  Handle Get() const { return handle_; }
  Handle operator->() const { return handle_; }

  // For a function that returns the handle through a pointer.
  Handle* Receive() {
    Reset();
    return &handle_;
  }

  [[nodiscard]] Handle Release() { return std::exchange(handle_, Handle{}); }

  void Reset(Handle handle = {}) {
    const Handle old = std::exchange(handle_, handle);
    if (old == Handle{}) return;
    LastErrorKeeper keeper;
    Close(old);
  }

 private:
  Handle handle_{};
};

// Runs an action at the end of its scope unless dismissed: for undoing a step that has no handle.
template <typename Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (!armed_) return;
    LastErrorKeeper keeper;
    action_();
  }

  void Dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

}  // namespace zorv
