/*
 * Checks the OAEP and PSS parameters of a mechanism and copies what the padding needs; a parameter
 * of the wrong size gives CKR_MECHANISM_INVALID. The two readers that take the hash from the
 * parameter do not refuse one that FindMgf1Hash does not know: they store null, which the user of
 * the parameters must test.
 */
#include "tokmod/mechanisms/rsa/rsa_parameters.h"

#include "tokmod/mechanisms/mechanism_parameter.h"
#include "tokmod/mechanisms/padding/mgf1.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxLabelSize = 512;

}  // namespace

CK_RV OaepParameters::Read(const CK_MECHANISM& mechanism) {
  const auto given = ParameterAs<CK_RSA_PKCS_OAEP_PARAMS>(mechanism);
  // A null label pointer is accepted when the length is 0.
  if (!given || given->source != CKZ_DATA_SPECIFIED || given->ulSourceDataLen > kMaxLabelSize ||
      (!given->pSourceData && given->ulSourceDataLen != 0)) {
    return CKR_MECHANISM_INVALID;
  }
  hash = FindMgf1Hash(given->hashAlg);
  mgf = given->mgf;
  // Copied, because the caller's memory need not last beyond init.
  label = ToBytes(AsBytes(given->pSourceData, given->ulSourceDataLen));
  return CKR_OK;
}

CK_RV PssParameters::Read(const CK_MECHANISM& mechanism) {
  const auto given = ParameterAs<CK_RSA_PKCS_PSS_PARAMS>(mechanism);
  if (!given || given->mgf != CKG_MGF1_SHA1) return CKR_MECHANISM_INVALID;
  *this = {FindMgf1Hash(given->hashAlg), given->sLen};
  return CKR_OK;
}

CK_RV PssParameters::Read(const CK_MECHANISM& mechanism, const HashAlgorithm& ownHash) {
  const auto given = ParameterAs<CK_RSA_PKCS_PSS_PARAMS>(mechanism);
  // The caller fixes the hash here, so the parameter must name the same one, and the stored
  // pointer is not null.
  if (!given || given->hashAlg != ownHash.mechanism) return CKR_MECHANISM_INVALID;
  if (ownHash.mechanism == CKM_SHA_1 && given->mgf != CKG_MGF1_SHA1) return CKR_MECHANISM_INVALID;
  *this = {&ownHash, given->sLen};
  return CKR_OK;
}

}  // namespace zorv::tokmod
