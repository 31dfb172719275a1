/* What the token library offers beyond PKCS#11: its vendor attributes, its slot events and the
 * auxiliary function table. Resolve E_GetAuxFunctionList by name, like C_GetFunctionList. */
#pragma once

#include "cryptoki.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Of a key, read-only: its key file or key slot on the card; zero or absent for a software key. */
#define CKA_KEY_FID 0x80000100UL
/* Of a certificate, public key or private key: the name of its key container, as ANSI text. */
#define CKA_CONTAINER_NAME 0x80515A54UL

/* The events of E_WaitForSlotEventEx. All but the first five and the last come from other
 * processes. */
#define E_EVENT_TOKEN_INSERTED 1UL
#define E_EVENT_TOKEN_REMOVED 2UL
#define E_EVENT_OBJECT_CREATED 3UL /* The value of these three is the object's handle. */
#define E_EVENT_OBJECT_DESTROYED 4UL
#define E_EVENT_OBJECT_MODIFIED 5UL
#define E_EVENT_PIN_CHANGED 6UL
#define E_EVENT_PIN_LOCKED 7UL
#define E_EVENT_LOGIN_FAILED 9UL
#define E_EVENT_OBJECT_CREATE_BEGIN 259UL /* The value of these three is the object's class. */
#define E_EVENT_OBJECT_CREATE_DONE 260UL
#define E_EVENT_OBJECT_CREATE_FAILED 261UL
#define E_EVENT_KEY_PAIR_GEN_BEGIN 262UL
#define E_EVENT_KEY_PAIR_GEN_DONE 263UL
#define E_EVENT_KEY_PAIR_GEN_FAILED 264UL
#define E_EVENT_TOKEN_FORMAT_BEGIN 265UL
#define E_EVENT_TOKEN_FORMAT_DONE 266UL
#define E_EVENT_TOKEN_FORMAT_FAILED 267UL
#define E_EVENT_TOKEN_INIT_BEGIN 268UL
#define E_EVENT_TOKEN_INIT_DONE 269UL
#define E_EVENT_TOKEN_INIT_FAILED 270UL
#define E_EVENT_TOKEN_NOTICE_1 271UL
#define E_EVENT_TOKEN_NOTICE_2 272UL
#define E_EVENT_ALL_TOKENS_REMOVED 276UL

/* The states of E_GetLoginTimeoutState. */
#define E_LOGIN_NOT_EXPIRED 0UL
#define E_LOGIN_EXPIRED 1UL
#define E_LOGIN_NO_TIMEOUT 2UL

#pragma pack(push, 1)

typedef struct E_PIN_INFO {
  CK_BYTE soMaxRetries;
  CK_BYTE soRemainingRetries; /* 0: blocked */
  CK_BYTE userMaxRetries;
  CK_BYTE userRemainingRetries; /* 0: blocked */
  CK_FLAGS flags;               /* as in CK_TOKEN_INFO */
} E_PIN_INFO;

/* The texts are zero-terminated. */
typedef struct E_PRIVATE_INIT_PARAMS {
  CK_BYTE reserved1[2];
  const char* label; /* not empty; 32 bytes are kept */
  CK_BYTE reserved2[4];
  const char* soPin; /* 8 to 12 bytes */
  const char* userPin;
  CK_BYTE soMaxRetries; /* 1 to 15 */
  CK_BYTE userMaxRetries;
  CK_BYTE reserved3[15];
  CK_ULONG loginTimeout; /* idle milliseconds; 0: none */
} E_PRIVATE_INIT_PARAMS;

/* Every entry but E_NoOp needs C_Initialize. */
typedef struct E_AUX_FUNCTION_LIST {
  CK_VERSION version;
  /* Erases and personalises the card. It asks for no PIN. */
  CK_RV (*E_PrivateInitToken)(CK_SLOT_ID slot, E_PRIVATE_INIT_PARAMS* params);
  /* Needs no login; the three middle arguments are not read. */
  CK_RV(*E_SetTokenLabel)
  (CK_SLOT_ID slot, CK_USER_TYPE, CK_UTF8CHAR*, CK_ULONG, const char* label);
  CK_RV (*E_GetPinInfo)(CK_SLOT_ID slot, E_PIN_INFO* info);
  /* Blocks unless flags is CKF_DONT_BLOCK. A thread sees no event from before its first call. */
  CK_RV(*E_WaitForSlotEventEx)
  (CK_FLAGS flags, CK_SLOT_ID* slot, CK_ULONG* event, CK_ULONG* data, void* reserved);
  CK_RV (*E_NoOp)(void);
  /* Renews the idle timer, or logs out when it has run out. */
  CK_RV (*E_TouchToken)(CK_SLOT_ID slot);
  CK_RV (*E_GetLoginTimeout)(CK_SLOT_ID slot, CK_ULONG* milliseconds);
  /* Does not count as activity. `query` must be true; `size` is that of *state, in and out. */
  CK_RV (*E_GetLoginTimeoutState)(CK_SLOT_ID slot, CK_BBOOL query, CK_ULONG* state, CK_ULONG* size);
  /* Sends both token notices to the other processes. The pointers must not be null. */
  CK_RV (*E_NotifyTokenEvent)(CK_SLOT_ID slot, void*, void*);
  CK_RV (*E_TouchTokenEx)(CK_SLOT_ID slot, void*);
  void* reserved1[4];
  /* Keeps the token for the calling thread until it has called E_UnlockToken as often. */
  CK_RV (*E_LockToken)(CK_SLOT_ID slot);
  CK_RV (*E_LockTokenEx)(CK_SLOT_ID slot);
  CK_RV (*E_UnlockToken)(CK_SLOT_ID slot);
  void* reserved2[3];
} E_AUX_FUNCTION_LIST;

#pragma pack(pop)

CK_RV E_GetAuxFunctionList(E_AUX_FUNCTION_LIST** list);
typedef CK_RV (*E_GetAuxFunctionListPtr)(E_AUX_FUNCTION_LIST** list);

#ifdef __cplusplus
}
#endif
