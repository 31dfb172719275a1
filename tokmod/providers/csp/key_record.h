#pragma once

#include <array>
#include <memory>

#include "base/win32.h"
#include "tokmod/mechanisms/alg_multi_part.h"

namespace zorv::tokmod {

// A symmetric algorithm of the provider and what each operation needs of it.
struct SymmetricAlgorithm {
  ALG_ID id;
  CK_KEY_TYPE keyType;
  size_t generatedBytes;  // CPGenKey's length without a size in the flags.
  size_t derivedBytes;    // CPDeriveKey's.
  CK_MECHANISM_TYPE generation;
  DWORD blockBits;
  size_t ivBytes;
  CK_MECHANISM_TYPE ecb, cbc;  // Decryption unpads for itself, so the CBC form has no padding.
  CK_MECHANISM_TYPE paddedCbc;
};

// A row of the table; null for an ALG_ID that it lacks.
const SymmetricAlgorithm* FindSymmetric(ALG_ID id);
// The first row for a key type; null for none.
const SymmetricAlgorithm* FindSymmetricByKeyType(CK_KEY_TYPE keyType);
// KP_ALGID of a session key: AES by its length. 0 for a type or length without one.
ALG_ID AlgIdOfKey(CK_KEY_TYPE keyType, size_t valueLength);

inline constexpr size_t kSaltCapacity = 11;
// RC2 and RC4 keys are cut at this length and salted up to it.
inline constexpr size_t kSaltedKeyLength = 16;

// What the provider keeps with a session key besides its object.
struct KeyRecord {
  std::array<uint8_t, 16> iv = {};
  size_t ivLength = 0;
  std::array<uint8_t, kSaltCapacity> salt = {};
  size_t saltLength = 0;
  // Salt bytes that end the key value; a derived key's salt is remembered but not appended.
  size_t appendedSalt = 0;
  DWORD mode = CRYPT_MODE_CBC;
  DWORD effectiveBits = 0;
  // Kept between the calls of a multi-part operation, until its final call.
  std::unique_ptr<AlgMultiPart> encryption, decryption;
  size_t pending = 0;  // Plain text that the encryption object holds until a block is full.
};

}  // namespace zorv::tokmod
