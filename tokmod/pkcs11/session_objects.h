#pragma once

#include "tokmod/core/platform/thread_mutex.h"
#include "tokmod/core/store/object_manager.h"

namespace zorv::tokmod {

constexpr bool IsSessionObjectHandle(CK_OBJECT_HANDLE handle) {
  return handle & kSessionHandleBase;
}

// The objects whose CKA_TOKEN is false. Every session of every slot can reach them, and each lives
// until the session that made it is closed. Any thread may call.
class SessionObjects {
 public:
  [[nodiscard]] CK_RV Add(const ObjPtr& object, CK_SESSION_HANDLE owner);
  [[nodiscard]] CK_RV Remove(const ObjPtr& object);
  void RemoveAllOf(CK_SESSION_HANDLE owner);
  ObjPtr Get(CK_OBJECT_HANDLE handle) const;

 private:
  mutable ThreadMutex mutex_;
  ObjMgrImpl objects_{kSessionHandleBase};
  std::map<ObjPtr, CK_SESSION_HANDLE> owners_;
};

}  // namespace zorv::tokmod
