#include "tokmod/pkcs11/session.h"

namespace zorv::tokmod {
namespace {

constexpr struct {
  CK_KEY_TYPE keyType;
  CK_MECHANISM_TYPE mechanisms[3];
} kSymmetricCiphers[] = {
    {CKK_RC2, {CKM_RC2_ECB, CKM_RC2_CBC, CKM_RC2_CBC_PAD}},
    {CKK_RC4, {CKM_RC4, CKM_RC4, CKM_RC4}},
    {CKK_DES, {CKM_DES_ECB, CKM_DES_CBC, CKM_DES_CBC_PAD}},
    {CKK_DES3, {CKM_DES3_ECB, CKM_DES3_CBC, CKM_DES3_CBC_PAD}},
    {CKK_AES, {CKM_AES_ECB, CKM_AES_CBC, CKM_AES_CBC_PAD}},
    // The vendor's two ciphers are known here, though no factory has them.
    {CKK_SSF33, {0x80000023, 0x80000024, 0x80000025}},
    {CKK_SCB2, {0x8000002A, 0x8000002B, 0x8000002C}},
};

constexpr CK_MECHANISM_TYPE kRsaCiphers[] = {CKM_RSA_PKCS, CKM_RSA_X_509, CKM_RSA_PKCS_OAEP,
                                             CKM_RSA_X9_31};

// What each kind of operation asks of its key.
struct KeyRules {
  enum Login { kByKey, kForTokenKeys, kUserSessionForTokenKeys };

  AlgOperation kind;
  CK_ATTRIBUTE_TYPE usage;
  Login login;
  CK_RV (AlgFactory::*create)(const CK_MECHANISM&, const ObjPtr&, AlgFactory::MultiPartPtr&) const;
};

constexpr KeyRules kKeyRules[] = {
    {ALG_OP_ENCRYPT, CKA_ENCRYPT, KeyRules::kForTokenKeys, &AlgFactory::CreateEncrypt},
    {ALG_OP_DECRYPT, CKA_DECRYPT, KeyRules::kUserSessionForTokenKeys, &AlgFactory::CreateDecrypt},
    {ALG_OP_SIGN, CKA_SIGN, KeyRules::kUserSessionForTokenKeys, &AlgFactory::CreateSign},
    // Any signature of PKCS#1 can be recovered from, so there are no classes for just that.
    {ALG_OP_SIGN_RECOVER, CKA_SIGN_RECOVER, KeyRules::kForTokenKeys, &AlgFactory::CreateSign},
    {ALG_OP_VERIFY, CKA_VERIFY, KeyRules::kByKey, &AlgFactory::CreateVerify},
    {ALG_OP_VERIFY_RECOVER, CKA_VERIFY_RECOVER, KeyRules::kByKey, &AlgFactory::CreateVerifyRecover},
};

const KeyRules& RulesOf(AlgOperation kind) {
  return *std::ranges::find(kKeyRules, kind, &KeyRules::kind);
}

bool IsCipher(AlgOperation kind) { return kind == ALG_OP_ENCRYPT || kind == ALG_OP_DECRYPT; }

CK_RV CheckCipherKey(AlgOperation kind, CK_MECHANISM_TYPE mechanism, const IObj* key) {
  if (!key) return CKR_KEY_HANDLE_INVALID;
  if (std::ranges::count(kRsaCiphers, mechanism)) {
    const CK_OBJECT_CLASS wanted = kind == ALG_OP_ENCRYPT ? CKO_PUBLIC_KEY : CKO_PRIVATE_KEY;
    return ClassOf(*key) == wanted && key->IsTrue(RulesOf(kind).usage) ? CKR_OK
                                                                       : CKR_KEY_HANDLE_INVALID;
  }
  for (const auto& [keyType, mechanisms] : kSymmetricCiphers) {
    if (std::ranges::count(mechanisms, mechanism))
      return KeyTypeOf(*key) == keyType ? CKR_OK : CKR_KEY_HANDLE_INVALID;
  }
  return CKR_MECHANISM_INVALID;
}

CK_RV CheckUsage(const KeyRules& rules, const IObj& key) {
  if (key.IsTrue(rules.usage)) return CKR_OK;
  if (rules.kind == ALG_OP_SIGN || rules.kind == ALG_OP_VERIFY) {
    // A generic secret is good for nothing else, so it need not say so.
    return KeyTypeOf(key) == CKK_GENERIC_SECRET ? CKR_OK : CKR_KEY_FUNCTION_NOT_PERMITTED;
  }
  return key.HasAttribute(rules.usage) ? CKR_KEY_FUNCTION_NOT_PERMITTED : CKR_GENERAL_ERROR;
}

CK_RV CheckKey(const SessionScope& scope, const KeyRules& rules, const IObj* key) {
  if (!key) return CKR_KEY_HANDLE_INVALID;
  if (!scope.slot().HasToken()) return CKR_DEVICE_ERROR;
  RETURN_IF_FAILED(CheckUsage(rules, *key));
  const bool onToken = key->IsTrue(CKA_TOKEN);
  if (rules.login == KeyRules::kUserSessionForTokenKeys) {
    if (scope.IsSoSession()) return CKR_USER_TYPE_INVALID;
    if (onToken && !scope.IsUserSession()) return CKR_SESSION_HANDLE_INVALID;
  }
  return onToken && rules.login != KeyRules::kByKey ? scope.RequireUser()
                                                    : scope.RequireLoginFor(*key);
}

// These two are the digests that the card computes.
bool IsCardDigest(CK_MECHANISM_TYPE mechanism) {
  return mechanism == CKM_SHA_1 || mechanism == CKM_SHA256;
}

// As the factory chooses: the card works on a key that has a key file.
bool UsesCard(AlgOperation kind, CK_MECHANISM_TYPE mechanism, const IObj* key) {
  if (kind == ALG_OP_DIGEST) return IsCardDigest(mechanism);
  return key->IsTrue(CKA_TOKEN) && KeyFidOf(*key) != 0;
}

CK_RV CheckDigest(const SessionScope& scope, CK_MECHANISM_TYPE mechanism) {
  const bool onCard = IsCardDigest(mechanism);
  if (!scope.slot().HasToken()) return onCard ? CKR_DEVICE_ERROR : CKR_GENERAL_ERROR;
  return onCard ? scope.RequireUser() : CKR_OK;
}

CK_RV CreateAlg(const AlgFactory& factory, AlgOperation kind, const CK_MECHANISM& mechanism,
                Operation& operation) {
  const CK_RV result = kind == ALG_OP_DIGEST ? factory.CreateDigest(mechanism, operation.alg)
                                             : (factory.*RulesOf(kind).create)(
                                                   mechanism, operation.key, operation.alg);
  return result == CKR_OK || (IsCipher(kind) && result == CKR_KEY_SIZE_RANGE) ? result
                                                                              : CKR_GENERAL_ERROR;
}

bool NeedsContextLogin(AlgOperation kind, const IObj* key) {
  const bool usesSecret =
      kind == ALG_OP_DECRYPT || kind == ALG_OP_SIGN || kind == ALG_OP_SIGN_RECOVER;
  return usesSecret && ClassOf(*key) == CKO_PRIVATE_KEY && key->IsTrue(CKA_ALWAYS_AUTHENTICATE);
}

}  // namespace

CK_RV CP11Session::Init(AlgOperation kind, const CK_MECHANISM* mechanism,
                        CK_OBJECT_HANDLE keyHandle) {
  if (!mechanism) return CKR_ARGUMENTS_BAD;
  // Neither a session key nor a digest that the card never computes sends the factory to the
  // card, except to learn once what the card offers, which locks the card for itself.
  const bool software = kind == ALG_OP_DIGEST ? !IsCardDigest(mechanism->mechanism)
                                              : IsSessionObjectHandle(keyHandle);
  const auto withSlot = software ? &CP11Session::WithSlotOnly : &CP11Session::WithSlot;
  return (this->*withSlot)([&](SessionScope& scope) {
    const bool namesTokenKey = keyHandle != CK_INVALID_HANDLE && !IsSessionObjectHandle(keyHandle);
    if (namesTokenKey && scope.slot().HasToken()) RETURN_IF_FAILED(scope.RefreshObjects());
    Operation operation{.key = kind == ALG_OP_DIGEST ? nullptr : scope.GetObject(keyHandle)};
    const IObj* const key = operation.key.get();

    if (IsCipher(kind)) RETURN_IF_FAILED(CheckCipherKey(kind, mechanism->mechanism, key));
    if (!active_.Admits(kind)) return CKR_OPERATION_ACTIVE;
    RETURN_IF_FAILED(kind == ALG_OP_DIGEST ? CheckDigest(scope, mechanism->mechanism)
                                           : CheckKey(scope, RulesOf(kind), key));

    active_.End(kind);
    RETURN_IF_FAILED(CreateAlg(*scope.slot().GetAlgFactory(), kind, *mechanism, operation));
    if (NeedsContextLogin(kind, key)) operation.contextLogin = Operation::ContextLogin::kPending;
    operation.usesCard = UsesCard(kind, mechanism->mechanism, key);
    active_.Start(kind, std::move(operation));
    return CKR_OK;
  });
}

}  // namespace zorv::tokmod
