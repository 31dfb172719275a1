#pragma once

#include "tokmod/core/objects/object_factory.h"
#include "tokmod/providers/common/rsa_key_blob.h"

// The objects that the providers make for their keys. Nothing here touches the card.
namespace zorv::tokmod {

inline constexpr std::string_view kProviderKeyLabel = "nolabel";

struct KeyPair {
  ObjPtr publicKey;
  ObjPtr privateKey;
};

// The CKA_ID of a key that is not named after its container: the SHA-1 of its modulus or point.
Bytes KeyIdOf(ByteView publicKeyBytes);

// The start of a token key's template, which may sign or verify; in the exchange slot it may also
// decrypt or encrypt.
ObjectBuilder TokenKeyTemplate(CK_OBJECT_CLASS keyClass, CK_KEY_TYPE keyType, KeySlot slot);

// For GenerateOnCard; without id and label.
KeyPair MakeRsaPairToGenerate(KeySlot slot, CK_ULONG bits);

// The same for a container key of the CryptoAPI or key storage provider, which may also recover
// and wrap, under their id.
KeyPair MakeContainerRsaPairToGenerate(KeySlot slot, CK_ULONG bits, ByteView id);

// "<container name><key spec>" in the ANSI code page with its NUL: the id of a provider's
// container keys and certificates, by which PKCS#11 finds them.
Bytes KeyIdText(std::wstring_view containerName, unsigned keySpec);

// For ImportToCard.
KeyPair MakeImportedRsaPair(const RsaKeyParts& key, KeySlot slot, ByteView id);

// A public key on its own, with KeyIdOf as its id; not a token object.
ObjPtr MakeRsaPublicKey(const RsaKeyParts& key);

}  // namespace zorv::tokmod
