/*
 * Runs signatures, decryption and digests with key files on the card. Each operation first sends a
 * security environment that names algorithm and key, then the operation itself, both within one
 * session_.Run callback. Messages that need hashing go through HashOnCard, which sends a short one
 * whole and hashes all but the tail of a long one in software. The digest is then returned, or
 * stays on the card for the signature command that follows.
 */
#include "tokmod/core/card/private_key_operations.h"

#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include "tokmod/core/card/card_layout.h"
#include "tokmod/core/card/security_operation.h"

namespace zorv::tokmod {
namespace {

enum CardAlgorithm : uint8_t {
  kRsaWithSha1 = 0x81,
  kRsaWithSha256 = 0x82,
  kRsaRaw = 0x84,
  kEcdsaWithSha1 = 0x91,
  kEcdsaWithSha256 = 0x92,
  kEccRaw = 0x93,
};

constexpr size_t kSha1Size = 20;
constexpr size_t kSha256Size = 32;
constexpr size_t kHashBlockSize = 64;

// A data object with tag 0x81, length 2 and the big-endian id: 0x1234 becomes 81 02 12 34.
Bytes KeyFileReference(FileId id) { return ByteWriter().U8(0x81).U8(2).Be16(id).Take(); }

// A bare digest maps to the same algorithm as the RSA signature, because HashOnCard hashes in a
// signing environment either way; DigestOnCard merely stops before the signature. Callers turn
// nullopt into CKR_GENERAL_ERROR.
std::optional<CardAlgorithm> RsaHashAlgorithm(CK_MECHANISM_TYPE mechanism) {
  if (mechanism == CKM_SHA1_RSA_PKCS || mechanism == CKM_SHA_1) return kRsaWithSha1;
  if (mechanism == CKM_SHA256_RSA_PKCS || mechanism == CKM_SHA256) return kRsaWithSha256;
  return std::nullopt;
}

// The state of a hash after these whole blocks, as big-endian words; empty on failure.
template <typename Context, typename Start, typename Update>
SecureBytes HashState(Start start, Update update, ByteView blocks) {
  Context context{};
  // The context holds state derived from the message, so it is wiped on the failure return too.
  const ScopeExit wipe([&] { Wipe(&context, sizeof context); });
  // The blocks must be a multiple of 64 bytes: a remainder would stay in the context's buffer and
  // be missing from the exported state. The hash is not finished, since that would mix in padding.
  if (start(&context) != 0 || update(&context, blocks.data(), blocks.size()) != 0) return {};
  SecureByteWriter out;
  // Five words for SHA-1 and eight for SHA-256, so the state is as long as the digest.
  for (const uint32_t word : context.state) out.Be32(word);
  return out.Take();
}

SecureBytes ExportPartialHash(size_t digestSize, ByteView blocks) {
  if (digestSize == kSha1Size) {
    return HashState<mbedtls_sha1_context>(mbedtls_sha1_starts_ret, mbedtls_sha1_update_ret,
                                           blocks);
  }
  const auto start = [](mbedtls_sha256_context* context) {
    // The 0 selects SHA-256 rather than SHA-224.
    return mbedtls_sha256_starts_ret(context, 0);
  };
  return HashState<mbedtls_sha256_context>(start, mbedtls_sha256_update_ret, blocks);
}

}  // namespace

CK_RV PrivateKeyOperations::RsaDecipher(FileId id, ByteView block, SecureBytes& result) {
  return Decipher(id, kRsaRaw, block, result);
}

CK_RV PrivateKeyOperations::EccDecipher(FileId id, ByteView data, SecureBytes& result) {
  RETURN_IF_FAILED(Decipher(id, kEccRaw, data, result));
  // The plaintext must be a quarter of the input, so 128 bytes must give 32.
  return result.size() == data.size() / 4 ? CKR_OK : CKR_DEVICE_ERROR;
}

CK_RV PrivateKeyOperations::RsaSign(FileId id, CK_MECHANISM_TYPE mechanism, ByteView message,
                                    SecureBytes& signature) {
  const auto algorithm = RsaHashAlgorithm(mechanism);
  return algorithm ? HashAndSign(id, *algorithm, message, signature) : CKR_GENERAL_ERROR;
}

CK_RV PrivateKeyOperations::EccSign(FileId id, CK_MECHANISM_TYPE mechanism, ByteView data,
                                    SecureBytes& signature) {
  if (mechanism == CKM_ECDSA_SHA1) return HashAndSign(id, kEcdsaWithSha1, data, signature);
  // CKM_ECDSA takes a finished digest, and its length alone tells which hash made it: 20 bytes
  // select 0x91, 32 bytes 0x92.
  if (mechanism != CKM_ECDSA || (data.size() != kSha1Size && data.size() != kSha256Size)) {
    return CKR_GENERAL_ERROR;
  }
  const uint8_t algorithm = data.size() == kSha1Size ? kEcdsaWithSha1 : kEcdsaWithSha256;
  return session_.Run([&] {
    RETURN_IF_FAILED(
        ManageSecurityEnvironment(session_, kSetForSigning, algorithm, KeyFileReference(id)));
    return PerformSecurityOperation(session_, kComputeSignature, data, signature);
  });
}

CK_RV PrivateKeyOperations::DigestOnCard(CK_MECHANISM_TYPE mechanism, ByteView data,
                                         SecureBytes& digest) {
  const auto algorithm = RsaHashAlgorithm(mechanism);
  if (!algorithm) return CKR_GENERAL_ERROR;
  // The card hashes under a key reference even when nothing is signed, so the built-in RSA key
  // stands in. If the card calls that key unusable, it is imported and the same hash runs once
  // more; a second failure goes to the caller.
  const auto hash = [&] { return HashOnCard(kBuiltInRsaKeyFile, *algorithm, data, digest); };
  const CK_RV result = session_.Run(hash);
  if (result != kKeyNotUsable) return result;
  RETURN_IF_FAILED(keys_.ImportBuiltInKey());
  return session_.Run(hash);
}

CK_RV PrivateKeyOperations::Decipher(FileId id, uint8_t algorithm, ByteView data,
                                     SecureBytes& result) {
  return session_.Run([&] {
    RETURN_IF_FAILED(
        ManageSecurityEnvironment(session_, kSetForDeciphering, algorithm, KeyFileReference(id)));
    return PerformSecurityOperation(session_, kDecipher, data, result);
  });
}

CK_RV PrivateKeyOperations::HashAndSign(FileId id, uint8_t algorithm, ByteView message,
                                        SecureBytes& signature) {
  return session_.Run([&] {
    SecureBytes digest;  // The card keeps it for the signature.
    RETURN_IF_FAILED(HashOnCard(id, algorithm, message, digest));
    // No data goes along: the card signs the digest it has just computed, so this must follow the
    // hash in the same Run.
    return PerformSecurityOperation(session_, kComputeSignature, {}, signature);
  });
}

CK_RV PrivateKeyOperations::HashOnCard(FileId id, uint8_t algorithm, ByteView message,
                                       SecureBytes& digest) {
  RETURN_IF_FAILED(
      ManageSecurityEnvironment(session_, kSetForSigning, algorithm, KeyFileReference(id)));
  // Callers pass 0x81, 0x82 or 0x91 here, and of these just 0x82 has a 32-byte digest.
  const size_t digestSize = algorithm == kRsaWithSha256 ? kSha256Size : kSha1Size;
  if (message.size() < MaxOperationData(session_)) {
    return PerformSecurityOperation(session_, kHashMessage, message, digest, digestSize);
  }

  // Of a long message the card gets only the last block, and the state of the hash before it.
  const size_t blocks = (message.size() - 1) / kHashBlockSize;
  // The - 1 above keeps the tail at 1 to 64 bytes, so the card has something left to hash: 640
  // bytes give 9 blocks and a tail of 64, 641 give 10 blocks and a tail of 1.
  const SecureBytes state = ExportPartialHash(digestSize, message.first(blocks * kHashBlockSize));
  if (state.empty()) return CKR_GENERAL_ERROR;
  const ByteView tail = message.subspan(blocks * kHashBlockSize);
  SecureByteWriter data;
  // The count is in blocks, not bytes: 9 blocks are sent as 81 04 00 00 00 09.
  data.U8(0x81).U8(4).Be32(blocks);
  data.U8(0x90).U8(state.size()).Put(state);
  // With at most 64 bytes of tail and 32 of state, both lengths fit in one byte.
  data.U8(0x80).U8(tail.size()).Put(tail);
  return PerformSecurityOperation(session_, kFinishHash, data.View(), digest, digestSize);
}

}  // namespace zorv::tokmod
