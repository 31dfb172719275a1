#include "tokmod/mechanisms/keys/import_key.h"

#include "tokmod/core/objects/ec_params.h"
#include "tokmod/mechanisms/key_attributes.h"
#include "tokmod/mechanisms/keys/card_key_files.h"
#include "tokmod/mechanisms/rsa/rsa_card_key.h"

namespace zorv::tokmod {
namespace {

// A big-endian number without its leading zeros, which must leave something.
CK_RV GetNumber(const IObj& key, CK_ATTRIBUTE_TYPE type, SecureBytes& number) {
  if (!key.HasAttribute(type)) return kNotFound;
  number = ToSecureBytes(StripLeadingZeros(key.Value(type)));
  return number.empty() ? CKR_ARGUMENTS_BAD : CKR_OK;
}

bool NamesAnotherCurve(const IObj& key) {
  const ByteView params = key.Value(CKA_EC_PARAMS);
  return !params.empty() && CurveBits(params) != kCardCurveBits;
}

}  // namespace

CK_RV ImportKeyHard::OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) {
  if (!key) return CKR_ARGUMENTS_BAD;
  if (mechanism.mechanism != CKM_IMPORT_KEY) return CKR_MECHANISM_INVALID;
  RETURN_IF_FAILED(RequireBool(*key, CKA_TOKEN, true, kNotSupported));
  key_ = key;
  return IsKey(*key) ? CKR_OK : kNotSupported;
}

CK_RV ImportKeyHard::OnExecute(ByteView, OutputBuffer) {
  const CK_OBJECT_CLASS keyClass = ClassOf(*key_);
  switch (KeyTypeOf(*key_)) {
    case CKK_RSA:
      return keyClass == CKO_PUBLIC_KEY ? ImportRsaPublicKey() : ImportRsaPrivateKey();
    case CKK_EC:
      if (NamesAnotherCurve(*key_)) return CKR_ARGUMENTS_BAD;
      return keyClass == CKO_PUBLIC_KEY ? ImportEcPublicKey() : ImportEcPrivateKey();
    case CKK_DES:
    case CKK_DES3:
    case CKK_AES:
      return ImportSecretKey();
    default:
      return CKR_OK;
  }
}

CK_RV ImportKeyHard::ImportRsaPublicKey() {
  SecureBytes modulus, exponent;
  RETURN_IF_FAILED(GetNumber(*key_, CKA_MODULUS, modulus));
  RETURN_IF_FAILED(GetNumber(*key_, CKA_PUBLIC_EXPONENT, exponent));

  CardKeyFiles files(token_, key_.get(), nullptr);
  RETURN_IF_FAILED(files.CreateForRsa(8 * modulus.size()));
  RETURN_IF_FAILED(CardResult(token_.ImportRsaPublicKey(files.PublicId(), modulus, exponent)));
  key_->SetAttribute(CKA_MODULUS, modulus);
  key_->SetAttributeULong(CKA_MODULUS_BITS, 8 * modulus.size());
  files.Commit();
  return CKR_OK;
}

CK_RV ImportKeyHard::ImportRsaPrivateKey() {
  SecureBytes modulus, exponent;
  RETURN_IF_FAILED(GetNumber(*key_, CKA_MODULUS, modulus));
  RETURN_IF_FAILED(GetNumber(*key_, CKA_PRIVATE_EXPONENT, exponent));
  if (!IsCardModulusSize(modulus.size())) return CKR_KEY_SIZE_RANGE;
  if (exponent.size() > modulus.size()) return CKR_ARGUMENTS_BAD;
  exponent = PadLeft<SecureBytes>(exponent, modulus.size());

  CardKeyFiles files(token_, nullptr, key_.get());
  RETURN_IF_FAILED(files.CreateForRsa(8 * modulus.size()));
  RETURN_IF_FAILED(CardResult(token_.ImportRsaPrivateKey(files.PrivateId(), modulus, exponent)));
  key_->SetAttribute(CKA_MODULUS, modulus);
  key_->SetAttribute(CKA_PRIVATE_EXPONENT, exponent);
  files.Commit();
  return CKR_OK;
}

CK_RV ImportKeyHard::ImportEcPublicKey() {
  SecureBytes point;
  RETURN_IF_FAILED(GetKeyComponent(*key_, CKA_EC_POINT, point));

  CardKeyFiles files(token_, key_.get(), nullptr);
  RETURN_IF_FAILED(files.CreateForEc());
  RETURN_IF_FAILED(CardResult(token_.ImportEccPublicKey(files.PublicId(), point)));
  files.Commit();
  return CKR_OK;
}

CK_RV ImportKeyHard::ImportEcPrivateKey() {
  SecureBytes value;
  RETURN_IF_FAILED(GetNumber(*key_, CKA_VALUE, value));
  value = PadLeft<SecureBytes>(value, kCardCoordinateSize);

  CardKeyFiles files(token_, nullptr, key_.get());
  RETURN_IF_FAILED(files.CreateForEc());
  RETURN_IF_FAILED(CardResult(token_.ImportEccPrivateKey(files.PrivateId(), value)));
  files.Commit();
  return CKR_OK;
}

CK_RV ImportKeyHard::ImportSecretKey() {
  const ByteView value = key_->Value(CKA_VALUE);
  return value.empty() ? CKR_OK : WriteToKeySlot(token_, *key_, value);
}

}  // namespace zorv::tokmod
