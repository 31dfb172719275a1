#pragma once

#include <optional>
#include <string>

#include "base/secure_memory.h"

// The texts by which the service hands out a token's SO PIN: base64 of two-key triple DES in ECB
// mode, under a 16-byte key that it shares with us.
namespace zorv::regdesk {

using UnblockKey = std::span<const uint8_t, 16>;

std::string BuildUnblockRequest(UnblockKey key, std::string_view serial, std::string_view digits);

// Nothing unless the answer is well formed and holds a PIN; a wrong one would cost an SO try.
std::optional<SecureString> ParseUnblockAnswer(UnblockKey key, std::string_view answer);

}  // namespace zorv::regdesk
