/*
 * Verifies RSA signatures with the public key in software. OpenSignature checks the length and
 * turns the signature back into its padded block, which is then compared, unpadded or checked as
 * PSS. The hashing class first reduces the message to a digest and then joins the same two checks,
 * VerifyPkcs1 and VerifyPss.
 */
#include "tokmod/mechanisms/rsa/rsa_verify.h"

#include "tokmod/mechanisms/padding/pkcs1.h"
#include "tokmod/mechanisms/padding/pss.h"
#include "tokmod/mechanisms/padding/x931.h"

namespace zorv::tokmod {

// Compares whole blocks instead of parsing one, which leaves a forger no slack (RFC 8017, 8.2.2).
CK_RV RSAPubVerifySoft::VerifyPkcs1(ByteView data, ByteView signature) {
  SecureBytes block;
  RETURN_IF_FAILED(OpenSignature(signature, block, CKR_GENERAL_ERROR));
  Bytes expected(block.size());
  // Data too long to pad gives the same code as a block that differs.
  const bool valid = Pkcs1Type1Pad(expected, data) == CKR_OK && Equal(block, expected);
  return valid ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV RSAPubVerifySoft::VerifyPss(const PssParameters& parameters, ByteView digest,
                                  ByteView signature) {
  SecureBytes block;
  RETURN_IF_FAILED(OpenSignature(signature, block, CKR_SIGNATURE_INVALID));
  // The hash must not be null here; RSAPSSPubSoftVerify rules that out with Fits.
  const PssEncoding encoding{*parameters.hash, ModulusBits(), parameters.saltLength};
  return PssVerify(block, encoding, digest) ? CKR_OK : CKR_SIGNATURE_INVALID;
}

CK_RV RSAPKCSPubSoftVerify::OnVerify(ByteView data, ByteView signature) {
  return VerifyPkcs1(data, signature);
}

CK_RV RSAX509PubSoftVerify::OnVerify(ByteView data, ByteView signature) {
  SecureBytes block;
  RETURN_IF_FAILED(OpenSignature(signature, block, CKR_SIGNATURE_INVALID));
  // Both sides are stripped, so data 00 05 matches a block that ends in 05 after zeros. Lengths
  // are compared after this.
  const ByteView expected = StripLeadingZeros(data);
  const ByteView recovered = StripLeadingZeros(block);
  if (recovered.size() != expected.size()) return CKR_DATA_LEN_RANGE;
  return Equal(recovered, expected) ? CKR_OK : CKR_SIGNATURE_INVALID;
}

CK_RV RSAX931PubSoftVerify::OnVerify(ByteView data, ByteView signature) {
  // Checked before the public operation, so data that could not have been signed is refused by its
  // length alone.
  if (data.empty() || data.size() > GetBlockSize() - kX931Overhead) return CKR_DATA_LEN_RANGE;
  SecureBytes block;
  RETURN_IF_FAILED(OpenSignature(signature, block, CKR_SIGNATURE_INVALID));
  ByteView recovered;
  RETURN_IF_FAILED(X931Unpad(block, recovered));
  return Equal(recovered, data) ? CKR_OK : CKR_SIGNATURE_INVALID;
}

CK_RV RSAX931Sha1PubSoftVerify::OnVerify(ByteView data, ByteView signature) {
  if (data.empty()) return CKR_ARGUMENTS_BAD;
  return RSAX931PubSoftVerify::OnVerify(X931Sha1Data(data), signature);
}

CK_RV RSAPSSPubSoftVerify::OnVerify(ByteView digest, ByteView signature) {
  if (!parameters_.Fits(digest)) return CKR_ARGUMENTS_BAD;
  return VerifyPss(parameters_, digest, signature);
}

CK_RV RSAPKCSPubSoftVerifyRecover::OnExecute(ByteView signature, OutputBuffer out) {
  SecureBytes block;
  RETURN_IF_FAILED(OpenSignature(signature, block, CKR_GENERAL_ERROR));
  ByteView data;
  // Hands back what the block holds; there is no data to compare it with.
  return Pkcs1RecoveryUnpad(block, data) ? out.Put(data) : CKR_GENERAL_ERROR;
}

CK_RV RSAPubHashVerifySoft::Start(const CK_MECHANISM& mechanism) {
  // Drops what an earlier message left in the hash.
  hash_.Restart();
  return padding_ == RsaPadding::kPss ? pss_.Read(mechanism, hash_.algorithm()) : CKR_OK;
}

CK_RV RSAPubHashVerifySoft::OnUpdate(ByteView in, OutputBuffer) {
  hash_.Update(in);
  return CKR_OK;
}

CK_RV RSAPubHashVerifySoft::OnVerify(ByteView data, ByteView signature) {
  // Refuses a bad length before the hash is finished. OpenSignature would find it too, but only
  // after the digest was made.
  if (signature.size() != GetBlockSize()) return CKR_SIGNATURE_LEN_RANGE;
  // `data` is the whole message in a one-part call and empty when OnVerifyFinal calls.
  hash_.Update(data);
  const SecureBytes digest = hash_.Finish();
  return padding_ == RsaPadding::kPss
             ? VerifyPss(pss_, digest, signature)
             : VerifyPkcs1(DigestInfo(hash_.algorithm(), digest), signature);
}

}  // namespace zorv::tokmod
