#pragma once

#include "tokmod/mechanisms/digest/hash.h"

// The parameters of OAEP and PSS, as both sides of a key read them. A refusal is
// CKR_MECHANISM_INVALID. The mask always comes from the message's hash, whatever `mgf` names.
namespace zorv::tokmod {

struct OaepParameters {
  // Null for a hash that OAEP does not take, which is reported only when the operation runs.
  const HashAlgorithm* hash = nullptr;
  CK_ULONG mgf = 0;
  Bytes label;

  [[nodiscard]] CK_RV Read(const CK_MECHANISM& mechanism);
};

struct PssParameters {
  // Null for a hash that PSS does not take, which is reported only when the operation runs.
  const HashAlgorithm* hash = nullptr;
  CK_ULONG saltLength = 0;

  // For CKM_RSA_PKCS_PSS, where the caller has hashed.
  [[nodiscard]] CK_RV Read(const CK_MECHANISM& mechanism);
  // For a mechanism that hashes with `ownHash`.
  [[nodiscard]] CK_RV Read(const CK_MECHANISM& mechanism, const HashAlgorithm& ownHash);

  bool Fits(ByteView digest) const { return hash && digest.size() == hash->size; }
};

// How a mechanism that hashes pads the digest.
enum class RsaPadding { kPkcs1, kPss };

}  // namespace zorv::tokmod
