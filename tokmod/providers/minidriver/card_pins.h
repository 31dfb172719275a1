#pragma once

#include "tokmod/providers/minidriver/card_call.h"

// The user role is the token's user PIN, given as text. The admin role is its SO PIN, of which the
// host holds the 24-byte key and answers the card's challenge itself.
namespace zorv::tokmod {

inline bool IsRole(PIN_ID id) { return id == ROLE_USER || id == ROLE_ADMIN; }

DWORD BuildPinInfo(PIN_ID id, PIN_INFO& info);

DWORD CardAuthenticatePin(CardCall& call, const wchar_t* userId, const BYTE* pin, DWORD size,
                          DWORD* attemptsLeft);
DWORD CardAuthenticateEx(CardCall& call, PIN_ID id, DWORD flags, const BYTE* secret, DWORD size,
                         BYTE** sessionPin, DWORD* sessionPinSize, DWORD* attemptsLeft);
DWORD CardGetChallenge(CardCall& call, BYTE** challenge, DWORD* size);
DWORD CardGetChallengeEx(CardCall& call, PIN_ID id, BYTE** challenge, DWORD* size, DWORD flags);
DWORD CardAuthenticateChallenge(CardCall& call, const BYTE* response, DWORD size,
                                DWORD* attemptsLeft);
DWORD CardDeauthenticate(CardCall& call, const wchar_t* userId, DWORD flags);
DWORD CardDeauthenticateEx(CardCall& call, PIN_SET roles, DWORD flags);
DWORD CardChangeAuthenticator(CardCall& call, const wchar_t* userId, const BYTE* current,
                              DWORD currentSize, const BYTE* fresh, DWORD freshSize,
                              DWORD retryCount, DWORD flags, DWORD* attemptsLeft);
DWORD CardUnblockPin(CardCall& call, const wchar_t* userId, const BYTE* response,
                     DWORD responseSize, const BYTE* pin, DWORD pinSize, DWORD retryCount,
                     DWORD flags);
DWORD CardChangeAuthenticatorEx(CardCall& call, DWORD flags, PIN_ID authenticatingId,
                                const BYTE* secret, DWORD secretSize, PIN_ID targetId,
                                const BYTE* fresh, DWORD freshSize, DWORD retryCount,
                                DWORD* attemptsLeft);

}  // namespace zorv::tokmod
