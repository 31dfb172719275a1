#include "tokmod/core/objects/object_factory.h"
#include "tokmod/pkcs11/session.h"

namespace zorv::tokmod {
namespace {

struct Generator {
  CK_MECHANISM_TYPE mechanism;
  CK_KEY_TYPE keyType;
};

constexpr Generator kKeyGenerators[] = {
    {CKM_GENERIC_SECRET_KEY_GEN, CKK_GENERIC_SECRET},
    {CKM_RC2_KEY_GEN, CKK_RC2},
    {CKM_RC4_KEY_GEN, CKK_RC4},
    {CKM_DES_KEY_GEN, CKK_DES},
    {CKM_DES3_KEY_GEN, CKK_DES3},
    {CKM_AES_KEY_GEN, CKK_AES},
    {0x80000021, CKK_SSF33},
    {0x80000029, CKK_SCB2},
};

constexpr Generator kPairGenerators[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, CKK_RSA},
    {CKM_RSA_X9_31_KEY_PAIR_GEN, CKK_RSA},
    {CKM_EC_KEY_PAIR_GEN, CKK_EC},
    {CKM_DH_PKCS_KEY_PAIR_GEN, CKK_DH},
};

constexpr size_t kMaxGeneratorTemplate = 60;

struct KeyPair {
  ObjPtr publicKey;
  ObjPtr privateKey;
};

std::optional<CK_KEY_TYPE> KeyTypeMadeBy(std::span<const Generator> generators,
                                         const CK_MECHANISM& mechanism) {
  const auto found =
      std::ranges::find(generators, CK_MECHANISM_TYPE{mechanism.mechanism}, &Generator::mechanism);
  return found == generators.end() ? std::nullopt : std::optional(found->keyType);
}

// The object that a generator is to fill; null when the template will not do.
ObjPtr CreateKeyToGenerate(CallerTemplate& given, CK_OBJECT_CLASS keyClass,
                           std::optional<CK_KEY_TYPE> keyType, bool privateByDefault) {
  if (!given.CheckModulusLength()) return nullptr;
  given.DefaultULong(CKA_CLASS, keyClass);
  if (keyType) given.DefaultULong(CKA_KEY_TYPE, *keyType);
  if (given.Entries().size() > kMaxGeneratorTemplate) return nullptr;
  given.Default(CKA_PRIVATE, BytesOf(CK_BBOOL{privateByDefault}));
  const ObjPtr key = ObjectFactory::CreateObject(given.Entries());
  if (key) key->SetAttributeBool(CKA_LOCAL, true);
  return key;
}

CK_RV CreatePairToGenerate(const SessionScope& scope, const CK_MECHANISM& mechanism,
                           CallerTemplate& publicGiven, CallerTemplate& privateGiven,
                           KeyPair& pair) {
  const auto keyType = KeyTypeMadeBy(kPairGenerators, mechanism);
  if (keyType == CKK_EC) {
    if (!publicGiven.Has(CKA_EC_PARAMS)) return CKR_TEMPLATE_INCONSISTENT;
    privateGiven.Default(CKA_EC_PARAMS, publicGiven.Value(CKA_EC_PARAMS));
  }
  pair = {CreateKeyToGenerate(publicGiven, CKO_PUBLIC_KEY, keyType, false),
          CreateKeyToGenerate(privateGiven, CKO_PRIVATE_KEY, keyType, scope.IsReadWrite())};
  if (!pair.publicKey || !pair.privateKey) return CKR_TEMPLATE_INCONSISTENT;
  if (pair.privateKey->IsTrue(CKA_ALWAYS_AUTHENTICATE) && !pair.privateKey->IsTrue(CKA_PRIVATE))
    return CKR_TEMPLATE_INCONSISTENT;
  return CKR_OK;
}

CK_RV GeneratePair(Slot& slot, const CK_MECHANISM& mechanism, const KeyPair& pair) {
  AlgFactory::AlgPtr generator;
  if (slot.GetAlgFactory()->CreateGenerateKeyPair(mechanism, pair.publicKey, pair.privateKey,
                                                  generator) != CKR_OK) {
    return CKR_GENERAL_ERROR;
  }
  if (pair.privateKey->IsTrue(CKA_TOKEN)) slot.Notify(SlotEventType::KeyPairGenBegin);
  const CK_RV result = generator->Execute();
  if (result != CKR_OK) {
    slot.Notify(SlotEventType::KeyPairGenFailed);
    SettleReservedKeyFiles(slot.GetToken()->GetStore());
  }
  return result;
}

// Both keys or neither. The public key goes first: the pair's container slot follows its
// CKA_ENCRYPT, as the tray program's key spec does, and it takes the lower handle.
CK_RV AddPair(const SessionScope& scope, const KeyPair& pair) {
  return scope.AddObjects({pair.publicKey, pair.privateKey});
}

CK_RV CheckMayMake(const SessionScope& scope, const IObj& key) {
  RETURN_IF_FAILED(scope.RequireWritable(key.IsTrue(CKA_TOKEN)));
  return scope.RequireLoginFor(key);
}

bool BelongsInCard(const IObj& key) {
  const bool guarded = key.IsTrue(CKA_SENSITIVE) || !key.IsTrue(CKA_EXTRACTABLE);
  return key.IsTrue(CKA_TOKEN) && ClassOf(key) == CKO_SECRET_KEY && guarded;
}

CK_RV AddKey(const SessionScope& scope, const ObjPtr& key, CK_OBJECT_HANDLE& handle) {
  RETURN_IF_FAILED(scope.AddObject(key));
  handle = key->handle();
  return CKR_OK;
}

}  // namespace

CK_RV CP11Session::GenerateKey(const CK_MECHANISM* mechanism, RawTemplate attributes,
                               CK_OBJECT_HANDLE* handle) {
  if (!mechanism || !handle) return CKR_ARGUMENTS_BAD;
  CallerTemplate given;
  RETURN_IF_FAILED(given.Read(attributes));
  return WithSlot([&](SessionScope& scope) {
    RETURN_IF_FAILED(scope.RequireWritable(given.IsTrue(CKA_TOKEN)));
    RETURN_IF_FAILED(scope.RequireRoomFor(given.TotalValueSize()));
    const auto keyType = KeyTypeMadeBy(kKeyGenerators, *mechanism);
    if (!keyType) return CKR_MECHANISM_INVALID;
    const ObjPtr key = CreateKeyToGenerate(given, CKO_SECRET_KEY, keyType, readWrite_);
    if (!key) return CKR_TEMPLATE_INCONSISTENT;
    RETURN_IF_FAILED(scope.RequireLoginFor(*key));

    AlgFactory::AlgPtr generator;
    const CK_RV created =
        scope.slot().GetAlgFactory()->CreateGenerateKey(*mechanism, key, generator);
    if (created != CKR_OK)
      return created == CKR_TEMPLATE_INCONSISTENT ? created : CKR_GENERAL_ERROR;
    RETURN_IF_FAILED(generator->Execute());
    return AddKey(scope, key, *handle);
  });
}

CK_RV CP11Session::GenerateKeyPair(const CK_MECHANISM* mechanism, RawTemplate publicAttributes,
                                   RawTemplate privateAttributes, CK_OBJECT_HANDLE* publicHandle,
                                   CK_OBJECT_HANDLE* privateHandle) {
  if (!mechanism || !publicHandle || !privateHandle) return CKR_ARGUMENTS_BAD;
  CallerTemplate publicGiven, privateGiven;
  RETURN_IF_FAILED(publicGiven.Read(publicAttributes));
  RETURN_IF_FAILED(privateGiven.Read(privateAttributes));
  const bool onToken = publicGiven.IsTrue(CKA_TOKEN) || privateGiven.IsTrue(CKA_TOKEN);
  return WithObjects([&](SessionScope& scope) {
    RETURN_IF_FAILED(scope.RequireWritable(onToken));
    RETURN_IF_FAILED(
        scope.RequireRoomFor(publicGiven.TotalValueSize() + privateGiven.TotalValueSize()));
    KeyPair pair;
    RETURN_IF_FAILED(CreatePairToGenerate(scope, *mechanism, publicGiven, privateGiven, pair));
    for (const ObjPtr& key : {pair.publicKey, pair.privateKey}) {
      key->SetAttributeBool(CKA_TOKEN, onToken);
      RETURN_IF_FAILED(scope.RequireLoginFor(*key));
    }
    RETURN_IF_FAILED(GeneratePair(scope.slot(), *mechanism, pair));
    // A pair that could not be stored was never made.
    const CK_RV added = AddPair(scope, pair);
    scope.slot().Notify(added == CKR_OK ? SlotEventType::KeyPairGenDone
                                        : SlotEventType::KeyPairGenFailed);
    RETURN_IF_FAILED(added);
    *publicHandle = pair.publicKey->handle();
    *privateHandle = pair.privateKey->handle();
    return CKR_OK;
  });
}

CK_RV CP11Session::WrapKey(const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE wrappingHandle,
                           CK_OBJECT_HANDLE keyHandle, OutputBuffer wrapped) {
  if (!mechanism || !wrapped.HasLength()) return CKR_ARGUMENTS_BAD;
  return WithObjects([&](SessionScope& scope) {
    const ObjPtr wrappingKey = scope.GetObject(wrappingHandle), key = scope.GetObject(keyHandle);
    if (!wrappingKey || !key) return CKR_KEY_HANDLE_INVALID;
    RETURN_IF_FAILED(scope.RequireLoginFor(*wrappingKey));
    RETURN_IF_FAILED(scope.RequireLoginFor(*key));

    const AlgFactory& factory = *scope.slot().GetAlgFactory();
    AlgFactory::MultiPartPtr cipher;
    AlgFactory::AlgPtr wrap;
    if (factory.CreateEncrypt(*mechanism, wrappingKey, cipher) != CKR_OK ||
        factory.CreateWrap(*mechanism, wrappingKey, key, *cipher, wrap) != CKR_OK) {
      return CKR_GENERAL_ERROR;
    }
    return wrap->Execute({}, wrapped);
  });
}

CK_RV CP11Session::UnwrapKey(const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE unwrappingHandle,
                             ByteView wrapped, RawTemplate attributes, CK_OBJECT_HANDLE* handle) {
  if (!mechanism || !handle) return CKR_ARGUMENTS_BAD;
  CallerTemplate given;
  RETURN_IF_FAILED(given.Read(attributes));
  return WithObjects([&](SessionScope& scope) {
    const ObjPtr unwrappingKey = scope.GetObject(unwrappingHandle);
    if (!unwrappingKey) return CKR_KEY_HANDLE_INVALID;
    const ObjPtr key = ObjectFactory::CreateObject(given.Entries());
    if (!key) return CKR_TEMPLATE_INCONSISTENT;
    RETURN_IF_FAILED(CheckMayMake(scope, *key));
    RETURN_IF_FAILED(scope.RequireLoginFor(*unwrappingKey));

    const AlgFactory& factory = *scope.slot().GetAlgFactory();
    AlgFactory::MultiPartPtr cipher;
    AlgFactory::AlgPtr unwrap;
    if (factory.CreateDecrypt(*mechanism, unwrappingKey, cipher) != CKR_OK ||
        factory.CreateUnwrap(*mechanism, unwrappingKey, key, *cipher, unwrap) != CKR_OK) {
      return CKR_GENERAL_ERROR;
    }
    RETURN_IF_FAILED(unwrap->Execute(wrapped));
    // Outside a key slot, its value would lie in a file that anyone can read.
    if (BelongsInCard(*key)) RETURN_IF_FAILED(scope.ImportKey(key));
    return AddKey(scope, key, *handle) == CKR_OK ? CKR_OK : CKR_GENERAL_ERROR;
  });
}

CK_RV CP11Session::DeriveKey(const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE baseHandle,
                             RawTemplate attributes, CK_OBJECT_HANDLE* handle) {
  if (!mechanism || !handle) return CKR_ARGUMENTS_BAD;
  CallerTemplate given;
  RETURN_IF_FAILED(given.Read(attributes));
  return WithObjects([&](SessionScope& scope) {
    const ObjPtr baseKey = scope.GetObject(baseHandle);
    if (!baseKey) return CKR_OBJECT_HANDLE_INVALID;
    const ObjPtr key = ObjectFactory::CreateObject(given.Entries());
    if (!key) return CKR_GENERAL_ERROR;
    if (ClassOf(*key) != CKO_SECRET_KEY) return CKR_TEMPLATE_INCONSISTENT;
    RETURN_IF_FAILED(CheckMayMake(scope, *key));
    RETURN_IF_FAILED(scope.RequireLoginFor(*baseKey));

    // The card derives nothing, and CKA_TOKEN is what would send the factory there.
    key->SetAttributeBool(CKA_TOKEN, false);
    AlgFactory::AlgPtr derive;
    if (scope.slot().GetAlgFactory()->CreateDerive(*mechanism, baseKey, key, derive) != CKR_OK)
      return CKR_GENERAL_ERROR;
    RETURN_IF_FAILED(derive->Execute());
    key->SetAttributeBool(CKA_TOKEN, given.IsTrue(CKA_TOKEN));
    if (given.IsTrue(CKA_TOKEN)) RETURN_IF_FAILED(scope.ImportKey(key));
    return AddKey(scope, key, *handle);
  });
}

}  // namespace zorv::tokmod
