#pragma once

#include <optional>

#include "tokmod/mechanisms/digest/hash.h"

// EMSA-PSS (RFC 8017, section 9.1), with MGF1 over the message's hash. A block is as long as the
// modulus.
namespace zorv::tokmod {

struct PssEncoding {
  const HashAlgorithm& hash;
  size_t modulusBits;
  // As in CK_RSA_PKCS_PSS_PARAMS. 0 and -2 mean the largest salt when signing and any salt when
  // verifying; -1 means the digest's size.
  CK_ULONG saltLength;
};

// How much salt to sign with; nothing when it does not fit the modulus.
std::optional<size_t> PssSaltSize(const PssEncoding& encoding);

// `salt` is random and has the size that PssSaltSize gave.
void PssEncode(MutableByteView block, const PssEncoding& encoding, ByteView digest, ByteView salt);

// Unmasks the block in place.
[[nodiscard]] bool PssVerify(MutableByteView block, const PssEncoding& encoding, ByteView digest);

}  // namespace zorv::tokmod
