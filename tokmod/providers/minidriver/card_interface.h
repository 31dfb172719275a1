/*
 * Describes the records that the host and the provider share in memory, with the constants that go
 * in them. CARD_DATA carries the host's own functions one way and the provider's callbacks the
 * other, and smaller records go by address with single calls. Both sides rely on the layout, so
 * field order, types and gaps have to stay as they are. The assertions at the end stop a build
 * whose sizes or tested offsets differ; their numbers hold for 4-byte pointers, that is, for a
 * 32-bit build.
 */
#pragma once

#include <cstddef>

#include "base/win32_handles.h"

#include <winscard.h>

// The smart-card minidriver interface of Windows, versions 4 to 6, as far as we use it. MinGW's
// header stops at version 5 and has faults.
namespace zorv::tokmod {

inline constexpr DWORD AT_ECDSA_P256 = 3, AT_ECDHE_P256 = 6, AT_ECDHE_P521 = 8;

using PIN_ID = DWORD;
using PIN_SET = DWORD;  // Bit n stands for PIN id n.
inline constexpr PIN_ID ROLE_USER = 1, ROLE_ADMIN = 2;
// The user's role gives 2 and the administrator's 4, so both together are 6. The id must be below
// 32, or the shift is undefined.
constexpr PIN_SET PinSetOf(PIN_ID id) { return 1u << id; }

inline constexpr DWORD CARD_AUTHENTICATE_PIN_PIN = 1, CARD_AUTHENTICATE_PIN_CHALLENGE_RESPONSE = 2;
inline constexpr DWORD CARD_AUTHENTICATE_GENERATE_SESSION_PIN = 0x10000000;
// Has the same value as CARD_BUFFER_SIZE_ONLY below, so a flag has a meaning only together with
// the call it was passed to.
inline constexpr DWORD CARD_AUTHENTICATE_SESSION_PIN = 0x20000000;
inline constexpr DWORD PIN_CHANGE_FLAG_UNBLOCK = 1, PIN_CHANGE_FLAG_CHANGEPIN = 2;

inline constexpr DWORD CARD_CREATE_CONTAINER_KEY_GEN = 1, CARD_CREATE_CONTAINER_KEY_IMPORT = 2;

inline constexpr DWORD CARD_BUFFER_SIZE_ONLY = 0x20000000, CARD_PADDING_INFO_PRESENT = 0x40000000;
inline constexpr DWORD CARD_PADDING_PKCS1 = 2, CARD_PADDING_PSS = 4;
inline constexpr DWORD CARD_RETURN_KEY_HANDLE = 1;

inline constexpr DWORD CARD_CIPHER_OPERATION = 1, CARD_ASYMMETRIC_OPERATION = 2;
inline constexpr DWORD CP_CACHE_MODE_NO_CACHE = 3;
inline constexpr DWORD CARD_PIN_STRENGTH_PLAINTEXT = 1;
inline constexpr DWORD CARD_KEY_IMPORT_RSA_KEYEST = 2;
inline constexpr DWORD CARD_DATA_VALUE_UNKNOWN = 0xFFFFFFFF;

struct CARD_CAPABILITIES {
  DWORD dwVersion;
  BOOL fCertificateCompression;
  BOOL fKeyGen;
};

struct CARD_KEY_SIZES {
  DWORD dwVersion;
  DWORD dwMinimumBitlen;
  DWORD dwDefaultBitlen;
  DWORD dwMaximumBitlen;
  DWORD dwIncrementalBitlen;
};

struct CARD_FREE_SPACE_INFO {
  DWORD dwVersion;
  DWORD dwBytesAvailable;
  DWORD dwKeyContainersAvailable;
  DWORD dwMaxKeyContainers;
};

// CardGetFileInfo fills this by position, so swapping fields would mix up size and condition
// without an error from the compiler.
struct CARD_FILE_INFO {
  DWORD dwVersion;
  DWORD cbFileSize;
  DWORD AccessCondition;
};

// The signature key comes before the exchange key. A slot without a public key goes out with a
// null pointer and size 0.
struct CONTAINER_INFO {
  DWORD dwVersion;
  DWORD dwReserved;
  DWORD cbSigPublicKey;
  BYTE* pbSigPublicKey;
  DWORD cbKeyExPublicKey;
  BYTE* pbKeyExPublicKey;
};

struct PIN_INFO {
  DWORD dwVersion;
  DWORD PinType;
  DWORD PinPurpose;
  PIN_SET dwChangePermission;
  PIN_SET dwUnblockPermission;
  struct {
    DWORD dwVersion;
    DWORD PinCachePolicyType;
    DWORD dwPinCachePolicyInfo;
  } PinCachePolicy;
  DWORD dwFlags;
};

// Three bytes of padding follow bContainerIndex and put dwKeySpec at 8. The version 1 part ends at
// 36, so the last two fields may be read only after dwVersion has shown that the host's record has
// them.
struct CARD_SIGNING_INFO {
  DWORD dwVersion;
  BYTE bContainerIndex;
  DWORD dwKeySpec;
  DWORD dwSigningFlags;
  ALG_ID aiHashAlg;
  BYTE* pbData;
  DWORD cbData;
  BYTE* pbSignedData;
  DWORD cbSignedData;
  // From version 2 on.
  void* pPaddingInfo;
  DWORD dwPaddingType;
};

// Here the version 1 part ends at 20.
struct CARD_RSA_DECRYPT_INFO {
  DWORD dwVersion;
  BYTE bContainerIndex;
  DWORD dwKeySpec;
  BYTE* pbData;
  DWORD cbData;
  // From version 2 on.
  void* pPaddingInfo;
  DWORD dwPaddingType;
};

struct CARD_DH_AGREEMENT_INFO {
  DWORD dwVersion;
  BYTE bContainerIndex;
  DWORD dwFlags;
  DWORD dwPublicKey;  // The size of the blob.
  BYTE* pbPublicKey;
  BYTE* pbReserved;
  DWORD cbReserved;
  BYTE bSecretAgreementIndex;
};

struct CARD_DERIVE_KEY {
  DWORD dwVersion;
  DWORD dwFlags;
  const wchar_t* pwszKDF;
  BYTE bSecretAgreementIndex;
  void* pParameterList;
  BYTE* pbDerivedKey;
  DWORD cbDerivedKey;
};

struct CARD_DATA {
  // A callback gets the record as its first argument. On 32-bit x86 a WINAPI function removes its
  // own arguments from the stack, so a wrong parameter list would unbalance the host's stack.
  template <typename... Arguments>
  using Callback = DWORD(WINAPI*)(CARD_DATA*, Arguments...);
  using Name = const char*;
  using WideName = const wchar_t*;
  using Data = const BYTE*;

  // Tells how much of the record counts: 164 bytes in version 4, 176 in 5 and 208 in 6.
  DWORD dwVersion;
  const BYTE* pbAtr;
  DWORD cbAtr;
  const wchar_t* pwszCardName;
  // Memory that the host is to keep has to come from here, since the host frees it with the
  // matching pfnCspFree.
  void*(WINAPI* pfnCspAlloc)(SIZE_T);
  void*(WINAPI* pfnCspReAlloc)(void*, SIZE_T);
  void(WINAPI* pfnCspFree)(void*);
  void* pfnCspCacheAddFile;
  void* pfnCspCacheLookupFile;
  void* pfnCspCacheDeleteFile;
  void* pvCacheContext;
  void* pfnCspPadData;
  SCARDCONTEXT hSCardCtx;
  SCARDHANDLE hScard;
  // Holds an id in the form of a pointer: ContextIdOf turns it back into a number, which
  // RunCardCall looks up in the registry.
  void* pvVendorSpecific;

  Callback<> pfnCardDeleteContext;
  Callback<CARD_CAPABILITIES*> pfnCardQueryCapabilities;
  Callback<BYTE, DWORD> pfnCardDeleteContainer;
  Callback<BYTE, DWORD, DWORD, DWORD, Data> pfnCardCreateContainer;
  Callback<BYTE, DWORD, CONTAINER_INFO*> pfnCardGetContainerInfo;
  Callback<WideName, Data, DWORD, DWORD*> pfnCardAuthenticatePin;
  Callback<BYTE**, DWORD*> pfnCardGetChallenge;
  Callback<Data, DWORD, DWORD*> pfnCardAuthenticateChallenge;
  Callback<WideName, Data, DWORD, Data, DWORD, DWORD, DWORD> pfnCardUnblockPin;
  Callback<WideName, Data, DWORD, Data, DWORD, DWORD, DWORD, DWORD*> pfnCardChangeAuthenticator;
  Callback<WideName, DWORD> pfnCardDeauthenticate;
  Callback<Name, DWORD> pfnCardCreateDirectory;
  Callback<Name> pfnCardDeleteDirectory;
  // These two keep the later callbacks in place; without them pfnCardCreateFile would move from
  // 120 to 112.
  void* pvUnused3;
  void* pvUnused4;
  Callback<Name, Name, DWORD, DWORD> pfnCardCreateFile;
  Callback<Name, Name, DWORD, BYTE**, DWORD*> pfnCardReadFile;
  Callback<Name, Name, DWORD, Data, DWORD> pfnCardWriteFile;
  Callback<Name, Name, DWORD> pfnCardDeleteFile;
  Callback<Name, char**, DWORD*, DWORD> pfnCardEnumFiles;
  Callback<Name, Name, CARD_FILE_INFO*> pfnCardGetFileInfo;
  Callback<DWORD, CARD_FREE_SPACE_INFO*> pfnCardQueryFreeSpace;
  Callback<DWORD, DWORD, CARD_KEY_SIZES*> pfnCardQueryKeySizes;
  Callback<CARD_SIGNING_INFO*> pfnCardSignData;
  Callback<CARD_RSA_DECRYPT_INFO*> pfnCardRSADecrypt;
  Callback<CARD_DH_AGREEMENT_INFO*> pfnCardConstructDHAgreement;

  // From version 5 on.
  Callback<CARD_DERIVE_KEY*> pfnCardDeriveKey;
  Callback<BYTE, DWORD> pfnCardDestroyDHAgreement;
  void* pfnCspGetDHAgreement;

  // From version 6 on.
  Callback<PIN_ID, BYTE**, DWORD*, DWORD> pfnCardGetChallengeEx;
  Callback<PIN_ID, DWORD, Data, DWORD, BYTE**, DWORD*, DWORD*> pfnCardAuthenticateEx;
  Callback<DWORD, PIN_ID, Data, DWORD, PIN_ID, Data, DWORD, DWORD, DWORD*>
      pfnCardChangeAuthenticatorEx;
  Callback<PIN_SET, DWORD> pfnCardDeauthenticateEx;
  Callback<BYTE, WideName, BYTE*, DWORD, DWORD*, DWORD> pfnCardGetContainerProperty;
  Callback<BYTE, WideName, Data, DWORD, DWORD> pfnCardSetContainerProperty;
  Callback<WideName, BYTE*, DWORD, DWORD*, DWORD> pfnCardGetProperty;
  Callback<WideName, Data, DWORD, DWORD> pfnCardSetProperty;
};

static_assert(sizeof(CARD_CAPABILITIES) == 12 && sizeof(CARD_KEY_SIZES) == 20);
static_assert(sizeof(CARD_FREE_SPACE_INFO) == 16 && sizeof(CARD_FILE_INFO) == 12);
// Six 4-byte fields make the 24. PIN_INFO has 20 bytes, then the nested 12, then 4.
static_assert(sizeof(CONTAINER_INFO) == 24 && sizeof(PIN_INFO) == 36);
static_assert(sizeof(CARD_SIGNING_INFO) == 44 && offsetof(CARD_SIGNING_INFO, pPaddingInfo) == 36);
// The index byte that ends CARD_DH_AGREEMENT_INFO lies at 28 and is padded up to 32.
static_assert(sizeof(CARD_RSA_DECRYPT_INFO) == 28 && sizeof(CARD_DH_AGREEMENT_INFO) == 32);
static_assert(sizeof(CARD_DERIVE_KEY) == 28);
static_assert(offsetof(CARD_DATA, hSCardCtx) == 48 && offsetof(CARD_DATA, pvUnused3) == 112);
static_assert(offsetof(CARD_DATA, pfnCardDeriveKey) == 164);
static_assert(offsetof(CARD_DATA, pfnCardGetChallengeEx) == 176 && sizeof(CARD_DATA) == 208);

}  // namespace zorv::tokmod
