#include "tokmod/mechanisms/keys/generate_rsa_pair.h"

#include "tokmod/mechanisms/keys/card_key_files.h"
#include "tokmod/mechanisms/rsa/rsa_card_key.h"
#include "tokmod/mechanisms/rsa/rsa_context.h"
#include "tokmod/mechanisms/soft_random.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxModulusBits = 8192;
constexpr int kPublicExponent = 65537;

CK_RV GetModulusBits(const IObj& publicKey, CK_ULONG& bits) {
  if (GetAttributeULong(publicKey, CKA_MODULUS_BITS, bits) != CKR_OK) {
    return CKR_TEMPLATE_INCONSISTENT;
  }
  return bits <= kMaxModulusBits ? CKR_OK : CKR_KEY_SIZE_RANGE;
}

}  // namespace

CK_RV GenerateKeyPairRSASoft::OnExecute(ByteView, OutputBuffer) {
  int tokenKeys = 0;
  RETURN_IF_FAILED(CountTokenKeys(tokenKeys));
  if (tokenKeys != 0) return CKR_TEMPLATE_INCONSISTENT;
  CK_ULONG bits = 0;
  RETURN_IF_FAILED(GetModulusBits(*publicKey_, bits));

  RsaContext key;
  if (mbedtls_rsa_gen_key(key.Get(), SoftRandomForMbedtls, nullptr, bits, kPublicExponent) != 0) {
    return CKR_GENERAL_ERROR;
  }
  SetOnBoth(CKA_MODULUS, MpiBytes(key->N));
  SetOnBoth(CKA_PUBLIC_EXPONENT, MpiBytes(key->E));
  for (const auto& [attribute, number] : kRsaPrivateComponents) {
    privateKey_->SetAttribute(attribute, MpiBytes(key.Get()->*number));
  }
  return CKR_OK;
}

CK_RV GenerateKeyPairRSAHard::OnExecute(ByteView, OutputBuffer) {
  int tokenKeys = 0;
  RETURN_IF_FAILED(CountTokenKeys(tokenKeys));
  if (tokenKeys == 0) return CKR_TEMPLATE_INCONSISTENT;
  CK_ULONG bits = 0;
  RETURN_IF_FAILED(GetModulusBits(*publicKey_, bits));
  const size_t size = (bits + 7) / 8;
  if (!IsCardModulusSize(size)) return CKR_KEY_SIZE_RANGE;

  CardKeyFiles files(token_, publicKey_.get(), privateKey_.get());
  RETURN_IF_FAILED(files.CreateForRsa(bits));
  RETURN_IF_FAILED(
      CardResult(token_.GenerateRsaKeyPair(files.PublicId(), files.PrivateId(), bits)));
  Bytes modulus, exponent;
  RETURN_IF_FAILED(CardResult(token_.ReadRsaPublicKey(files.PublicId(), modulus, exponent)));
  if (modulus.size() != size || exponent.empty()) return CKR_DEVICE_ERROR;

  SetOnBoth(CKA_MODULUS, modulus);
  SetOnBoth(CKA_PUBLIC_EXPONENT, exponent);
  files.Commit();
  return CKR_OK;
}

}  // namespace zorv::tokmod
