#pragma once

#include <array>
#include <map>

#include "base/win32.h"
#include "tokmod/core/store/store.h"

namespace zorv::tokmod {

// Handles count up from just above these.
inline constexpr CK_OBJECT_HANDLE kTokenHandleBase = 1;
inline constexpr CK_OBJECT_HANDLE kSessionHandleBase = 0x80000000;
inline constexpr CK_OBJECT_HANDLE kProviderHandleBase = 0xB0000000;

// A set of objects, keyed by handle. It has no lock: a slot's managers are used under the slot
// lock, the others under their owner's. A null object gives CKR_ARGUMENTS_BAD.
class IObjectManager {
 public:
  virtual ~IObjectManager() = default;

  // Catches up with the card, if the objects live there, and reports what had changed.
  [[nodiscard]] virtual CK_RV Refresh(ObjectChanges* changes = nullptr) = 0;
  // Gives the object a handle unless it has one.
  [[nodiscard]] virtual CK_RV AddObject(const ObjPtr& object) = 0;
  // In order; after a failure none of them stays added.
  [[nodiscard]] virtual CK_RV AddObjects(const ObjList& objects);
  // Call after changing the object's attributes.
  [[nodiscard]] virtual CK_RV ModifyObject(const ObjPtr& object) = 0;
  [[nodiscard]] virtual CK_RV RemoveObject(const ObjPtr& object) = 0;
  // Null for an unknown handle.
  virtual ObjPtr GetObject(CK_OBJECT_HANDLE handle) const = 0;
  // In handle order.
  virtual ObjList ListObjects() const = 0;
};

// Objects in memory only.
class ObjMgrImpl : public IObjectManager {
 public:
  explicit ObjMgrImpl(CK_OBJECT_HANDLE handleBase) : lastHandle_(handleBase) {}

  CK_RV Refresh(ObjectChanges* = nullptr) override { return CKR_OK; }
  CK_RV AddObject(const ObjPtr& object) override;
  CK_RV ModifyObject(const ObjPtr&) override { return CKR_OK; }
  CK_RV RemoveObject(const ObjPtr& object) override;
  ObjPtr GetObject(CK_OBJECT_HANDLE handle) const override;
  ObjList ListObjects() const override;

 private:
  std::map<CK_OBJECT_HANDLE, ObjPtr> objects_;
  CK_OBJECT_HANDLE lastHandle_;
};

// The objects of a provider context, and six places to keep some at hand. A place out of range
// gives CKR_ARGUMENTS_BAD.
class SessionObjMgr final : public ObjMgrImpl {
 public:
  SessionObjMgr() : ObjMgrImpl(kProviderHandleBase) {}

  [[nodiscard]] CK_RV SetHeldObject(ObjPtr object, size_t row, size_t column);
  [[nodiscard]] CK_RV ClearHeldObject(size_t row, size_t column);
  [[nodiscard]] CK_RV GetHeldObject(size_t row, size_t column, ObjPtr& object) const;

 private:
  static constexpr size_t kRows = 2, kColumns = 3;

  std::array<std::array<ObjPtr, kColumns>, kRows> held_;
};

}  // namespace zorv::tokmod
