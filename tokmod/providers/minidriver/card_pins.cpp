#include "tokmod/providers/minidriver/card_pins.h"

#include "tokmod/core/base/identity_strings.h"

namespace zorv::tokmod {
namespace {

constexpr PIN_ID kNoRole = 0;
constexpr size_t kChallengeSize = 8;
constexpr size_t kAdminKeySize = 24;
constexpr PinLengthRange kAdminSecretLength{kChallengeSize, kAdminKeySize};

PIN_ID RoleNamed(const wchar_t* userId) {
  const std::wstring_view name = userId ? userId : L"";
  if (name == L"user") return ROLE_USER;
  return name == L"admin" ? ROLE_ADMIN : kNoRole;
}

DWORD Authenticate(CardCall& call, PIN_ID id, ByteView secret, DWORD* attemptsLeft) {
  RETURN_IF_FAILED(call.Lock());
  IAuthManager& auth = call.auth();
  const CK_RV result =
      id == ROLE_USER ? auth.Login(id, HashPin(secret)) : auth.Authenticate(id, secret);
  if (result != CKR_OK && attemptsLeft && auth.GetRemainingRetries(id, *attemptsLeft) != CKR_OK) {
    return SCARD_E_UNEXPECTED;
  }
  return MapToCardError(result);
}

// An admin key of another length could never be matched by an SO login.
bool IsAcceptableNewSecret(PIN_ID id, size_t size) {
  return id == ROLE_USER ? IdentityStrings::kUserPinLength.Contains(size) : size == kAdminKeySize;
}

// Also a change goes through the operation that sets a PIN, which marks it as one to be changed.
DWORD SetSecret(CardCall& call, PIN_ID id, ByteView secret) {
  const SecureBytes key = id == ROLE_USER ? HashPin(secret) : ToSecureBytes(secret);
  if (const CK_RV failure = call.auth().SetPin(id, key)) {
    call.auth().Logout(id);
    return MapToCardError(failure);
  }
  call.slot().Notify(SlotEventType::PinChanged);
  return ERROR_SUCCESS;
}

}  // namespace

DWORD BuildPinInfo(PIN_ID id, PIN_INFO& info) {
  constexpr DWORD kVersion = 6, kPinCacheNormal = 0;
  constexpr DWORD kAlphaNumericPinType = 0, kChallengeResponsePinType = 2;
  constexpr DWORD kAuthenticationPin = 1, kAdministratorPin = 4;
  RETURN_IF_FAILED(CheckRecordVersion(info.dwVersion, kVersion));
  if (!IsRole(id)) return SCARD_E_INVALID_PARAMETER;
  const bool isUser = id == ROLE_USER;
  info = {.dwVersion = kVersion,
          .PinType = isUser ? kAlphaNumericPinType : kChallengeResponsePinType,
          .PinPurpose = isUser ? kAuthenticationPin : kAdministratorPin,
          .dwChangePermission = PinSetOf(ROLE_ADMIN),
          .dwUnblockPermission = isUser ? PinSetOf(ROLE_ADMIN) : 0,
          .PinCachePolicy = {kVersion, kPinCacheNormal, info.PinCachePolicy.dwPinCachePolicyInfo}};
  return ERROR_SUCCESS;
}

DWORD CardAuthenticatePin(CardCall& call, const wchar_t* userId, const BYTE* pin, DWORD size,
                          DWORD* attemptsLeft) {
  if (size == 0) return SCARD_E_INVALID_PARAMETER;
  return CardAuthenticateEx(call, RoleNamed(userId), 0, pin, size, nullptr, nullptr, attemptsLeft);
}

DWORD CardAuthenticateEx(CardCall& call, PIN_ID id, DWORD flags, const BYTE* secret, DWORD size,
                         BYTE** sessionPin, DWORD* sessionPinSize, DWORD* attemptsLeft) {
  if (!IsRole(id) || !secret) return SCARD_E_INVALID_PARAMETER;
  // A wrong PIN to the host, but the card is not asked and no try is spent.
  const auto& lengths = id == ROLE_USER ? IdentityStrings::kUserPinLength : kAdminSecretLength;
  if (!lengths.Contains(size)) return SCARD_W_WRONG_CHV;
  if (flags & (CARD_AUTHENTICATE_GENERATE_SESSION_PIN | CARD_AUTHENTICATE_SESSION_PIN)) {
    return sessionPin && sessionPinSize ? SCARD_E_UNSUPPORTED_FEATURE : SCARD_E_INVALID_PARAMETER;
  }
  return Authenticate(call, id, {secret, size}, attemptsLeft);
}

DWORD CardGetChallenge(CardCall& call, BYTE** challenge, DWORD* size) {
  if (!challenge || !size) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(call.Lock());
  std::array<uint8_t, kChallengeSize> bytes;
  RETURN_IF_FAILED(MapToCardError(call.auth().GetChallenge(bytes)));
  return call.HandOver(bytes, *challenge, *size);
}

DWORD CardGetChallengeEx(CardCall& call, PIN_ID id, BYTE** challenge, DWORD* size, DWORD flags) {
  if (flags != 0 || id != ROLE_ADMIN) return SCARD_E_INVALID_PARAMETER;
  return CardGetChallenge(call, challenge, size);
}

DWORD CardAuthenticateChallenge(CardCall& call, const BYTE* response, DWORD size,
                                DWORD* attemptsLeft) {
  if (!response || size == 0) return SCARD_E_INVALID_PARAMETER;
  return Authenticate(call, ROLE_ADMIN, {response, size}, attemptsLeft);
}

DWORD CardDeauthenticate(CardCall& call, const wchar_t* userId, DWORD flags) {
  const PIN_ID id = RoleNamed(userId);
  if (!IsRole(id)) return SCARD_E_INVALID_PARAMETER;
  return CardDeauthenticateEx(call, PinSetOf(id), flags);
}

DWORD CardDeauthenticateEx(CardCall& call, PIN_SET roles, DWORD flags) {
  if (roles == 0 || roles == ~PIN_SET{0} || flags != 0) return SCARD_E_INVALID_PARAMETER;
  // Logging out needs no card, and must not fail for want of it.
  const ThreadMutexHolder section(call.slot().mutex());
  for (PIN_ID id : {ROLE_USER, ROLE_ADMIN}) {
    if (roles & PinSetOf(id)) call.auth().Logout(id);
  }
  return ERROR_SUCCESS;
}

DWORD CardChangeAuthenticator(CardCall& call, const wchar_t* userId, const BYTE* current,
                              DWORD currentSize, const BYTE* fresh, DWORD freshSize,
                              DWORD retryCount, DWORD flags, DWORD* attemptsLeft) {
  const PIN_ID id = RoleNamed(userId);
  const bool withPin = flags == CARD_AUTHENTICATE_PIN_PIN;
  if (!IsRole(id) || !current || currentSize == 0 || !fresh || freshSize == 0 ||
      (!withPin && flags != CARD_AUTHENTICATE_PIN_CHALLENGE_RESPONSE)) {
    return SCARD_E_INVALID_PARAMETER;
  }
  if (withPin != (id == ROLE_USER)) return SCARD_E_UNSUPPORTED_FEATURE;
  return CardChangeAuthenticatorEx(call, PIN_CHANGE_FLAG_CHANGEPIN, id, current, currentSize, id,
                                   fresh, freshSize, retryCount, attemptsLeft);
}

DWORD CardUnblockPin(CardCall& call, const wchar_t* userId, const BYTE* response,
                     DWORD responseSize, const BYTE* pin, DWORD pinSize, DWORD retryCount,
                     DWORD flags) {
  if (!response || responseSize == 0 || !pin || pinSize == 0 ||
      flags != CARD_AUTHENTICATE_PIN_PIN) {
    return SCARD_E_INVALID_PARAMETER;
  }
  const PIN_ID id = RoleNamed(userId);
  if (id == ROLE_ADMIN) return SCARD_E_UNSUPPORTED_FEATURE;
  return CardChangeAuthenticatorEx(call, PIN_CHANGE_FLAG_UNBLOCK, ROLE_ADMIN, response,
                                   responseSize, id, pin, pinSize, retryCount, nullptr);
}

DWORD CardChangeAuthenticatorEx(CardCall& call, DWORD flags, PIN_ID authenticatingId,
                                const BYTE* secret, DWORD secretSize, PIN_ID targetId,
                                const BYTE* fresh, DWORD freshSize, DWORD retryCount,
                                DWORD* attemptsLeft) {
  const bool unblocks =
      flags == PIN_CHANGE_FLAG_UNBLOCK && authenticatingId == ROLE_ADMIN && targetId == ROLE_USER;
  if (!secret || secretSize == 0 || !fresh || !IsRole(authenticatingId) || !IsRole(targetId) ||
      (!unblocks && flags != PIN_CHANGE_FLAG_CHANGEPIN) || retryCount != 0 ||
      !IsAcceptableNewSecret(targetId, freshSize)) {
    return SCARD_E_INVALID_PARAMETER;
  }
  if (authenticatingId == ROLE_USER && targetId == ROLE_ADMIN) return SCARD_W_SECURITY_VIOLATION;
  RETURN_IF_FAILED(CardAuthenticateEx(call, authenticatingId, 0, secret, secretSize, nullptr,
                                      nullptr, attemptsLeft));
  RETURN_IF_FAILED(SetSecret(call, targetId, {fresh, freshSize}));
  if (unblocks) call.auth().LogoutAll();
  return ERROR_SUCCESS;
}

}  // namespace zorv::tokmod
