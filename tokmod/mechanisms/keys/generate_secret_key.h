#pragma once

#include "tokmod/mechanisms/alg_key_management.h"
#include "tokmod/mechanisms/key_lengths.h"

namespace zorv::tokmod {

class IToken;

struct SecretKeyRecipe {
  CK_MECHANISM_TYPE mechanism;
  CK_KEY_TYPE keyType;
  KeyLengths lengths;
  // For a template without CKA_VALUE_LEN.
  size_t defaultLength;
};

inline constexpr SecretKeyRecipe kDesRecipe{CKM_DES_KEY_GEN, CKK_DES, kDesKeyLengths, 8};
inline constexpr SecretKeyRecipe kDes3Recipe{CKM_DES3_KEY_GEN, CKK_DES3, kDes3KeyLengths, 24};
inline constexpr SecretKeyRecipe kAesRecipe{CKM_AES_KEY_GEN, CKK_AES, kAesKeyLengths, 16};
inline constexpr SecretKeyRecipe kRc2Recipe{CKM_RC2_KEY_GEN, CKK_RC2, kRc2KeyLengths, 5};
inline constexpr SecretKeyRecipe kRc4Recipe{CKM_RC4_KEY_GEN, CKK_RC4, {1, 256}, 5};
inline constexpr SecretKeyRecipe kGenericRecipe{
    CKM_GENERIC_SECRET_KEY_GEN, CKK_GENERIC_SECRET, {1, 256}, 64};

// Gives the new key a random CKA_VALUE. DES keys get no parity.
class GenerateSecretKey : public AlgGenerateKey {
 protected:
  // The answers to a template that does not fit, which differ between software and the card.
  struct Refusals {
    CK_RV notSecretKey;
    CK_RV wrongLength;
  };

  GenerateSecretKey(const SecretKeyRecipe& recipe, Refusals refusals)
      : recipe_(recipe), refusals_(refusals) {}

  CK_RV FillRandom(SecureBytes& value) const;

  const SecretKeyRecipe& recipe_;
  ObjPtr key_;

 private:
  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& newKey) override;

  const Refusals refusals_;
  size_t length_ = 0;
};

class GenerateKeySoft : public GenerateSecretKey {
 protected:
  explicit GenerateKeySoft(const SecretKeyRecipe& recipe);

 private:
  CK_RV OnExecute(ByteView, OutputBuffer) override;
};

// Also writes the value into a free slot of the card, and names the slot in CKA_KEY_FID.
class GenerateKeyHard : public GenerateSecretKey {
 protected:
  GenerateKeyHard(const SecretKeyRecipe& recipe, IToken& token);

 private:
  CK_RV OnExecute(ByteView, OutputBuffer) override;

  IToken& token_;
};

template <const SecretKeyRecipe& Recipe>
struct SoftKeyGenerator final : GenerateKeySoft {
  SoftKeyGenerator() : GenerateKeySoft(Recipe) {}
};

template <const SecretKeyRecipe& Recipe>
struct CardKeyGenerator final : GenerateKeyHard {
  explicit CardKeyGenerator(IToken& token) : GenerateKeyHard(Recipe, token) {}
};

using GenerateKeyDESSoft = SoftKeyGenerator<kDesRecipe>;
using GenerateKeyDES3Soft = SoftKeyGenerator<kDes3Recipe>;
using GenerateKeyAESSoft = SoftKeyGenerator<kAesRecipe>;
using GenerateKeyRC2Soft = SoftKeyGenerator<kRc2Recipe>;
using GenerateKeyRC4Soft = SoftKeyGenerator<kRc4Recipe>;
using GenerateKeyGenericSoft = SoftKeyGenerator<kGenericRecipe>;

using GenerateKeyDESHard = CardKeyGenerator<kDesRecipe>;
using GenerateKeyDES3Hard = CardKeyGenerator<kDes3Recipe>;
using GenerateKeyAESHard = CardKeyGenerator<kAesRecipe>;

}  // namespace zorv::tokmod
