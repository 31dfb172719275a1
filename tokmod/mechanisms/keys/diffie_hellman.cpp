#include "tokmod/mechanisms/keys/diffie_hellman.h"

#include <mbedtls/dhm.h>

#include "tokmod/mechanisms/key_attributes.h"
#include "tokmod/mechanisms/key_lengths.h"
#include "tokmod/mechanisms/mbedtls_context.h"
#include "tokmod/mechanisms/soft_random.h"

namespace zorv::tokmod {
namespace {

using DhContext = MbedtlsContext<mbedtls_dhm_context, mbedtls_dhm_init, mbedtls_dhm_free>;

constexpr size_t kMaxPrimeSize = 1024;

constexpr struct {
  CK_KEY_TYPE keyType;
  KeyLengths lengths;
  size_t defaultLength;
} kDerivableKeys[] = {
    {CKK_RC2, {5, 128}, 5},   {CKK_RC4, {5, 128}, 5},        {CKK_DES, kDesKeyLengths, 8},
    {CKK_DES3, {24, 24}, 24}, {CKK_AES, kAesKeyLengths, 16},
};

bool LoadDomain(DhContext& context, ByteView prime, ByteView base) {
  if (!ReadMpi(context->P, prime) || !ReadMpi(context->G, base)) return false;
  context->len = mbedtls_mpi_size(&context->P);
  return context->len != 0 && context->len <= kMaxPrimeSize;
}

CK_RV GetDerivedLength(const IObj& newKey, size_t& length) {
  for (const auto& [keyType, lengths, defaultLength] : kDerivableKeys) {
    if (keyType != KeyTypeOf(newKey)) continue;
    length = RequestedLength(newKey, defaultLength);
    return lengths.Contains(length) ? CKR_OK : CKR_KEY_SIZE_RANGE;
  }
  return CKR_GENERAL_ERROR;
}

}  // namespace

CK_RV GenerateKeyPairDHSoft::OnExecute(ByteView, OutputBuffer) {
  const Bytes prime = ToBytes(publicKey_->Value(CKA_PRIME));
  const Bytes base = ToBytes(publicKey_->Value(CKA_BASE));
  if (prime.empty() || base.empty()) return CKR_TEMPLATE_INCONSISTENT;
  const std::optional<CK_ULONG> valueBits = privateKey_->ULong(CKA_VALUE_BITS);
  DhContext context;
  if (!valueBits || *valueBits == 1 || !LoadDomain(context, prime, base)) return CKR_GENERAL_ERROR;

  // The private value has CKA_VALUE_BITS - 1 bytes, not bits, as far as the prime allows.
  const size_t valueSize = *valueBits == 0 ? context->len : *valueBits - 1;
  Bytes publicValue(context->len);
  if (mbedtls_dhm_make_public(context.Get(), std::min(valueSize, context->len), publicValue.data(),
                              publicValue.size(), SoftRandomForMbedtls, nullptr) != 0) {
    return CKR_GENERAL_ERROR;
  }
  privateKey_->SetAttribute(CKA_PRIME, prime);
  privateKey_->SetAttribute(CKA_BASE, base);
  publicKey_->SetAttribute(CKA_VALUE, publicValue);
  privateKey_->SetAttribute(CKA_VALUE, MpiBytes(context->X));
  return CKR_OK;
}

CK_RV DeriveKeyDHPKCS::OnInit(const CK_MECHANISM& mechanism, const ObjPtr& baseKey,
                              const ObjPtr& newKey) {
  if (!baseKey || !newKey) return CKR_ARGUMENTS_BAD;
  if (mechanism.mechanism != CKM_DH_PKCS_DERIVE || !mechanism.pParameter) {
    return CKR_MECHANISM_INVALID;
  }
  // An empty CKA_DERIVE counts as true.
  if (!baseKey->HasAttribute(CKA_DERIVE) || !baseKey->Value(CKA_DERIVE).empty()) {
    RETURN_IF_FAILED(RequireBool(*baseKey, CKA_DERIVE, true, CKR_GENERAL_ERROR));
  }
  RETURN_IF_FAILED(RequireKey(baseKey, CKO_PRIVATE_KEY, CKK_DH, CKR_GENERAL_ERROR));
  RETURN_IF_FAILED(RequireClass(newKey, CKO_SECRET_KEY, CKR_GENERAL_ERROR));
  baseKey_ = baseKey;
  newKey_ = newKey;
  peerValue_ = ToBytes(AsBytes(mechanism.pParameter, mechanism.ulParameterLen));
  return CKR_OK;
}

CK_RV DeriveKeyDHPKCS::OnExecute(ByteView, OutputBuffer) {
  SecureBytes secret;
  RETURN_IF_FAILED(Agree(secret));
  size_t length = 0;
  RETURN_IF_FAILED(GetDerivedLength(*newKey_, length));

  // A longer secret loses its front, and a shorter one gets zeros at its end.
  SecureBytes value = ToSecureBytes(ByteView(secret).last(std::min(length, secret.size())));
  value.resize(length);
  newKey_->SetAttribute(CKA_VALUE, value);
  newKey_->SetAttributeBool(CKA_LOCAL, false);
  InheritProtection();
  return CKR_OK;
}

// The shared secret, without leading zeros.
CK_RV DeriveKeyDHPKCS::Agree(SecureBytes& secret) const {
  SecureBytes prime, base, privateValue;
  RETURN_IF_FAILED(GetKeyComponent(*baseKey_, CKA_PRIME, prime));
  RETURN_IF_FAILED(GetKeyComponent(*baseKey_, CKA_BASE, base));
  RETURN_IF_FAILED(GetKeyComponent(*baseKey_, CKA_VALUE, privateValue));
  DhContext context;
  if (!LoadDomain(context, prime, base) || StripLeadingZeros(privateValue).empty() ||
      !ReadMpi(context->X, privateValue)) {
    return CKR_GENERAL_ERROR;
  }
  if (mbedtls_dhm_read_public(context.Get(), peerValue_.data(), peerValue_.size()) != 0) {
    return CKR_MECHANISM_PARAM_INVALID;
  }

  secret.resize(context->len);
  size_t size = 0;
  const int result = mbedtls_dhm_calc_secret(context.Get(), secret.data(), secret.size(), &size,
                                             SoftRandomForMbedtls, nullptr);
  // This is its answer to a peer value outside 2..p-2.
  if (result == MBEDTLS_ERR_DHM_BAD_INPUT_DATA) return CKR_MECHANISM_PARAM_INVALID;
  if (result != 0 || size == 0) return CKR_GENERAL_ERROR;
  secret.resize(size);
  return CKR_OK;
}

void DeriveKeyDHPKCS::InheritProtection() {
  if (const std::optional<bool> always = baseKey_->Bool(CKA_ALWAYS_SENSITIVE)) {
    newKey_->SetAttributeBool(CKA_ALWAYS_SENSITIVE, *always && newKey_->IsTrue(CKA_SENSITIVE));
  }
  if (const std::optional<bool> never = baseKey_->Bool(CKA_NEVER_EXTRACTABLE)) {
    newKey_->SetAttributeBool(CKA_NEVER_EXTRACTABLE, *never && !newKey_->IsTrue(CKA_EXTRACTABLE));
  }
}

}  // namespace zorv::tokmod
