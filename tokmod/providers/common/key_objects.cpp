#include "tokmod/providers/common/key_objects.h"

#include "base/text.h"
#include "tokmod/mechanisms/digest/hash.h"

namespace zorv::tokmod {
namespace {

ObjectBuilder& WithPublicParts(ObjectBuilder&& object, const RsaKeyParts& key, ByteView id) {
  return object.Value(CKA_LABEL, AsBytes(kProviderKeyLabel))
      .Value(CKA_ID, id)
      .Value(CKA_MODULUS, key.modulus)
      .Value(CKA_PUBLIC_EXPONENT, key.publicExponent);
}

}  // namespace

Bytes KeyIdOf(ByteView publicKeyBytes) { return ToBytes(HashOf(kSha1, {publicKeyBytes})); }

ObjectBuilder TokenKeyTemplate(CK_OBJECT_CLASS keyClass, CK_KEY_TYPE keyType, KeySlot slot) {
  const bool isPrivate = keyClass == CKO_PRIVATE_KEY;
  ObjectBuilder key(keyClass);
  key.ULong(CKA_KEY_TYPE, keyType)
      .True({CKA_TOKEN, isPrivate ? CKA_SIGN : CKA_VERIFY})
      .Bool(CKA_PRIVATE, isPrivate)
      .Bool(isPrivate ? CKA_DECRYPT : CKA_ENCRYPT, slot == kExchangeSlot);
  return key;
}

KeyPair MakeRsaPairToGenerate(KeySlot slot, CK_ULONG bits) {
  return {TokenKeyTemplate(CKO_PUBLIC_KEY, CKK_RSA, slot).ULong(CKA_MODULUS_BITS, bits).Create(),
          TokenKeyTemplate(CKO_PRIVATE_KEY, CKK_RSA, slot).Create()};
}

KeyPair MakeContainerRsaPairToGenerate(KeySlot slot, CK_ULONG bits, ByteView id) {
  const KeyPair keys = MakeRsaPairToGenerate(slot, bits);
  for (const ObjPtr& half : {keys.publicKey, keys.privateKey}) {
    half->SetAttribute(CKA_ID, id);
    const bool isPublic = half == keys.publicKey;
    half->SetAttributeBool(isPublic ? CKA_VERIFY_RECOVER : CKA_SIGN_RECOVER, true);
    half->SetAttributeBool(isPublic ? CKA_WRAP : CKA_UNWRAP, true);
  }
  return keys;
}

Bytes KeyIdText(std::wstring_view containerName, unsigned keySpec) {
  const std::string text = WideToNarrow(containerName, CP_ACP) + std::to_string(keySpec);
  return ToBytes(AsBytes(text.c_str(), text.size() + 1));
}

KeyPair MakeImportedRsaPair(const RsaKeyParts& key, KeySlot slot, ByteView id) {
  return {WithPublicParts(TokenKeyTemplate(CKO_PUBLIC_KEY, CKK_RSA, slot), key, id).Create(),
          WithPublicParts(TokenKeyTemplate(CKO_PRIVATE_KEY, CKK_RSA, slot), key, id)
              .Value(CKA_PRIVATE_EXPONENT, key.privateExponent)
              .Value(CKA_PRIME_1, key.prime1)
              .Value(CKA_PRIME_2, key.prime2)
              .Value(CKA_EXPONENT_1, key.exponent1)
              .Value(CKA_EXPONENT_2, key.exponent2)
              .Value(CKA_COEFFICIENT, key.coefficient)
              .Create()};
}

ObjPtr MakeRsaPublicKey(const RsaKeyParts& key) {
  return WithPublicParts(ObjectBuilder(CKO_PUBLIC_KEY), key, KeyIdOf(key.modulus))
      .ULong(CKA_KEY_TYPE, CKK_RSA)
      .ULong(CKA_MODULUS_BITS, 8 * key.modulus.size())
      .Create();
}

}  // namespace zorv::tokmod
