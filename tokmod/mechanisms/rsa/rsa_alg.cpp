/*
 * Holds the init sequence of the RSA mechanisms: the key is loaded first, so its error comes
 * before that of a wrong mechanism.
 */
#include "tokmod/mechanisms/rsa/rsa_alg.h"

#include <bit>

namespace zorv::tokmod {
namespace {

constexpr size_t kMinModulusSize = 16;

}  // namespace

CK_RV AlgRSA::OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) {
  RETURN_IF_FAILED(LoadKey(key));
  return mechanism.mechanism == served_.mechanism ? Start(mechanism) : served_.refusal;
}

CK_RV AlgRSA::SetModulus(ByteView modulus) {
  const ByteView significant = StripLeadingZeros(modulus);
  if (significant.size() < kMinModulusSize) return CKR_KEY_SIZE_RANGE;
  modulusSize_ = modulus.size();
  // Leading zeros count in the size but not here: 00 before 256 bytes that start with 80 gives 257
  // bytes and 2048 bits.
  modulusBits_ = 8 * significant.size() - std::countl_zero(significant.front());
  return CKR_OK;
}

}  // namespace zorv::tokmod
