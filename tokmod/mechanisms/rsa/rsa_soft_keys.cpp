/*
 * Loads RSA keys into an mbed TLS context and runs the raw public and private operations on it.
 * LoadKey must succeed first: it empties the context, takes the modulus and then the other
 * numbers, and the operations read them from there. Padding is left to the callers.
 */
#include "tokmod/mechanisms/rsa/rsa_soft_keys.h"

#include "tokmod/mechanisms/key_attributes.h"
#include "tokmod/mechanisms/soft_random.h"

namespace zorv::tokmod {
namespace {

// e = d^-1 mod lcm(p - 1, q - 1)
bool DerivePublicExponent(mbedtls_rsa_context& key) {
  // With p = 11, q = 3 and d = 7: the gcd of 10 and 2 is 2, the product 20, the lcm 10, and e = 3,
  // as 3 * 7 = 21 = 1 mod 10.
  Mpi p1, q1, gcd, product, lcm;
  return mbedtls_mpi_sub_int(p1.Get(), &key.P, 1) == 0 &&
         mbedtls_mpi_sub_int(q1.Get(), &key.Q, 1) == 0 &&
         mbedtls_mpi_gcd(gcd.Get(), p1.Get(), q1.Get()) == 0 &&
         mbedtls_mpi_mul_mpi(product.Get(), p1.Get(), q1.Get()) == 0 &&
         mbedtls_mpi_div_mpi(lcm.Get(), nullptr, product.Get(), gcd.Get()) == 0 &&
         mbedtls_mpi_inv_mod(&key.E, &key.D, lcm.Get()) == 0;
}

}  // namespace

CK_RV AlgRSASoft::LoadModulus(const IObj& key) {
  // Comes first, so that no number of an earlier key stays beside the new modulus.
  context_.Reset();
  RETURN_IF_FAILED(Load(key, kRsaModulus));
  // mbed TLS takes the length of its input and output from `len`, and loading N alone does not set
  // it.
  context_->len = mbedtls_mpi_size(&context_->N);
  return SetModulus(MpiBytes(context_->N));
}

CK_RV AlgRSASoft::Load(const IObj& key, const RsaComponent& component) {
  SecureBytes value;
  RETURN_IF_FAILED(GetKeyComponent(key, component.attribute, value));
  mbedtls_mpi& number = context_.Get()->*component.number;
  return ReadMpi(number, StripLeadingZeros(value)) ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV AlgRSASoft::CheckRange(ByteView number, CK_RV refusal) const {
  Mpi value;
  if (!ReadMpi(*value.Get(), number)) return CKR_GENERAL_ERROR;
  // The modulus itself is refused too, as the largest number allowed is n - 1.
  return mbedtls_mpi_cmp_mpi(value.Get(), &context_->N) < 0 ? CKR_OK : refusal;
}

CK_RV AlgRSAPubSoft::LoadKey(const ObjPtr& key) {
  RETURN_IF_FAILED(RequireKey(key, CKO_PUBLIC_KEY, CKK_RSA, CKR_GENERAL_ERROR));
  RETURN_IF_FAILED(LoadModulus(*key));
  return Load(*key, kRsaPublicExponent);
}

CK_RV AlgRSAPubSoft::PublicOp(ByteView block, MutableByteView out) {
  RETURN_IF_FAILED(CheckRange(block, CKR_DATA_INVALID));
  // Reads and writes `len` bytes whatever the views' sizes, so both must be a whole block.
  // OpenSignature sees to that for signatures.
  const int result = mbedtls_rsa_public(context_.Get(), block.data(), out.data());
  return result == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV AlgRSAPubSoft::OpenSignature(ByteView signature, SecureBytes& block, CK_RV refusal) {
  if (signature.size() != GetBlockSize()) return CKR_SIGNATURE_LEN_RANGE;
  block.resize(GetBlockSize());
  // Folds a number out of range and a failed operation into one code; only a wrong length is told
  // apart.
  return PublicOp(signature, block) == CKR_OK ? CKR_OK : refusal;
}

CK_RV RSAPrvSoft::LoadKey(const ObjPtr& key) {
  RETURN_IF_FAILED(RequirePrivateKey(key, CKK_RSA, /*onToken=*/false));
  RETURN_IF_FAILED(LoadModulus(*key));
  for (const RsaComponent& component : kRsaPrivateComponents) {
    RETURN_IF_FAILED(Load(*key, component));
  }
  // A private key need not carry the public exponent, but mbed TLS blinds and checks with it.
  if (Load(*key, kRsaPublicExponent) == CKR_OK) return CKR_OK;
  // Needs P, Q and D, so it comes after the loop above.
  return DerivePublicExponent(*context_.Get()) ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV RSAPrvSoft::PrivateOp(ByteView block, MutableByteView out) {
  // mbed TLS itself refuses a block not below the modulus, which ends as CKR_GENERAL_ERROR. A
  // scheme that wants another code calls CheckRange first.
  const int result =
      mbedtls_rsa_private(context_.Get(), SoftRandomForMbedtls, nullptr, block.data(), out.data());
  return result == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

}  // namespace zorv::tokmod
