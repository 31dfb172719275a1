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

// The command may or may not have been carried out.
bool IsUnanswered(StatusWord word) {
  return word == kSwCardGone || word == kSwNotSent || word == kSwNoSession;
}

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
  std::optional<StatusWord> installed;
  CK_RV result = Verify(
      *role, [&] { return session_.VerifyPinByChallenge(*role, oldKey); },
      [&] { return InstallPinKey(*role, newKey, 0, 0, &installed); });
  if (installed && IsUnanswered(*installed)) result = SettleChange(*role, oldKey, newKey);
  RETURN_IF_FAILED(result);
  logout.Dismiss();
  login_.OnPinReplaced(*role, newKey);
  // The PIN has changed. Told of a failure, its holder would spend tries on the old one.
  static_cast<void>(
      UpdatePinFlags([role = *role](CK_FLAGS flags) { return FlagsAfterChange(flags, role); }));
  return CKR_OK;
}

// The card holds one of the two keys, each with all its tries: the old one's were renewed by the
// proof that came before the change. Sending the new key again settles it while the card still
// knows that proof. Otherwise each key is proven in turn, the new one first, since an answer is
// lost more often than a command; a refused proof costs a try, which the accepted proof of the
// other key renews. No key but these two can be on the card, so one of them is accepted.
CK_RV AuthManagerMk2::SettleChange(PinRole role, ByteView oldKey, ByteView newKey) {
  const auto settle = [&]() -> CK_RV {
    if (InstallPinKey(role, newKey, 0, 0) == CKR_OK) return CKR_OK;
    const StatusWord withNew = session_.VerifyPinByChallenge(role, newKey);
    if (withNew == kSwSuccess) return CKR_OK;
    if (!IsPinRefusal(withNew)) return MapStatusWord(withNew);
    const StatusWord withOld = session_.VerifyPinByChallenge(role, oldKey);
    if (withOld != kSwSuccess)
      return IsPinRefusal(withOld) ? CKR_DEVICE_ERROR : MapStatusWord(withOld);
    return InstallPinKey(role, newKey, 0, 0);
  };
  return session_.Run(settle, kNoSilentLogin);
}

CK_RV AuthManagerMk2::SetPin(PinId id, ByteView key) {
  const auto role = RoleOf(id);
  if (!role || !IsDesKey(key)) return CKR_ARGUMENTS_BAD;
  const TokenLock lock(token_);
  RETURN_IF_FAILED(lock.Result());
  // Marked before the key goes, since no card tells afterwards who chose its PIN: a cut in between
  // asks the holder to change a PIN of their own, rather than passing one that another chose as
  // theirs. Whether or not the mark is written, the key goes; the write after it tries again.
  const CK_FLAGS mark = PinFlagsOf(*role, CKF_USER_PIN_TO_BE_CHANGED);
  CK_FLAGS before = 0;
  const bool marked = token_.GetTokenFlags(before) == CKR_OK && !(before & mark) &&
                      WritePinFlags([mark](CK_FLAGS flags) { return flags | mark; }) == CKR_OK;
  std::optional<StatusWord> installed;
  CK_RV result = InstallPinKey(*role, key, 0, 0, &installed);
  // Installing the same key again is harmless, and tells whether the card has it.
  if (installed && IsUnanswered(*installed)) result = InstallPinKey(*role, key, 0, 0, &installed);
  if (result != CKR_OK) {
    // A card that was never sent the key, or answered no, keeps the old PIN, which nobody asked
    // to have changed.
    if (marked && !(installed && IsUnanswered(*installed)))
      static_cast<void>(WritePinFlags([mark](CK_FLAGS flags) { return flags & ~mark; }));
    return result;
  }
  login_.OnPinReplaced(*role, key);
  // The PIN is set; flags that cannot be written now are written at the next chance.
  static_cast<void>(
      UpdatePinFlags([role = *role](CK_FLAGS flags) { return FlagsAfterSet(flags, role); }));
  return CKR_OK;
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
  login_.OnAccepted(role, key);
  // The card has accepted the PIN; flags that cannot be written now are written at the next chance.
  static_cast<void>(
      UpdatePinFlags([role](CK_FLAGS flags) { return FlagsAfterLogin(flags, role); }));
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
  static_cast<void>(UpdatePinFlags(
      [role, left = *left](CK_FLAGS flags) { return FlagsAfterRefusal(flags, role, left); }));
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

CK_RV AuthManagerMk2::InstallPinKey(PinRole role, ByteView key, uint8_t limit, uint8_t remaining,
                                    std::optional<StatusWord>* answer) {
  return session_.Run([&]() -> CK_RV {
    uint8_t tries = limit, left = remaining;
    if (tries == 0) {
      RETURN_IF_FAILED(ReadRetryLimit(role, tries));
      if (left == 0) left = tries;
    }
    const SecureBytes data = SecureByteWriter().U8(tries << 4 | (left & 0x0F)).Put(key).Take();
    const StatusWord word =
        session_.TransmitApdu({kUpdateKey, kPinKeyType, static_cast<uint8_t>(role), data});
    if (answer) *answer = word;
    return MapStatusWord(word);
  });
}

// The card's counters say only how many tries are left: a PIN that has them all has been refused
// no try since it was last proven or set. Opening a token costs no command for them unless its
// flags warn of something: a refusal whose write was cut off in another process shows at the next
// attempt, which writes the flags either way.
CK_RV AuthManagerMk2::SettlePinFlags() {
  if (!warningsUnchecked_ && !flagsInDoubt_) return CKR_OK;
  const TokenLock lock(token_);
  RETURN_IF_FAILED(lock.Result());
  if (std::exchange(warningsUnchecked_, false) && !flagsInDoubt_) {
    CK_FLAGS flags;
    const CK_RV read = token_.GetTokenFlags(flags);
    flagsInDoubt_ = read != CKR_OK || (flags & kPinWarnings) != 0;
  }
  if (!flagsInDoubt_) return CKR_OK;
  uint8_t limits[2];
  const CK_RV read = token_.ReadBinary(kRetryLimitsFile, 0, limits);
  if (read != CKR_OK || !IsRetryLimit(limits[0]) || !IsRetryLimit(limits[1])) {
    // A card that was never formatted has no PINs whose flags could be wrong.
    if (read == CKR_OK || IsMissingFile(read)) flagsInDoubt_ = false;
    return read == CKR_OK ? CKR_DEVICE_ERROR : read;
  }
  const auto user = GetPinRetries(PinRole::kUser);
  const auto so = GetPinRetries(PinRole::kSo);
  if (!user || !so) return CKR_DEVICE_ERROR;
  RETURN_IF_FAILED(UpdatePinFlags([&](CK_FLAGS flags) {
    flags = FlagsForTries(flags, PinRole::kUser, *user, limits[0]);
    return FlagsForTries(flags, PinRole::kSo, *so, limits[1]);
  }));
  flagsInDoubt_ = false;
  return CKR_OK;
}

// Every change clears some flags and sets others, whatever they were, so that what it does to the
// flags that no counter decides can be kept apart from the flags it is given.
CK_RV AuthManagerMk2::UpdatePinFlags(const FlagsChange& change) {
  const CK_FLAGS sets = change(0) & ~kPinWarnings;
  const CK_FLAGS clears = ~change(~CK_FLAGS{0}) & ~kPinWarnings;
  CK_FLAGS flags;
  CK_RV result = token_.GetTokenFlags(flags);
  if (result == CKR_OK) {
    // Once another process has written them, what it wrote stands.
    if (pending_ && !pending_->Holds(flags)) pending_.reset();
    PendingFlags next = pending_.value_or(PendingFlags{});
    next.set = (next.set & ~clears) | sets;
    next.clear = (next.clear & ~sets) | clears;
    const CK_FLAGS changed = (change(flags) | next.set) & ~next.clear;
    result = changed == flags ? CKR_OK : token_.SetTokenFlags(changed);
    if (result == CKR_OK) {
      pending_.reset();
      return CKR_OK;
    }
    // The card holds the flags that the write was computed from, or those that it wrote.
    next.computedFrom = flags & ~kPinWarnings;
    next.written = changed & ~kPinWarnings;
    pending_ = next;
  } else if (pending_) {
    // Unread, the card still counts as holding what the earlier write was computed from.
    pending_->set = (pending_->set & ~clears) | sets;
    pending_->clear = (pending_->clear & ~sets) | clears;
  }
  flagsInDoubt_ = true;
  return result;
}

CK_RV AuthManagerMk2::WritePinFlags(const FlagsChange& change) {
  CK_FLAGS flags;
  RETURN_IF_FAILED(token_.GetTokenFlags(flags));
  const CK_FLAGS changed = change(flags);
  return changed == flags ? CKR_OK : token_.SetTokenFlags(changed);
}

}  // namespace zorv::tokmod
