#pragma once

#include <optional>
#include <string>

#include "base/secure_memory.h"

namespace zorv::regdesk {

// CRC-32/JAMCRC: the usual CRC-32 without its final inversion.
uint32_t Crc32(ByteView bytes);

// RFC 4648, without line breaks.
std::string Base64Encode(ByteView bytes);

// Reads whole groups of four, up to the first that holds "="; the rest is ignored. Nothing when one
// of those groups holds a foreign character.
std::optional<SecureBytes> Base64Decode(std::string_view text);

}  // namespace zorv::regdesk
