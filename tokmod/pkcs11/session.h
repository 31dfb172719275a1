#pragma once

#include <functional>

#include "tokmod/pkcs11/active_operations.h"
#include "tokmod/pkcs11/caller_template.h"
#include "tokmod/pkcs11/session_scope.h"

namespace zorv::tokmod {

class SlotManager;

// One PKCS#11 session. It has no lock: an application uses it from one thread at a time. It
// outlives its token, and then serves the next one in its slot.
//
// The members are those of the standard. Their bodies are in session.cpp (state and login),
// object_functions.cpp, crypto_init.cpp, crypto_functions.cpp and key_functions.cpp.
class CP11Session {
 public:
  using Work = std::function<CK_RV(SessionScope&)>;

  CP11Session(CK_SESSION_HANDLE handle, CK_SLOT_ID slotId, bool readWrite, SessionObjects& objects)
      : handle_(handle), slotId_(slotId), readWrite_(readWrite), objects_(objects) {}
  ~CP11Session() { objects_.RemoveAllOf(handle_); }

  CK_SLOT_ID slotId() const { return slotId_; }
  bool IsReadWrite() const { return readWrite_; }

  // Runs `work` with the slot locked; CKR_DEVICE_ERROR when it cannot be. Whatever fails while the
  // token is away, or because it went, answers CKR_DEVICE_REMOVED. WithObjects refreshes
  // the token's objects first, so its work can count on a token. WithSlotOnly holds the slot but
  // not its card, for work that sends the card nothing. Like WithSlot it counts as activity of the
  // login; it becomes WithSlot when the slot's card needs attention first, an idle login included.
  CK_RV WithSlot(const Work& work);
  CK_RV WithObjects(const Work& work);
  CK_RV WithSlotOnly(const Work& work);

  CK_RV GetSessionInfo(CK_SESSION_INFO* info);
  CK_RV Login(CK_USER_TYPE type, ByteView pin, const std::function<bool()>& hasReadOnlySession);
  CK_RV Logout();

  CK_RV CreateObject(RawTemplate attributes, CK_OBJECT_HANDLE* handle);
  CK_RV DestroyObject(CK_OBJECT_HANDLE handle);
  CK_RV GetAttributeValue(CK_OBJECT_HANDLE handle, RawTemplate attributes);
  CK_RV SetAttributeValue(CK_OBJECT_HANDLE handle, RawTemplate attributes);
  CK_RV FindObjectsInit(RawTemplate wanted);
  CK_RV FindObjects(CK_OBJECT_HANDLE* handles, CK_ULONG capacity, CK_ULONG* count);
  CK_RV FindObjectsFinal();

  // The cryptographic functions differ by `kind`. Digests take no key.
  CK_RV Init(AlgOperation kind, const CK_MECHANISM* mechanism,
             CK_OBJECT_HANDLE key = CK_INVALID_HANDLE);
  CK_RV Execute(AlgOperation kind, ByteView in, OutputBuffer out);
  CK_RV Update(AlgOperation kind, ByteView in, OutputBuffer out = {});
  CK_RV Final(AlgOperation kind, OutputBuffer out);
  CK_RV Verify(ByteView data, ByteView signature);
  CK_RV VerifyFinal(ByteView signature);

  CK_RV GenerateKey(const CK_MECHANISM* mechanism, RawTemplate attributes,
                    CK_OBJECT_HANDLE* handle);
  CK_RV GenerateKeyPair(const CK_MECHANISM* mechanism, RawTemplate publicAttributes,
                        RawTemplate privateAttributes, CK_OBJECT_HANDLE* publicHandle,
                        CK_OBJECT_HANDLE* privateHandle);
  CK_RV WrapKey(const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE wrappingKey, CK_OBJECT_HANDLE key,
                OutputBuffer wrapped);
  CK_RV UnwrapKey(const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE unwrappingKey, ByteView wrapped,
                  RawTemplate attributes, CK_OBJECT_HANDLE* handle);
  CK_RV DeriveKey(const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE baseKey, RawTemplate attributes,
                  CK_OBJECT_HANDLE* handle);

 private:
  // One call's share of an operation.
  struct Step {
    enum Form { kWhole, kPart, kFinal };

    AlgOperation kind;
    Form form;
    bool argumentsValid;
    bool isSizeQuery = false;
  };

  // The slot as it is now, or null; the operations of a token that has left end here.
  SlotPtr CurrentSlot(SlotManager& slots);
  CK_RV CheckContextLogin(const SessionScope& scope);
  static CK_RV CheckLogin(const SessionScope& scope, const Step& step, const Operation& operation);
  CK_RV Run(const Step& step, const std::function<CK_RV(AlgMultiPart&)>& run);

  const CK_SESSION_HANDLE handle_;
  const CK_SLOT_ID slotId_;
  const bool readWrite_;
  SessionObjects& objects_;
  std::weak_ptr<Slot> lastSlot_;  // Whose token the active operations work with.
  ActiveOperations active_;
};

}  // namespace zorv::tokmod
