/*
 * Decrypts and signs with an RSA key on a card: the padding is done here in software, and each
 * finished block goes to PrivateOp. The hashing signer has a second path, where the token gets the
 * whole message and no block is built here. Start picks the path, and OnUpdate and Sign follow it
 * until the next Start.
 */
#include "tokmod/mechanisms/rsa/rsa_private_card.h"

#include "tokmod/mechanisms/padding/oaep.h"
#include "tokmod/mechanisms/padding/pss.h"
#include "tokmod/mechanisms/soft_random.h"

namespace zorv::tokmod {
namespace {

// Dereferences `parameters.hash`, so the caller must know it is set; RSAPSSPrvHardSign makes sure
// with Fits. Fails when the encoding has no salt size or the random source returns fewer bytes
// than asked.
bool EncodeWithFreshSalt(MutableByteView block, const PssParameters& parameters, size_t modulusBits,
                         ByteView digest) {
  const PssEncoding encoding{*parameters.hash, modulusBits, parameters.saltLength};
  const std::optional<size_t> saltSize = PssSaltSize(encoding);
  if (!saltSize) return false;
  Bytes salt(*saltSize);
  if (SoftRandomBytes(salt) != salt.size()) return false;
  PssEncode(block, encoding, digest, salt);
  return true;
}

}  // namespace

CK_RV RSAPKCSPrvHardDecrypt::OnExecute(ByteView in, OutputBuffer out) {
  const size_t size = GetBlockSize();
  if (!out.HasLength()) return CKR_ARGUMENTS_BAD;
  if (in.empty() || in.size() % size != 0) return CKR_DATA_LEN_RANGE;
  // Answered before the card is used: two blocks of 256 bytes report 512, though the joined
  // messages are shorter.
  if (out.IsQuery()) return out.Put(in);  // Only reports the length.

  SecureBytes block(size);
  SecureBytes message;
  for (size_t at = 0; at < in.size(); at += size) {
    RETURN_IF_FAILED(PrivateOp(in.subspan(at, size), block, CKR_GENERAL_ERROR));
    ByteView part;
    RETURN_IF_FAILED(Pkcs1Type2Unpad(block, part));
    // `part` is a view, so it is copied out before the next round overwrites `block`.
    Append(message, part);
  }
  // Written only after the last block, so a failure halfway leaves the caller's buffer without a
  // partial message.
  return out.Put(message);
}

CK_RV RSAOAEPPrvHardDecrypt::OnExecute(ByteView in, OutputBuffer out) {
  if (in.size() != GetBlockSize()) return CKR_DATA_LEN_RANGE;
  return out.PutAtMost(in.size(), [&](SecureBytes& message) {
    if (!parameters_.hash) return CKR_GENERAL_ERROR;
    SecureBytes block(in.size());
    RETURN_IF_FAILED(PrivateOp(in, block));
    ByteView decoded;
    if (!OaepDecode(block, *parameters_.hash, parameters_.label, decoded)) return CKR_GENERAL_ERROR;
    // `decoded` does not own its bytes and `block` ends with this lambda, hence the copy.
    message = ToSecureBytes(decoded);
    return CKR_OK;
  });
}

CK_RV RSAPSSPrvHardSign::OnExecute(ByteView digest, OutputBuffer out) {
  if (!parameters_.Fits(digest)) return CKR_ARGUMENTS_BAD;
  return out.Fill(GetBlockSize(), [&](MutableByteView signature) {
    Bytes block(signature.size());
    if (!EncodeWithFreshSalt(block, parameters_, ModulusBits(), digest)) return CKR_DATA_INVALID;
    return PrivateOp(block, signature);
  });
}

CK_RV RSAHashPrvHardSign::Start(const CK_MECHANISM& mechanism) {
  const CK_MECHANISM_TYPE type = mechanism.mechanism;
  // The block must be longer than the 64-byte digest, so a 512-bit key is refused at Init and not
  // at the signature.
  if (type == CKM_SHA512_RSA_PKCS && GetBlockSize() <= kSha512.size) return CKR_ARGUMENTS_BAD;
  if (padding_ == RsaPadding::kPss) RETURN_IF_FAILED(pss_.Read(mechanism, hash_.algorithm()));
  // Set afresh on each Start. Only these two PKCS#1 mechanisms can turn it on, so PSS is padded in
  // software.
  cardHashes_ =
      (type == CKM_SHA1_RSA_PKCS || type == CKM_SHA256_RSA_PKCS) && token_.HasMechanism(type);
  message_.Clear();
  return RsaHashSign::Start(mechanism);
}

CK_RV RSAHashPrvHardSign::OnUpdate(ByteView in, OutputBuffer out) {
  if (!cardHashes_) return RsaHashSign::OnUpdate(in, out);
  message_.Add(in);
  return CKR_OK;
}

CK_RV RSAHashPrvHardSign::Sign(ByteView last, MutableByteView signature) {
  if (cardHashes_) return HashOnCardAndSign(last, signature);
  if (padding_ == RsaPadding::kPkcs1) return RsaHashSign::Sign(last, signature);
  Bytes block(signature.size());
  // FinishDigest adds `last` to the hash before closing it, so this runs once per message.
  if (!EncodeWithFreshSalt(block, pss_, ModulusBits(), FinishDigest(last))) {
    return CKR_GENERAL_ERROR;
  }
  return PrivateOp(block, signature);
}

CK_RV RSAHashPrvHardSign::HashOnCardAndSign(ByteView last, MutableByteView signature) {
  FileId id = 0;
  RETURN_IF_FAILED(GetKeyFileId(*key_, id));
  return message_.Finish(last, signature, [&](ByteView message, SecureBytes& answer) {
    return token_.RsaSign(id, Mechanism(), message, answer);
  });
}

}  // namespace zorv::tokmod
