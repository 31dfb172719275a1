#pragma once

#include <initializer_list>

#include "tokmod/core/objects/object.h"

namespace zorv::tokmod {

// The classes differ only in what CheckTemplate requires and fills in. Each runs its own rules and
// then its base's, so the more specific default wins.

class ObjStorage : public IObj {
 public:
  CK_RV CheckTemplate() override;

 protected:
  using Types = std::initializer_list<CK_ATTRIBUTE_TYPE>;

  [[nodiscard]] CK_RV Require(CK_ATTRIBUTE_TYPE type, CK_ULONG value) const;
  [[nodiscard]] CK_RV RequirePresent(Types types) const;
  void DefaultTrue(Types types);
  void DefaultFalse(Types types);
  void DefaultZero(Types types);
  void DefaultEmpty(Types types);
  void DefaultUnavailable(Types types);  // CK_UNAVAILABLE_INFORMATION, as a CK_ULONG

 private:
  void Default(Types types, ByteView value);
};

struct ObjData final : ObjStorage {
  CK_RV CheckTemplate() override;
};

struct ObjCert : ObjStorage {
  CK_RV CheckTemplate() override;
};
struct ObjCertX509pubk final : ObjCert {
  CK_RV CheckTemplate() override;
};

struct ObjKey : ObjStorage {
  CK_RV CheckTemplate() override;
};

struct ObjKeyPrivate : ObjKey {
  CK_RV CheckTemplate() override;
};
struct ObjKeyPrivateRSA final : ObjKeyPrivate {
  CK_RV CheckTemplate() override;
};
struct ObjKeyPrivateDH final : ObjKeyPrivate {
  CK_RV CheckTemplate() override;
};
struct ObjKeyPrivateEC final : ObjKeyPrivate {
  CK_RV CheckTemplate() override;
};

struct ObjKeyPublic : ObjKey {
  CK_RV CheckTemplate() override;
};
struct ObjKeyPublicRSA final : ObjKeyPublic {
  CK_RV CheckTemplate() override;
};
struct ObjKeyPublicDH final : ObjKeyPublic {
  CK_RV CheckTemplate() override;
};
struct ObjKeyPublicEC final : ObjKeyPublic {
  CK_RV CheckTemplate() override;
};

struct ObjKeySecret : ObjKey {
  CK_RV CheckTemplate() override;
};

template <CK_KEY_TYPE KeyType>
struct ObjKeySecretOf final : ObjKeySecret {
  CK_RV CheckTemplate() override {
    const CK_RV result = Require(CKA_KEY_TYPE, KeyType);
    return result == CKR_OK ? ObjKeySecret::CheckTemplate() : result;
  }
};

using ObjKeySecret3DES = ObjKeySecretOf<CKK_DES3>;
using ObjKeySecretAES = ObjKeySecretOf<CKK_AES>;
using ObjKeySecretDES = ObjKeySecretOf<CKK_DES>;
using ObjKeySecretGeneric = ObjKeySecretOf<CKK_GENERIC_SECRET>;
using ObjKeySecretRC2 = ObjKeySecretOf<CKK_RC2>;
using ObjKeySecretRC4 = ObjKeySecretOf<CKK_RC4>;
using ObjKeySecretSCB2 = ObjKeySecretOf<CKK_SCB2>;
using ObjKeySecretSSF33 = ObjKeySecretOf<CKK_SSF33>;

}  // namespace zorv::tokmod
