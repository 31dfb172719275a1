#pragma once

#include <memory>
#include <string>

#include "tests/interruption/operation.h"

// The steps of the operations, each through the front end that an application would use for it.
// The labels and values are those that Prepare gave the card.
namespace zorv::test {

inline constexpr char kNewUserPin[] = "24681357";

// A session of the target's token with the user logged in, for as long as the step keeps it.
std::shared_ptr<TokenSession> UserSession(const Target& target);
// The container of a holder's key pair, which the other front ends name it by.
std::string ContainerOf(const Target& target, std::string_view holder);

// PKCS#11 and the auxiliary table.
Step GenerateRsa(const Target& target);
Step GenerateP256(const Target& target);
Step CreateCertificate(const Target& target);  // a copy of the first holder's, named "copy"
Step CreateData(const Target& target);
// Gives the data object of that label a value of that size.
Step SetValue(const Target& target, std::string_view label, size_t size, uint8_t seed);
// The one object of that class and label: each C_DestroyObject commits alone.
Step DestroyLabelled(const Target& target, CK_OBJECT_CLASS objectClass, std::string_view label);
Step SetPin(const Target& target);
Step InitPin(const Target& target);
Step RemoteUnblock(const Target& target);
Step LogIn(const Target& target);
Step Sign(const Target& target);
Step ImportRsa(const Target& target);
Step Rename(const Target& target);
Step InitToken(const Target& target);
// Formats the token with its first PINs, as the issuing desk does with a card that arrives blank.
Step FormatBlank(const Target& target);

// CryptoAPI, the minidriver and the key storage provider.
Step ImportIntoContainer(const Target& target);
Step WriteContainerMap(const Target& target);
Step CreateContainer(const Target& target);
Step DeleteContainer(const Target& target);
Step CreateKspKey(const Target& target);
Step DeleteKspKey(const Target& target);

}  // namespace zorv::test
