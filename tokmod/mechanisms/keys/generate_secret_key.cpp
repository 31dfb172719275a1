#include "tokmod/mechanisms/keys/generate_secret_key.h"

#include "tokmod/mechanisms/key_attributes.h"
#include "tokmod/mechanisms/keys/card_key_files.h"
#include "tokmod/mechanisms/soft_random.h"

namespace zorv::tokmod {

CK_RV GenerateSecretKey::OnInit(const CK_MECHANISM& mechanism, const ObjPtr& newKey) {
  if (!newKey) return refusals_.notSecretKey;
  RETURN_IF_FAILED(RequireClass(newKey, CKO_SECRET_KEY, refusals_.notSecretKey));
  if (mechanism.mechanism != recipe_.mechanism) return CKR_GENERAL_ERROR;
  RETURN_IF_FAILED(RequireULong(*newKey, CKA_KEY_TYPE, recipe_.keyType, CKR_TEMPLATE_INCONSISTENT));
  key_ = newKey;
  length_ = RequestedLength(*newKey, recipe_.defaultLength);
  return recipe_.lengths.Contains(length_) ? CKR_OK : refusals_.wrongLength;
}

CK_RV GenerateSecretKey::FillRandom(SecureBytes& value) const {
  value.resize(length_);
  return SoftRandomBytes(value) == length_ ? CKR_OK : CKR_HOST_MEMORY;
}

GenerateKeySoft::GenerateKeySoft(const SecretKeyRecipe& recipe)
    : GenerateSecretKey(recipe, {CKR_GENERAL_ERROR, CKR_TEMPLATE_INCONSISTENT}) {}

CK_RV GenerateKeySoft::OnExecute(ByteView, OutputBuffer) {
  SecureBytes value;
  RETURN_IF_FAILED(FillRandom(value));
  key_->SetAttribute(CKA_VALUE, value);
  return CKR_OK;
}

GenerateKeyHard::GenerateKeyHard(const SecretKeyRecipe& recipe, IToken& token)
    : GenerateSecretKey(
          recipe, {CKR_ARGUMENTS_BAD,
                   recipe.keyType == CKK_DES3 ? CKR_ARGUMENTS_BAD : CKR_TEMPLATE_INCONSISTENT}),
      token_(token) {}

CK_RV GenerateKeyHard::OnExecute(ByteView, OutputBuffer) {
  RETURN_IF_FAILED(RequireBool(*key_, CKA_TOKEN, true, CKR_TEMPLATE_INCONSISTENT));
  SecureBytes value;
  RETURN_IF_FAILED(FillRandom(value));
  RETURN_IF_FAILED(WriteToKeySlot(token_, *key_, value));
  key_->SetAttribute(CKA_VALUE, value);
  return CKR_OK;
}

}  // namespace zorv::tokmod
