/*
 * Signs and verifies ECDSA in software with keys read from object attributes. OnInit has the
 * subclass's LoadKey choose the curve and fill one half of key_, which the later calls
 * dereference, so they need a successful OnInit. The SHA-1 classes hash their data and then share
 * SignDigest and VerifyDigest with the plain ones.
 */
#include "tokmod/mechanisms/ecdsa/ecdsa_soft.h"

#include "tokmod/core/objects/ec_params.h"
#include "tokmod/mechanisms/key_attributes.h"

namespace zorv::tokmod {

CK_RV NewKeyOnCurveOf(const IObj& object, std::optional<EcKey>& key) {
  Bytes params;
  RETURN_IF_FAILED(GetAttributeBytes(object, CKA_EC_PARAMS, params));
  // Without the reset, unknown parameters would leave a former key in place and report success.
  key.reset();
  if (Equal(params, kP256Params)) key = EcKeyNew(kEcCurveP256);
  if (Equal(params, kP192Params)) key = EcKeyNew(kEcCurveP192);
  return key ? CKR_OK : CKR_ARGUMENTS_BAD;
}

CK_RV AlgECCSoft::OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) {
  // The key is checked first, so its error wins when the mechanism is wrong too.
  RETURN_IF_FAILED(LoadKey(key));
  return mechanism.mechanism == mechanism_ ? CKR_OK : CKR_MECHANISM_INVALID;
}

CK_RV ECCPrvSoft::LoadKey(const ObjPtr& key) {
  RETURN_IF_FAILED(RequirePrivateKey(key, CKK_EC, /*onToken=*/false));
  RETURN_IF_FAILED(NewKeyOnCurveOf(*key, key_));
  return EcKeySetPrivate(*key_, key->Value(CKA_VALUE)) ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV ECCPrvSoft::SignDigest(ByteView digest, MutableByteView signature) const {
  const std::optional<Bytes> made = EcdsaSignRS(digest, *key_);
  if (!made) return CKR_GENERAL_ERROR;
  // The target must have room for two numbers of the order's length: 64 bytes on P-256, 48 on
  // P-192.
  std::ranges::copy(*made, signature.begin());
  return CKR_OK;
}

CK_RV AlgECCPubSoft::LoadKey(const ObjPtr& key) {
  RETURN_IF_FAILED(RequireKey(key, CKO_PUBLIC_KEY, CKK_EC, CKR_ARGUMENTS_BAD));
  RETURN_IF_FAILED(NewKeyOnCurveOf(*key, key_));
  SecureBytes point;
  RETURN_IF_FAILED(GetKeyComponent(*key, CKA_EC_POINT, point));
  return EcKeySetPublic(*key_, point) ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV AlgECCPubSoft::VerifyDigest(ByteView digest, ByteView signature) const {
  // EcdsaVerifyRS also refuses a wrong length, but with a plain false; checking here gives the
  // caller the more precise code.
  if (signature.size() != 2 * GetBlockSize()) return CKR_SIGNATURE_LEN_RANGE;
  return EcdsaVerifyRS(digest, signature, *key_) ? CKR_OK : CKR_SIGNATURE_INVALID;
}

CK_RV ECCECDSAPrvSoftSign::OnExecute(ByteView digest, OutputBuffer out) {
  if (digest.size() != kSha1.size) return CKR_DATA_LEN_RANGE;
  return out.Fill(SignatureSize(), [&](MutableByteView to) { return SignDigest(digest, to); });
}

CK_RV ECCECDSASHA1PrvSoftSign::OnExecute(ByteView in, OutputBuffer out) {
  // The digest is finished inside the lambda, so the hash is used up only if Fill runs it.
  return out.Fill(SignatureSize(),
                  [&](MutableByteView to) { return SignDigest(FinishDigest(in), to); });
}

CK_RV ECCECDSAPubSoftVerify::OnVerify(ByteView digest, ByteView signature) {
  // Unlike signing, this takes other digest lengths: on P-192, a 32-byte digest counts with its
  // first 24 bytes.
  return VerifyDigest(digest, signature);
}

CK_RV ECCECDSASHA1PubSoftVerify::OnVerify(ByteView data, ByteView signature) {
  return VerifyDigest(FinishDigest(data), signature);
}

}  // namespace zorv::tokmod
