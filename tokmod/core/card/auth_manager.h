#pragma once

#include "base/secure_memory.h"
#include "tokmod/core/base/result.h"

namespace zorv::tokmod {

// Only the low byte counts, so the bare roles 1 and 2 serve as well. Any other role gives
// CKR_ARGUMENTS_BAD.
using PinId = CK_ULONG;
inline constexpr PinId kUserPinId = 0x401;
inline constexpr PinId kSoPinId = 0x402;

struct PinInfo {
  static constexpr CK_ULONG kChallengeResponse = 2;
  static constexpr CK_FLAGS kLoggedIn = 1;

  CK_ULONG kind;
  CK_FLAGS flags;
  CK_ULONG minLength;
  CK_ULONG maxLength;

  bool IsLoggedIn() const { return flags & kLoggedIn; }
  bool AllowsLength(size_t length) const { return minLength <= length && length <= maxLength; }
};

// The 24-byte key that stands for a PIN on the card. Empty for a null PIN.
SecureBytes HashPin(ByteView pin);

// The PINs of one token, and who this process has logged in. Call it under the slot lock. A check
// that the card refuses gives CKR_PIN_INCORRECT or CKR_PIN_LOCKED; a card failure never does.
class IAuthManager {
 public:
  virtual ~IAuthManager() = default;

  // kNotSupported for an unknown type.
  [[nodiscard]] virtual CK_RV UserTypeToPinId(CK_USER_TYPE type, PinId& id) const = 0;
  [[nodiscard]] virtual CK_RV InternalTypeToPinId(CK_ULONG type, PinId& id) const = 0;

  // Keeps the key, to log in again when the card forgets the login.
  [[nodiscard]] virtual CK_RV Login(PinId id, ByteView key) = 0;

  // A login in two steps, for a caller who computes the cryptogram itself. When the card has lost
  // the challenge, Authenticate fails without spending a try.
  [[nodiscard]] virtual CK_RV GetChallenge(MutableByteView challenge) = 0;
  [[nodiscard]] virtual CK_RV RefreshChallenge() = 0;
  [[nodiscard]] virtual CK_RV Authenticate(PinId id, ByteView cryptogram) = 0;

  // These forget the login and its key; nothing is sent to the card.
  virtual void Logout(PinId id) = 0;
  virtual void LogoutAll() = 0;

  // A failure logs that identity out.
  [[nodiscard]] virtual CK_RV ChangePin(PinId id, ByteView oldKey, ByteView newKey) = 0;
  // Replaces and unblocks a PIN, and marks it as one to be changed.
  [[nodiscard]] virtual CK_RV SetPin(PinId id, ByteView key) = 0;
  // Installs the kept key with new counters; a limit of 0 stands for the token's own.
  [[nodiscard]] virtual CK_RV SetPinFromCache(PinId id, uint8_t limit, uint8_t remaining) = 0;
  // Empty when no key is kept.
  virtual SecureBytes GetCachedPin() const = 0;

  // Brings the PIN flags of the token's information in step with the card's try counters where
  // another process, or a write cut off here, may have left them behind: at the first call, when
  // they warn of something, and after a write of them failed here. Spends no try.
  [[nodiscard]] virtual CK_RV SettlePinFlags() = 0;

  // Sends nothing to the card.
  [[nodiscard]] virtual CK_RV GetPinInfo(PinId id, PinInfo& info) const = 0;
  [[nodiscard]] virtual CK_RV GetMaxRetries(PinId id, CK_ULONG& tries) = 0;
  [[nodiscard]] virtual CK_RV GetRemainingRetries(PinId id, CK_ULONG& tries) = 0;
};

bool IsUserLoggedIn(const IAuthManager& auth);
bool IsSoLoggedIn(const IAuthManager& auth);

// Login with the HashPin of `pin`.
[[nodiscard]] CK_RV LoginWithPin(IAuthManager& auth, CK_USER_TYPE type, ByteView pin);

}  // namespace zorv::tokmod
