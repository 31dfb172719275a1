#pragma once

#include <memory>

#include "tokmod/mechanisms/alg_multi_part.h"
#include "tokmod/mechanisms/alg_registry.h"

namespace zorv::tokmod {

// Makes initialised algorithm objects, which belong to the caller. A mechanism that the chosen
// registry lacks gives kNotSupported: a key on the card never falls back to software.
class AlgFactory {
 public:
  using MultiPartPtr = std::unique_ptr<AlgMultiPart>;
  using AlgPtr = std::unique_ptr<Alg>;

  // Software only.
  AlgFactory() = default;
  AlgFactory(const AlgFactory&) = delete;
  AlgFactory& operator=(const AlgFactory&) = delete;
  virtual ~AlgFactory() = default;

  // The token's answers; CKR_GENERAL_ERROR without a token.
  [[nodiscard]] CK_RV GetMechanismList(CK_MECHANISM_TYPE* types, CK_ULONG* count) const;
  [[nodiscard]] CK_RV GetMechanismInfo(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO& info) const;

  // On the card for a token key with a key file, else in software. `out` is always replaced; after
  // a failed Init it holds an object that refuses all work.
  [[nodiscard]] CK_RV CreateEncrypt(const CK_MECHANISM& mechanism, const ObjPtr& key,
                                    MultiPartPtr& out) const;
  [[nodiscard]] CK_RV CreateDecrypt(const CK_MECHANISM& mechanism, const ObjPtr& key,
                                    MultiPartPtr& out) const;
  [[nodiscard]] CK_RV CreateSign(const CK_MECHANISM& mechanism, const ObjPtr& key,
                                 MultiPartPtr& out) const;
  [[nodiscard]] CK_RV CreateVerify(const CK_MECHANISM& mechanism, const ObjPtr& key,
                                   MultiPartPtr& out) const;
  [[nodiscard]] CK_RV CreateSignRecover(const CK_MECHANISM& mechanism, const ObjPtr& key,
                                        MultiPartPtr& out) const;
  [[nodiscard]] CK_RV CreateVerifyRecover(const CK_MECHANISM& mechanism, const ObjPtr& key,
                                          MultiPartPtr& out) const;
  [[nodiscard]] virtual CK_RV CreateDigest(const CK_MECHANISM& mechanism, MultiPartPtr& out) const;

  // On the card when the new, private or wrapped key is a token object, else in software. A failure
  // leaves `out` alone. `cipher` was made for the same mechanism and the (un)wrapping key, and
  // stays the caller's.
  [[nodiscard]] CK_RV CreateGenerateKey(const CK_MECHANISM& mechanism, const ObjPtr& newKey,
                                        AlgPtr& out) const;
  [[nodiscard]] CK_RV CreateGenerateKeyPair(const CK_MECHANISM& mechanism, const ObjPtr& publicKey,
                                            const ObjPtr& privateKey, AlgPtr& out) const;
  [[nodiscard]] CK_RV CreateWrap(const CK_MECHANISM& mechanism, const ObjPtr& wrappingKey,
                                 const ObjPtr& key, AlgMultiPart& cipher, AlgPtr& out) const;
  [[nodiscard]] CK_RV CreateUnwrap(const CK_MECHANISM& mechanism, const ObjPtr& unwrappingKey,
                                   const ObjPtr& newKey, AlgMultiPart& cipher, AlgPtr& out) const;
  [[nodiscard]] CK_RV CreateDerive(const CK_MECHANISM& mechanism, const ObjPtr& baseKey,
                                   const ObjPtr& newKey, AlgPtr& out) const;
  // The mechanism is CKM_IMPORT_KEY.
  [[nodiscard]] CK_RV CreateImport(const CK_MECHANISM& mechanism, const ObjPtr& key,
                                   AlgPtr& out) const;

 protected:
  explicit AlgFactory(IToken& token) : token_(&token) {}

  IToken& token() const { return *token_; }
  void RegisterTokenAlg(CK_MECHANISM_TYPE mechanism, TokenAlgCreator create);
  [[nodiscard]] CK_RV CreateMultiPart(bool onCard, AlgOperation operation,
                                      const CK_MECHANISM& mechanism, const ObjPtr& key,
                                      MultiPartPtr& out) const;

 private:
  CK_RV FindSoftAlg(CK_MECHANISM_TYPE mechanism, AlgOperation operation, AlgPtr& out) const;
  CK_RV FindTokenAlg(CK_MECHANISM_TYPE mechanism, AlgOperation operation, AlgPtr& out) const;
  template <typename Family>
  CK_RV Find(bool onCard, CK_MECHANISM_TYPE mechanism, AlgOperation operation,
             std::unique_ptr<Family>& out) const;
  CK_RV CreateForKey(AlgOperation operation, const CK_MECHANISM& mechanism, const ObjPtr& key,
                     MultiPartPtr& out) const;
  template <typename Family, typename... Arguments>
  CK_RV CreateForObject(const ObjPtr& deciding, AlgPtr& out, const CK_MECHANISM& mechanism,
                        Arguments&... arguments) const;

  TokenAlgRegistry tokenAlgs_;
  IToken* token_ = nullptr;
};

}  // namespace zorv::tokmod
