#include "tokmod/core/base/identity_strings.h"
#include "tokmod/core/base/string_helpers.h"
#include "tokmod/pkcs11/exports/call_frame.h"

using namespace zorv;
using namespace zorv::tokmod;

namespace {

constexpr CK_VERSION kCryptokiVersion{2, 20};
constexpr CK_VERSION kLibraryVersion{1, 20};

static_assert(sizeof(CK_FUNCTION_LIST) == 274 && offsetof(CK_FUNCTION_LIST, C_Initialize) == 2);
static_assert(sizeof(CK_INFO) == 72 && sizeof(CK_SLOT_INFO) == 104 && sizeof(CK_TOKEN_INFO) == 160);

// The standard hands it out through a pointer that is not const.
CK_FUNCTION_LIST functionList = {
    kCryptokiVersion,
    C_Initialize,
    C_Finalize,
    C_GetInfo,
    C_GetFunctionList,
    C_GetSlotList,
    C_GetSlotInfo,
    C_GetTokenInfo,
    C_GetMechanismList,
    C_GetMechanismInfo,
    C_InitToken,
    C_InitPIN,
    C_SetPIN,
    C_OpenSession,
    C_CloseSession,
    C_CloseAllSessions,
    C_GetSessionInfo,
    C_GetOperationState,
    C_SetOperationState,
    C_Login,
    C_Logout,
    C_CreateObject,
    C_CopyObject,
    C_DestroyObject,
    C_GetObjectSize,
    C_GetAttributeValue,
    C_SetAttributeValue,
    C_FindObjectsInit,
    C_FindObjects,
    C_FindObjectsFinal,
    C_EncryptInit,
    C_Encrypt,
    C_EncryptUpdate,
    C_EncryptFinal,
    C_DecryptInit,
    C_Decrypt,
    C_DecryptUpdate,
    C_DecryptFinal,
    C_DigestInit,
    C_Digest,
    C_DigestUpdate,
    C_DigestKey,
    C_DigestFinal,
    C_SignInit,
    C_Sign,
    C_SignUpdate,
    C_SignFinal,
    C_SignRecoverInit,
    C_SignRecover,
    C_VerifyInit,
    C_Verify,
    C_VerifyUpdate,
    C_VerifyFinal,
    C_VerifyRecoverInit,
    C_VerifyRecover,
    C_DigestEncryptUpdate,
    C_DecryptDigestUpdate,
    C_SignEncryptUpdate,
    C_DecryptVerifyUpdate,
    C_GenerateKey,
    C_GenerateKeyPair,
    C_WrapKey,
    C_UnwrapKey,
    C_DeriveKey,
    C_SeedRandom,
    C_GenerateRandom,
    C_GetFunctionStatus,
    C_CancelFunction,
    C_WaitForSlotEvent,
};

}  // namespace

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = &functionList;
  return CKR_OK;
}

CK_RV C_Initialize(CK_VOID_PTR args) {
  return Guarded([&] {
    const auto environment = GetP11Env();
    return environment ? environment->Initialize(static_cast<const CK_C_INITIALIZE_ARGS*>(args))
                       : CKR_HOST_MEMORY;
  });
}

CK_RV C_Finalize(CK_VOID_PTR reserved) {
  if (reserved) return CKR_ARGUMENTS_BAD;
  return WithEnvironment([](CP11Env& environment) { return environment.Finalize(); });
}

CK_RV C_GetInfo(CK_INFO_PTR info) {
  if (!info) return CKR_ARGUMENTS_BAD;
  return WithEnvironment([&](CP11Env&) {
    *info = {.cryptokiVersion = kCryptokiVersion, .libraryVersion = kLibraryVersion};
    FillBlankPadded(info->manufacturerID, WideToUtf8(IdentityStrings::kLibraryManufacturer));
    FillBlankPadded(info->libraryDescription, WideToUtf8(IdentityStrings::kLibraryDescription));
    return CKR_OK;
  });
}
