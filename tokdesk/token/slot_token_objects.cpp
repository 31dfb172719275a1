/*
 * Lists the objects on a token, groups keys and certificates into containers by name, and deletes
 * containers that are incomplete or named by the caller. EnumObjects fills the inventory whose
 * containers the other methods take as a list, so they judge by that listing and not by the
 * token's present state. Deletion goes through DestroyContainer, and the first failure is kept
 * while the remaining work goes on.
 */
#include <algorithm>

#include "tokdesk/common/token_library.h"
#include "tokdesk/token/slot_token.h"

namespace zorv::tokdesk {
namespace {

// What container checks answer without a session.
constexpr CK_RV kContainersNoSession = 8;

bool IsKeyOrCertificate(CK_OBJECT_CLASS objectClass) {
  return objectClass == CKO_CERTIFICATE || objectClass == CKO_PUBLIC_KEY ||
         objectClass == CKO_PRIVATE_KEY;
}

// Shorter values keep the upper bytes of an unknown class, as a vendor class would.
CK_OBJECT_CLASS ClassFrom(ByteView value) {
  // All bits set means no known class. A value of full size replaces every byte; the caller must
  // have ruled out longer ones, which would run past the variable.
  CK_OBJECT_CLASS objectClass = ~CK_OBJECT_CLASS{0};
  std::ranges::copy(value, reinterpret_cast<uint8_t*>(&objectClass));
  return objectClass;
}

}  // namespace

CK_RV CSlotToken::EnumObjects(CTokenInventory& inventory) const {
  CK_SESSION_HANDLE session;
  if (const CK_RV result = UsableSession(session); result != CKR_OK) return result;
  // UsableSession has just shown that the function list is not null.
  const CK_FUNCTION_LIST& p11 = *desk::CTokenLibrary::Instance().FunctionList();
  CK_BBOOL onToken = CK_TRUE;
  CK_ATTRIBUTE wanted = {CKA_TOKEN, &onToken, sizeof onToken};
  if (const CK_RV result = p11.C_FindObjectsInit(session, &wanted, 1); result != CKR_OK)
    return result;

  CK_RV result = CKR_OK;
  // The loop condition stops the listing at the first result other than CKR_OK, so a `continue`
  // with a failure in `result` ends the loop too.
  for (CK_OBJECT_HANDLE handle; result == CKR_OK;) {
    CK_ULONG found = 0;
    result = p11.C_FindObjects(session, &handle, 1, &found);
    // Success with no handle found marks the end of the search.
    if (result != CKR_OK || found == 0) break;
    Bytes value;
    result = ReadAttribute(handle, CKA_CLASS, value);
    // Too long for a class, so the object is skipped; this also protects the copy in ClassFrom.
    if (result == CKR_OK && value.size() > sizeof(CK_OBJECT_CLASS)) continue;
    if (result == CKR_OBJECT_HANDLE_INVALID) result = CKR_OK;
    if (result != CKR_OK) continue;

    const CTokenObject object{ClassFrom(value), handle};
    if (object.m_class == CKO_DATA) {
      inventory.AddDataObject(object);
    } else if (object.m_class == CKO_SECRET_KEY) {
      inventory.AddSecretKey(object);
    } else if (!IsKeyOrCertificate(object.m_class)) {
      inventory.AddOtherObject(object);
    } else if ((result = ReadAttribute(handle, CKA_CONTAINER_NAME, value)) == CKR_OK) {
      // The first object with a given name creates the container, and later ones with that name
      // join it.
      CTokenContainer* container = inventory.FindContainer(value);
      (container ? *container : inventory.AddContainer(value)).Add(object);
    } else if (result == CKR_ATTRIBUTE_TYPE_INVALID || result == CKR_OBJECT_HANDLE_INVALID) {
      result = CKR_OK;
    }
  }
  // Runs after a failed listing as well, because a search left active would block the next
  // C_FindObjectsInit on this session.
  std::ignore = p11.C_FindObjectsFinal(session);  // The search ends with the session anyway.
  return result;
}

CK_RV CSlotToken::DestroyContainer(const CTokenContainer& container) const {
  CK_RV failure = CKR_OK;
  for (const auto* object :
       {&container.PublicKey(), &container.PrivateKey(), &container.Certificate()}) {
    // A missing part counts as success. The loop does not stop at a failure, so a public key that
    // cannot be destroyed does not keep the certificate from being tried.
    const CK_RV result = *object ? DestroyObject((*object)->m_handle) : CKR_OK;
    if (failure == CKR_OK) failure = result;
  }
  return failure;
}

CK_RV CSlotToken::CheckContainers(const std::deque<CTokenContainer>& containers, bool checkOnly,
                                  bool confirm, bool checkKeys, ContainerDeletionUi& ui) const {
  if (!HasSession()) return kContainersNoSession;
  if (!m_loggedIn && !checkOnly) return CKR_USER_NOT_LOGGED_IN;
  // The missing login is reported together with the findings. Without one, a container that lacks
  // its public key and certificate gives CKR_USER_NOT_LOGGED_IN combined with both CHK_ flags when
  // checkKeys is set.
  CK_RV flags = m_loggedIn ? CKR_OK : CKR_USER_NOT_LOGGED_IN;
  CK_RV failure = CKR_OK;
  bool deleted = false;
  for (const CTokenContainer& container : containers) {
    if (container.IsComplete()) continue;
    if (checkOnly) {
      if (checkKeys && !container.PublicKey()) flags |= CHK_CONTAINER_NO_PUBLIC_KEY;
      // Private keys are invisible without a login.
      if (checkKeys && m_loggedIn && !container.PrivateKey()) flags |= CHK_CONTAINER_NO_PRIVATE_KEY;
      if (!container.Certificate()) flags |= CHK_CONTAINER_NO_CERTIFICATE;
      continue;
    }
    // With confirmation on, a container without a name is left alone, as there is no name to ask
    // about. With it off, such a container is deleted like the others.
    if (confirm && (container.Name().empty() || !ui.ConfirmDeletion(container.Name()))) continue;
    // Set before the attempt, so it means that a deletion was tried; a failure takes precedence in
    // the result below.
    deleted = true;
    const CK_RV result = DestroyContainer(container);
    if (failure == CKR_OK) failure = result;
  }
  if (checkOnly) return flags;
  if (failure != CKR_OK) return failure;
  return deleted ? CKR_OK : TOKEN_NOTHING_DELETED;
}

CK_RV CSlotToken::DeleteContainer(const std::deque<CTokenContainer>& containers, ByteView name,
                                  bool confirm, ContainerDeletionUi& ui) const {
  if (!HasSession()) return kContainersNoSession;
  if (!m_loggedIn) return CKR_USER_NOT_LOGGED_IN;
  if (containers.empty()) return CKR_OK;
  CK_RV failure = CKR_OK;
  bool deleted = false;
  for (const CTokenContainer& container : containers) {
    // The name is compared first, so the user is asked only about matching containers, once for
    // each.
    if (!container.Matches(name) || (confirm && !ui.ConfirmDeletion(container.Name()))) continue;
    // Shown only after the confirmation and withdrawn after each container, so the busy display is
    // off while the next question is asked.
    ui.ShowBusy(true);
    deleted = true;
    const CK_RV result = DestroyContainer(container);
    if (failure == CKR_OK) failure = result;
    ui.ShowBusy(false);
  }
  if (failure != CKR_OK) return failure;
  // Reached without a failure: either a matching container was destroyed, or nothing matched or
  // the user declined each one.
  return deleted ? CKR_OK : TOKEN_NOTHING_DELETED;
}

}  // namespace zorv::tokdesk
