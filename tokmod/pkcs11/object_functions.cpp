#include "base/unique_resource.h"
#include "tokmod/core/objects/object_factory.h"
#include "tokmod/core/store/container_keys.h"
#include "tokmod/pkcs11/attribute_access.h"
#include "tokmod/pkcs11/session.h"

namespace zorv::tokmod {
namespace {

bool IsNonEcKeyOfAPair(const IObj& object) {
  const CK_OBJECT_CLASS objectClass = ClassOf(object);
  return (objectClass == CKO_PUBLIC_KEY || objectClass == CKO_PRIVATE_KEY) &&
         KeyTypeOf(object) != CKK_EC;
}

bool IsOnTokenAlready(const IObj& key, Slot& slot) {
  return std::ranges::any_of(slot.GetObjectManager()->ListObjects(), [&](const ObjPtr& other) {
    return ClassOf(*other) == ClassOf(key) &&
           Equal(other->Value(CKA_MODULUS), key.Value(CKA_MODULUS));
  });
}

// Left to itself, a second copy of a key would push the first out of its container.
CK_RV AddInOwnContainer(const SessionScope& scope, const ObjPtr& key) {
  IContainerManager& containers = *scope.slot().GetContainerManager();
  ScopeExit discardKey([&] { scope.Discard(key); });
  ContainerId id;
  const CK_RV result =
      containers.CreateContainerHolding(NewContainerName(), GetContainerKeySpec(*key), {key}, id);
  if (result == kAlreadyExists) return CKR_GENERAL_ERROR;
  RETURN_IF_FAILED(result);
  discardKey.Dismiss();
  return CKR_OK;
}

CK_RV AddCreatedObject(const SessionScope& scope, const ObjPtr& object,
                       const CallerTemplate& given) {
  if (!object->IsTrue(CKA_TOKEN) || !IsKey(*object)) return scope.AddObject(object);
  const bool knownByModulus = IsNonEcKeyOfAPair(*object);
  if (knownByModulus && !given.Has(CKA_MODULUS)) return CKR_TEMPLATE_INCONSISTENT;
  if (const CK_RV failure = scope.ImportKey(object)) {
    SettleReservedKeyFiles(scope.slot().GetToken()->GetStore());
    return failure;
  }
  return knownByModulus && IsOnTokenAlready(*object, scope.slot())
             ? AddInOwnContainer(scope, object)
             : scope.AddObject(object);
}

CK_RV CheckModifiable(const SessionScope& scope, const IObj& object) {
  if (scope.IsSoSession()) return CKR_SESSION_HANDLE_INVALID;
  if (!object.Bool(CKA_MODIFIABLE).value_or(true)) return CKR_ACTION_PROHIBITED;
  RETURN_IF_FAILED(scope.RequireWritable(object.IsTrue(CKA_TOKEN)));
  return scope.RequireUserToChange(object);
}

}  // namespace

CK_RV CP11Session::CreateObject(RawTemplate attributes, CK_OBJECT_HANDLE* handle) {
  if (!handle) return CKR_ARGUMENTS_BAD;
  CallerTemplate given;
  RETURN_IF_FAILED(given.Read(attributes));
  // Only a generation names a key's mechanism; an imported key would claim one it never had.
  if (given.Has(CKA_KEY_GEN_MECHANISM)) return CKR_ATTRIBUTE_READ_ONLY;
  return WithObjects([&](SessionScope& scope) {
    RETURN_IF_FAILED(scope.RequireWritable(given.IsTrue(CKA_TOKEN)));
    if (!given.CheckModulusLength()) return CKR_TEMPLATE_INCONSISTENT;
    RETURN_IF_FAILED(scope.RequireRoomFor(given.TotalValueSize()));
    const ObjPtr object = ObjectFactory::CreateObject(given.Entries());
    if (!object) return CKR_TEMPLATE_INCONSISTENT;
    if (!given.Has(CKA_PRIVATE)) {
      object->SetAttributeBool(CKA_PRIVATE,
                               readWrite_ && IsKey(*object) && ClassOf(*object) != CKO_PUBLIC_KEY);
    }
    RETURN_IF_FAILED(scope.RequireLoginFor(*object));
    RETURN_IF_FAILED(scope.RequireUserToChange(*object));
    RETURN_IF_FAILED(AddCreatedObject(scope, object, given));
    *handle = object->handle();
    return CKR_OK;
  });
}

CK_RV CP11Session::DestroyObject(CK_OBJECT_HANDLE handle) {
  return WithObjects([&](SessionScope& scope) {
    const ObjPtr object = scope.GetObject(handle);
    if (!object) return CKR_OBJECT_HANDLE_INVALID;
    if (!object->Bool(CKA_DESTROYABLE).value_or(true)) return CKR_ACTION_PROHIBITED;
    RETURN_IF_FAILED(scope.RequireWritable(object->IsTrue(CKA_TOKEN)));
    // An odd code for it, but applications know it by now.
    if (object->IsTrue(CKA_PRIVATE) && !scope.IsUserLoggedIn()) return CKR_TOKEN_WRITE_PROTECTED;
    RETURN_IF_FAILED(scope.RequireUserToChange(*object));
    return scope.RemoveObject(object);
  });
}

CK_RV CP11Session::GetAttributeValue(CK_OBJECT_HANDLE handle, RawTemplate attributes) {
  if (attributes.IsNull()) return CKR_ARGUMENTS_BAD;
  return WithObjects([&](SessionScope& scope) {
    const ObjPtr object = scope.GetObject(handle);
    if (!object) return CKR_OBJECT_HANDLE_INVALID;
    if (object->IsTrue(CKA_PRIVATE) && !scope.IsUserSession()) return CKR_SESSION_HANDLE_INVALID;
    return ReadAttributes(object, *scope.slot().GetContainerManager(), attributes.Span());
  });
}

CK_RV CP11Session::SetAttributeValue(CK_OBJECT_HANDLE handle, RawTemplate attributes) {
  return WithObjects([&](SessionScope& scope) {
    const ObjPtr object = scope.GetObject(handle);
    if (!object) return CKR_OBJECT_HANDLE_INVALID;
    RETURN_IF_FAILED(CheckModifiable(scope, *object));
    CallerTemplate changes;
    RETURN_IF_FAILED(changes.Read(attributes));
    RETURN_IF_FAILED(CheckAttributeChanges(*object, changes));

    IObj before;
    before.AssignAttributes(*object);
    ScopeExit rollBack([&] { object->SwapAttributes(before); });
    for (const CK_ATTRIBUTE& entry : changes.Entries())
      object->SetAttribute(entry.type, changes.Value(entry.type));
    RETURN_IF_FAILED(scope.ModifyObject(object));
    rollBack.Dismiss();
    return CKR_OK;
  });
}

CK_RV CP11Session::FindObjectsInit(RawTemplate wanted) {
  active_.search.reset();
  if (wanted.IsNull() || !ObjectSearch::IsSearchable(wanted.Span())) return CKR_ARGUMENTS_BAD;
  return WithObjects([&](SessionScope& scope) {
    if (!active_.IsIdle()) return CKR_OPERATION_ACTIVE;
    active_.search.emplace(scope.slot(), wanted.Span());
    return CKR_OK;
  });
}

CK_RV CP11Session::FindObjects(CK_OBJECT_HANDLE* handles, CK_ULONG capacity, CK_ULONG* count) {
  if (!active_.search) return CKR_OPERATION_NOT_INITIALIZED;
  if (count) *count = 0;
  if (capacity == 0) return CKR_OK;
  if (handles) handles[0] = CK_INVALID_HANDLE;
  if (!count) return CKR_ARGUMENTS_BAD;
  return WithSlot([&](SessionScope& scope) {
    if (!active_.search) return CKR_DEVICE_ERROR;  // Its token has left.
    RETURN_IF_FAILED(scope.RefreshObjects());
    for (; *count < capacity; ++*count) {
      const CK_OBJECT_HANDLE next = active_.search->Next(scope.IsUserLoggedIn());
      if (next == CK_INVALID_HANDLE) break;
      if (handles) handles[*count] = next;
    }
    return CKR_OK;
  });
}

CK_RV CP11Session::FindObjectsFinal() {
  active_.search.reset();
  return CKR_OK;
}

}  // namespace zorv::tokmod
