#include "tokmod/core/card/auth_manager_mk2.h"

#include "tokmod/core/base/identity_strings.h"
#include "tokmod/core/card/card_layout.h"
#include "tokmod/core/card/pin_flags.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kPinKeySize = 24;
constexpr auto kNoSilentLogin = CardSession::SilentLogin::kNever;

bool IsLoginKey(ByteView key) { return key.size() == 16 || key.size() == kPinKeySize; }
bool IsDesKey(ByteView key) { return key.size() == 8 || IsLoginKey(key); }

}  // namespace

CK_RV AuthManagerMk2::UserTypeToPinId(CK_USER_TYPE type, PinId& id) const {
  if (type != CKU_SO && type != CKU_USER && type != CKU_CONTEXT_SPECIFIC) return kNotSupported;
  id = type == CKU_SO ? kSoPinId : kUserPinId;
  return CKR_OK;
}

CK_RV AuthManagerMk2::InternalTypeToPinId(CK_ULONG type, PinId& id) const {
  if (type != 1 && type != 2) return kNotSupported;
  id = type == 1 ? kUserPinId : kSoPinId;
  return CKR_OK;
}

CK_RV AuthManagerMk2::Login(PinId id, ByteView key) {
  const auto role = RoleOf(id);
  if (!role || !IsLoginKey(key)) return CKR_ARGUMENTS_BAD;
  return LogIn(*role, key, [&] { return session_.VerifyPinByChallenge(*role, key); });
}

CK_RV AuthManagerMk2::GetChallenge(MutableByteView challenge) {
  return token_.GenerateRandom(challenge);
}

CK_RV AuthManagerMk2::RefreshChallenge() {
  uint8_t unused[8];
  return GetChallenge(unused);
}

CK_RV AuthManagerMk2::Authenticate(PinId id, ByteView cryptogram) {
  const auto role = RoleOf(id);
  if (!role || cryptogram.empty()) return CKR_ARGUMENTS_BAD;
  return LogIn(*role, {}, [&] { return session_.PresentCryptogram(*role, cryptogram); });
}

void AuthManagerMk2::Logout(PinId id) {
  if (const auto role = RoleOf(id)) login_.Logout(*role);
}

CK_RV AuthManagerMk2::ChangePin(PinId id, ByteView oldKey, ByteView newKey) {
  const auto role = RoleOf(id);
  if (!role || oldKey.size() != kPinKeySize || newKey.size() != kPinKeySize)
    return CKR_ARGUMENTS_BAD;
  const TokenLock lock(token_);
  ScopeExit logout([&] { login_.Logout(*role); });
  RETURN_IF_FAILED(lock.Result());
  RETURN_IF_FAILED(Verify(
      *role, [&] { return session_.VerifyPinByChallenge(*role, oldKey); },
      [&] { return InstallPinKey(*role, newKey, 0, 0); }));
  logout.Dismiss();
  login_.OnPinReplaced(*role, newKey);
  // The PIN has changed. Told of a failure, its holder would spend tries on the old one.
  static_cast<void>(UpdatePinFlags([&](CK_FLAGS flags) { return FlagsAfterChange(flags, *role); }));
  return CKR_OK;
}

CK_RV AuthManagerMk2::SetPin(PinId id, ByteView key) {
  const auto role = RoleOf(id);
  if (!role || !IsDesKey(key)) return CKR_ARGUMENTS_BAD;
  const TokenLock lock(token_);
  RETURN_IF_FAILED(lock.Result());
  RETURN_IF_FAILED(InstallPinKey(*role, key, 0, 0));
  login_.OnPinReplaced(*role, key);
  return UpdatePinFlags([&](CK_FLAGS flags) { return FlagsAfterSet(flags, *role); });
}

CK_RV AuthManagerMk2::SetPinFromCache(PinId id, uint8_t limit, uint8_t remaining) {
  const auto role = RoleOf(id);
  if (!role || (limit != 0 && !IsRetryLimit(limit))) return CKR_ARGUMENTS_BAD;
  if (!login_.HasKey()) return CKR_USER_NOT_LOGGED_IN;
  return InstallPinKey(*role, GetCachedPin(), limit, remaining);
}

CK_RV AuthManagerMk2::GetPinInfo(PinId id, PinInfo& info) const {
  const auto role = RoleOf(id);
  if (!role) return CKR_ARGUMENTS_BAD;
  constexpr PinLengthRange kLength = IdentityStrings::kUserPinLength;
  info = {PinInfo::kChallengeResponse, login_.IsLoggedIn(*role) ? PinInfo::kLoggedIn : 0,
          kLength.min, kLength.max};
  return CKR_OK;
}

CK_RV AuthManagerMk2::GetMaxRetries(PinId id, CK_ULONG& tries) {
  const auto role = RoleOf(id);
  if (!role) return CKR_GENERAL_ERROR;
  uint8_t limit;
  RETURN_IF_FAILED(ReadRetryLimit(*role, limit));
  tries = limit;
  return CKR_OK;
}

CK_RV AuthManagerMk2::GetRemainingRetries(PinId id, CK_ULONG& tries) {
  const auto role = RoleOf(id);
  if (!role) return CKR_ARGUMENTS_BAD;
  const auto left = GetPinRetries(*role);
  if (!left) return CKR_DEVICE_ERROR;
  tries = *left;
  return CKR_OK;
}

CK_RV AuthManagerMk2::LogIn(PinRole role, ByteView key, const PinCheck& check) {
  const TokenLock lock(token_);
  RETURN_IF_FAILED(lock.Result());
  RETURN_IF_FAILED(Verify(role, check));
  login_.ForgetKey();  // The card no longer knows whoever was logged in before.
  RETURN_IF_FAILED(UpdatePinFlags([&](CK_FLAGS flags) { return FlagsAfterLogin(flags, role); }));
  login_.OnAccepted(role, key);
  return CKR_OK;
}

// Has the card check a PIN and, in the same sequence, do what needs it.
CK_RV AuthManagerMk2::Verify(PinRole role, const PinCheck& check,
                             const CardSession::Sequence& then) {
  StatusWord word = kSwNoSession;
  const auto sequence = [&]() -> CK_RV {
    word = check();
    if (word != kSwSuccess) return CKR_DEVICE_ERROR;
    return then ? then() : CKR_OK;
  };
  const CK_RV result = session_.Run(sequence, kNoSilentLogin);
  return IsPinRefusal(word) ? OnRefused(role, word) : result;
}

CK_RV AuthManagerMk2::OnRefused(PinRole role, StatusWord refusal) {
  login_.ForgetKey();  // A silent login would give a guesser the spent try back.
  auto left = GetPinRetries(role);
  if (!left) left = TriesLeft(refusal);
  if (!left) return CKR_DEVICE_ERROR;
  // The try is spent whether or not the flags can say so, and the holder must hear of it.
  static_cast<void>(
      UpdatePinFlags([&](CK_FLAGS flags) { return FlagsAfterRefusal(flags, role, *left); }));
  return *left == 0 ? CKR_PIN_LOCKED : CKR_PIN_INCORRECT;
}

std::optional<unsigned> AuthManagerMk2::GetPinRetries(PinRole role) {
  std::optional<unsigned> left;
  const auto ask = [&] {
    left = TriesLeft(session_.VerifyPinByChallenge(role, {}));
    return CKR_OK;
  };
  return session_.Run(ask, kNoSilentLogin) == CKR_OK ? left : std::nullopt;
}

CK_RV AuthManagerMk2::ReadRetryLimit(PinRole role, uint8_t& limit) {
  uint8_t limits[2];
  RETURN_IF_FAILED(token_.ReadBinary(kRetryLimitsFile, 0, limits));
  limit = limits[role == PinRole::kUser ? 0 : 1];
  return IsRetryLimit(limit) ? CKR_OK : CKR_DEVICE_ERROR;
}

CK_RV AuthManagerMk2::InstallPinKey(PinRole role, ByteView key, uint8_t limit, uint8_t remaining) {
  if (limit == 0) {
    RETURN_IF_FAILED(ReadRetryLimit(role, limit));
    if (remaining == 0) remaining = limit;
  }
  const SecureBytes data = SecureByteWriter().U8(limit << 4 | (remaining & 0x0F)).Put(key).Take();
  return session_.Send({kUpdateKey, kPinKeyType, static_cast<uint8_t>(role), data});
}

CK_RV AuthManagerMk2::UpdatePinFlags(const std::function<CK_FLAGS(CK_FLAGS)>& change) {
  CK_FLAGS flags;
  RETURN_IF_FAILED(token_.GetTokenFlags(flags));
  const CK_FLAGS changed = change(flags);
  return changed == flags ? CKR_OK : token_.SetTokenFlags(changed);
}

}  // namespace zorv::tokmod
