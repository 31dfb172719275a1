#pragma once

#include <string>

#include "base/bytes.h"
#include "base/secure_memory.h"
#include "include/tokmod_aux.h"
#include "tokdesk/token/token_inventory.h"

namespace zorv::tokdesk {

// Results of our own, given before any call into the library.
inline constexpr CK_RV kLibraryNotBound = CKR_OPERATION_NOT_INITIALIZED;
inline constexpr CK_RV kNoSession = CKR_SESSION_HANDLE_INVALID;

// What a login that a PIN change made of the old PIN; triesLeft is -1 when the card did not say.
struct PinAttempt {
  CK_RV result = CKR_OK;
  bool oldPinRefused = false;
  int triesLeft = -1;
};

// One token: its slot, the one session that the program keeps on it, and whether the user is
// logged in there, as the program itself recorded it. User-interface thread only.
class CSlotToken {
 public:
  explicit CSlotToken(CK_SLOT_ID slot) : m_slot(slot) {}
  CSlotToken(const CSlotToken&) = delete;
  CSlotToken& operator=(const CSlotToken&) = delete;
  virtual ~CSlotToken() { std::ignore = CloseSession(); }  // Nobody is left to hear of a failure.

  CK_SLOT_ID Slot() const { return m_slot; }
  bool HasSession() const { return m_session != CK_INVALID_HANDLE; }
  bool IsLoggedIn() const { return m_loggedIn; }

  // Keeps an open session; forgets the login in every case.
  [[nodiscard]] CK_RV OpenSession();
  // Opens one only when there is none.
  [[nodiscard]] CK_RV EnsureSession() { return HasSession() ? CKR_OK : OpenSession(); }
  [[nodiscard]] CK_RV CloseSession();
  void Logout();
  // A user who is logged in already counts as logged in now.
  [[nodiscard]] CK_RV Login(CK_USER_TYPE user, std::string_view pin);

  // Logs in with the old PIN and sets the new one. Afterwards nobody is logged in, and the session
  // is closed unless the old PIN was refused.
  PinAttempt ChangePin(CK_USER_TYPE user, std::string_view oldPin, std::string_view newPin);

  [[nodiscard]] CK_RV GetTokenInfo(CK_TOKEN_INFO& info) const;
  [[nodiscard]] CK_RV GetPinRetryInfo(E_PIN_INFO& info) const;
  // UTF-8, else ANSI, without the padding; empty when the token cannot be read.
  std::wstring GetLabel() const;
  // Whether the label field holds anything, blanks included.
  bool HasLabel() const;
  // Needs no login. The label is zero-terminated and at most 32 bytes long.
  [[nodiscard]] CK_RV SetLabel(const std::string& label) const;

  [[nodiscard]] CK_RV GetAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes,
                                   CK_ULONG count) const;
  // One attribute whole: its length first, then its value.
  [[nodiscard]] CK_RV ReadAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                    Bytes& value) const;
  [[nodiscard]] CK_RV DestroyObject(CK_OBJECT_HANDLE object) const;

  // Reads every token object into an inventory that the caller has cleared. An object that
  // vanished meanwhile, or that names no container, is left out; any other failure ends the
  // listing with its result.
  [[nodiscard]] CK_RV EnumObjects(CTokenInventory& inventory) const;

  // Finds incomplete containers of a fresh listing. Check mode gives the CHK_ flags (and
  // CKR_USER_NOT_LOGGED_IN without a login); repair mode deletes them, asking first if `confirm`.
  [[nodiscard]] CK_RV CheckContainers(const std::deque<CTokenContainer>& containers, bool checkOnly,
                                      bool confirm, bool checkKeys, ContainerDeletionUi& ui) const;
  // Deletes every container of that name. TOKEN_NOTHING_DELETED when none was, or the first
  // failure to destroy one of their objects.
  [[nodiscard]] CK_RV DeleteContainer(const std::deque<CTokenContainer>& containers, ByteView name,
                                      bool confirm, ContainerDeletionUi& ui) const;

  // For the inventory: the session in a bound library, or why there is none.
  [[nodiscard]] CK_RV UsableSession(CK_SESSION_HANDLE& session) const;

 private:
  // Tries every object of the container; the first failure.
  CK_RV DestroyContainer(const CTokenContainer& container) const;

  const CK_SLOT_ID m_slot;
  CK_SESSION_HANDLE m_session = CK_INVALID_HANDLE;
  bool m_loggedIn = false;
};

}  // namespace zorv::tokdesk
