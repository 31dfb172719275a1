#include "tokmod/mechanisms/alg_factory.h"

#include "tokmod/core/card/token.h"
#include "tokmod/mechanisms/alg_key_management.h"
#include "tokmod/mechanisms/soft_alg_table.h"

namespace zorv::tokmod {
namespace {

CK_RV IsTokenObject(const ObjPtr& object, bool& onToken) {
  onToken = false;
  return object ? GetAttributeBool(*object, CKA_TOKEN, onToken) : CKR_OK;
}

}  // namespace

CK_RV AlgFactory::GetMechanismList(CK_MECHANISM_TYPE* types, CK_ULONG* count) const {
  return token_ ? token_->GetMechanismList(types, count) : CKR_GENERAL_ERROR;
}

CK_RV AlgFactory::GetMechanismInfo(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO& info) const {
  return token_ ? token_->GetMechanismInfo(type, info) : CKR_GENERAL_ERROR;
}

CK_RV AlgFactory::CreateEncrypt(const CK_MECHANISM& mechanism, const ObjPtr& key,
                                MultiPartPtr& out) const {
  return CreateForKey(ALG_OP_ENCRYPT, mechanism, key, out);
}

CK_RV AlgFactory::CreateDecrypt(const CK_MECHANISM& mechanism, const ObjPtr& key,
                                MultiPartPtr& out) const {
  return CreateForKey(ALG_OP_DECRYPT, mechanism, key, out);
}

CK_RV AlgFactory::CreateSign(const CK_MECHANISM& mechanism, const ObjPtr& key,
                             MultiPartPtr& out) const {
  return CreateForKey(ALG_OP_SIGN, mechanism, key, out);
}

CK_RV AlgFactory::CreateVerify(const CK_MECHANISM& mechanism, const ObjPtr& key,
                               MultiPartPtr& out) const {
  return CreateForKey(ALG_OP_VERIFY, mechanism, key, out);
}

CK_RV AlgFactory::CreateSignRecover(const CK_MECHANISM& mechanism, const ObjPtr& key,
                                    MultiPartPtr& out) const {
  return CreateForKey(ALG_OP_SIGN_RECOVER, mechanism, key, out);
}

CK_RV AlgFactory::CreateVerifyRecover(const CK_MECHANISM& mechanism, const ObjPtr& key,
                                      MultiPartPtr& out) const {
  return CreateForKey(ALG_OP_VERIFY_RECOVER, mechanism, key, out);
}

CK_RV AlgFactory::CreateDigest(const CK_MECHANISM& mechanism, MultiPartPtr& out) const {
  return CreateForKey(ALG_OP_DIGEST, mechanism, nullptr, out);
}

CK_RV AlgFactory::CreateGenerateKey(const CK_MECHANISM& mechanism, const ObjPtr& newKey,
                                    AlgPtr& out) const {
  return CreateForObject<AlgGenerateKey>(newKey, out, mechanism, newKey);
}

CK_RV AlgFactory::CreateGenerateKeyPair(const CK_MECHANISM& mechanism, const ObjPtr& publicKey,
                                        const ObjPtr& privateKey, AlgPtr& out) const {
  return CreateForObject<AlgGenerateKeyPair>(privateKey, out, mechanism, publicKey, privateKey);
}

CK_RV AlgFactory::CreateWrap(const CK_MECHANISM& mechanism, const ObjPtr& wrappingKey,
                             const ObjPtr& key, AlgMultiPart& cipher, AlgPtr& out) const {
  return CreateForObject<AlgWrap>(key, out, mechanism, wrappingKey, key, cipher);
}

CK_RV AlgFactory::CreateUnwrap(const CK_MECHANISM& mechanism, const ObjPtr& unwrappingKey,
                               const ObjPtr& newKey, AlgMultiPart& cipher, AlgPtr& out) const {
  return CreateForObject<AlgUnwrap>(newKey, out, mechanism, unwrappingKey, newKey, cipher);
}

CK_RV AlgFactory::CreateDerive(const CK_MECHANISM& mechanism, const ObjPtr& baseKey,
                               const ObjPtr& newKey, AlgPtr& out) const {
  return CreateForObject<AlgDerive>(newKey, out, mechanism, baseKey, newKey);
}

CK_RV AlgFactory::CreateImport(const CK_MECHANISM& mechanism, const ObjPtr& key,
                               AlgPtr& out) const {
  return CreateForObject<AlgImportKey>(key, out, mechanism, key);
}

void AlgFactory::RegisterTokenAlg(CK_MECHANISM_TYPE mechanism, TokenAlgCreator create) {
  tokenAlgs_.Register(mechanism, create, *token_);
}

CK_RV AlgFactory::FindSoftAlg(CK_MECHANISM_TYPE mechanism, AlgOperation operation,
                              AlgPtr& out) const {
  out = SoftAlgs().Create(mechanism, operation);
  return out ? CKR_OK : kNotSupported;
}

CK_RV AlgFactory::FindTokenAlg(CK_MECHANISM_TYPE mechanism, AlgOperation operation,
                               AlgPtr& out) const {
  if (!token_) return CKR_GENERAL_ERROR;
  out = tokenAlgs_.Create(mechanism, operation, *token_);
  return out ? CKR_OK : kNotSupported;
}

// An object's kind tells its family, so the cast is safe.
template <typename Family>
CK_RV AlgFactory::Find(bool onCard, CK_MECHANISM_TYPE mechanism, AlgOperation operation,
                       std::unique_ptr<Family>& out) const {
  AlgPtr alg;
  const CK_RV result =
      onCard ? FindTokenAlg(mechanism, operation, alg) : FindSoftAlg(mechanism, operation, alg);
  out.reset(static_cast<Family*>(alg.release()));
  return result;
}

CK_RV AlgFactory::CreateMultiPart(bool onCard, AlgOperation operation,
                                  const CK_MECHANISM& mechanism, const ObjPtr& key,
                                  MultiPartPtr& out) const {
  RETURN_IF_FAILED(Find(onCard, mechanism.mechanism, operation, out));
  return out->Init(mechanism, key);
}

CK_RV AlgFactory::CreateForKey(AlgOperation operation, const CK_MECHANISM& mechanism,
                               const ObjPtr& key, MultiPartPtr& out) const {
  out.reset();
  bool onToken = false;
  RETURN_IF_FAILED(IsTokenObject(key, onToken));
  return CreateMultiPart(onToken && KeyFidOf(*key) != 0, operation, mechanism, key, out);
}

template <typename Family, typename... Arguments>
CK_RV AlgFactory::CreateForObject(const ObjPtr& deciding, AlgPtr& out,
                                  const CK_MECHANISM& mechanism, Arguments&... arguments) const {
  bool onToken = false;
  RETURN_IF_FAILED(IsTokenObject(deciding, onToken));
  std::unique_ptr<Family> alg;
  RETURN_IF_FAILED(Find(onToken, mechanism.mechanism, Family::kOperation, alg));
  RETURN_IF_FAILED(alg->Init(mechanism, arguments...));
  out = std::move(alg);
  return CKR_OK;
}

}  // namespace zorv::tokmod
