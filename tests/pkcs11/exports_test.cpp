#include <gmock/gmock.h>

#include <cstring>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/token_fixture.h"

namespace zorv::test {
namespace {

// The standard's function list in its order, with the ordinal at which each is exported.
constexpr struct {
  const char* name;
  WORD ordinal;
} kFunctions[] = {
    {"C_Initialize", 74},
    {"C_Finalize", 53},
    {"C_GetInfo", 63},
    {"C_GetFunctionList", 61},
    {"C_GetSlotList", 70},
    {"C_GetSlotInfo", 69},
    {"C_GetTokenInfo", 71},
    {"C_GetMechanismList", 65},
    {"C_GetMechanismInfo", 64},
    {"C_InitToken", 73},
    {"C_InitPIN", 72},
    {"C_SetPIN", 81},
    {"C_OpenSession", 77},
    {"C_CloseSession", 32},
    {"C_CloseAllSessions", 31},
    {"C_GetSessionInfo", 68},
    {"C_GetOperationState", 67},
    {"C_SetOperationState", 80},
    {"C_Login", 75},
    {"C_Logout", 76},
    {"C_CreateObject", 34},
    {"C_CopyObject", 33},
    {"C_DestroyObject", 42},
    {"C_GetObjectSize", 66},
    {"C_GetAttributeValue", 60},
    {"C_SetAttributeValue", 79},
    {"C_FindObjectsInit", 56},
    {"C_FindObjects", 54},
    {"C_FindObjectsFinal", 55},
    {"C_EncryptInit", 51},
    {"C_Encrypt", 49},
    {"C_EncryptUpdate", 52},
    {"C_EncryptFinal", 50},
    {"C_DecryptInit", 38},
    {"C_Decrypt", 35},
    {"C_DecryptUpdate", 39},
    {"C_DecryptFinal", 37},
    {"C_DigestInit", 46},
    {"C_Digest", 43},
    {"C_DigestUpdate", 48},
    {"C_DigestKey", 47},
    {"C_DigestFinal", 45},
    {"C_SignInit", 85},
    {"C_Sign", 82},
    {"C_SignUpdate", 88},
    {"C_SignFinal", 84},
    {"C_SignRecoverInit", 87},
    {"C_SignRecover", 86},
    {"C_VerifyInit", 92},
    {"C_Verify", 90},
    {"C_VerifyUpdate", 95},
    {"C_VerifyFinal", 91},
    {"C_VerifyRecoverInit", 94},
    {"C_VerifyRecover", 93},
    {"C_DigestEncryptUpdate", 44},
    {"C_DecryptDigestUpdate", 36},
    {"C_SignEncryptUpdate", 83},
    {"C_DecryptVerifyUpdate", 40},
    {"C_GenerateKey", 57},
    {"C_GenerateKeyPair", 58},
    {"C_WrapKey", 97},
    {"C_UnwrapKey", 89},
    {"C_DeriveKey", 41},
    {"C_SeedRandom", 78},
    {"C_GenerateRandom", 59},
    {"C_GetFunctionStatus", 62},
    {"C_CancelFunction", 30},
    {"C_WaitForSlotEvent", 96},
};
static_assert(std::size(kFunctions) == 68);

void* ByName(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(TokenModule(), name));
}
void* ByOrdinal(WORD ordinal) {
  return reinterpret_cast<void*>(GetProcAddress(TokenModule(), MAKEINTRESOURCEA(ordinal)));
}

// The pointer at a byte offset of a table, read as an application that knows only offsets would.
void* EntryAt(const void* table, size_t offset) {
  void* entry;
  std::memcpy(&entry, static_cast<const uint8_t*>(table) + offset, sizeof entry);
  return entry;
}

TEST(Exports, EveryFunctionIsAtItsOrdinalAndItsPlaceInTheList) {
  const CK_FUNCTION_LIST* list;
  ASSERT_EQ(P11().C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
  ASSERT_EQ(P11().C_GetFunctionList(const_cast<CK_FUNCTION_LIST**>(&list)), CKR_OK);
  const auto* bytes = reinterpret_cast<const uint8_t*>(list);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 20);
  for (size_t i = 0; i < std::size(kFunctions); ++i) {
    const auto& [name, ordinal] = kFunctions[i];
    SCOPED_TRACE(name);
    ASSERT_NE(ByName(name), nullptr);
    EXPECT_EQ(ByOrdinal(ordinal), ByName(name));
    EXPECT_EQ(EntryAt(list, 2 + 4 * i), ByName(name));
  }
  EXPECT_EQ(ByOrdinal(98), ByName("E_GetAuxFunctionList"));
  EXPECT_NE(ByName("E_GetAuxFunctionList"), nullptr);
}

// Callers of the other interfaces also import by ordinal: the providers and the installer's
// helpers take the first 29, and nothing lies beyond the 98.
TEST(Exports, TheProvidersAndTheInstallerHelpersAreAtTheirOrdinals) {
  const char* const kInOrder[] = {
      "CPAcquireContext",  "CPReleaseContext",   "CPSetProvParam",
      "CPGetProvParam",    "CPEncrypt",          "CPDecrypt",
      "CPCreateHash",      "CPHashData",         "CPSetHashParam",
      "CPGetHashParam",    "CPDestroyHash",      "CPSignHash",
      "CPVerifySignature", "CPGenKey",           "CPDestroyKey",
      "CPSetKeyParam",     "CPGetKeyParam",      "CPExportKey",
      "CPImportKey",       "CPGetUserKey",       "CPDeriveKey",
      "CPGenRandom",       "CPHashSessionKey",   "eb_RunNoElevated",
      "eb_StartScardSvc",  "CardAcquireContext", "GetKeyStorageInterface",
      "eb_RegKspProvider", "eb_UnRegKspProvider"};
  for (WORD ordinal = 1; ordinal <= std::size(kInOrder); ++ordinal) {
    const char* name = kInOrder[ordinal - 1];
    SCOPED_TRACE(name);
    ASSERT_NE(ByName(name), nullptr);
    EXPECT_EQ(ByOrdinal(ordinal), ByName(name));
  }
  EXPECT_EQ(ByOrdinal(99), nullptr);
}

TEST(Exports, TheAuxiliaryTableHasItsFixedLayout) {
  const auto get = reinterpret_cast<E_GetAuxFunctionListPtr>(ByName("E_GetAuxFunctionList"));
  E_AUX_FUNCTION_LIST* table;
  ASSERT_EQ(get(nullptr), CKR_ARGUMENTS_BAD);
  ASSERT_EQ(get(&table), CKR_OK);
  const auto* bytes = reinterpret_cast<const uint8_t*>(table);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0);
  for (size_t offset = 2; offset <= 38; offset += 4) EXPECT_NE(EntryAt(table, offset), nullptr);
  for (size_t offset : {42, 46, 50, 54, 70, 74, 78}) EXPECT_EQ(EntryAt(table, offset), nullptr);
  EXPECT_NE(EntryAt(table, 58), nullptr);
  EXPECT_EQ(EntryAt(table, 62), EntryAt(table, 58));
  EXPECT_NE(EntryAt(table, 66), nullptr);
}

// Fills a record that is larger than the structure, and tells how many bytes the library wrote.
template <typename Call>
size_t BytesWritten(Call call) {
  uint8_t buffer[256];
  std::memset(buffer, 0xA5, sizeof buffer);
  EXPECT_EQ(call(buffer), CKR_OK);
  size_t last = sizeof buffer;
  while (last > 0 && buffer[last - 1] == 0xA5) --last;
  return last;
}

TEST(Exports, RecordsArePackedAndTheEmptySlotOneDescribesItself) {
  InitializeOnce();
  const auto& p11 = P11();
  EXPECT_EQ(BytesWritten([&](void* out) { return p11.C_GetInfo(static_cast<CK_INFO*>(out)); }),
            72u);
  EXPECT_EQ(BytesWritten(
                [&](void* out) { return p11.C_GetSlotInfo(1, static_cast<CK_SLOT_INFO*>(out)); }),
            104u);

  CK_SLOT_INFO slot;
  ASSERT_EQ(p11.C_GetSlotInfo(1, &slot), CKR_OK);
  EXPECT_EQ(FieldText(slot.slotDescription), "ZORV-CA virtual Slot 1");
  EXPECT_EQ(slot.flags, CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
  CK_TOKEN_INFO info;
  EXPECT_EQ(p11.C_GetTokenInfo(1, &info), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(p11.C_GetTokenInfo(999, &info), CKR_SLOT_ID_INVALID);

  CK_ULONG count = 0;
  ASSERT_EQ(p11.C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
  std::vector<CK_SLOT_ID> slots(count);
  ASSERT_EQ(p11.C_GetSlotList(CK_FALSE, slots.data(), &count), CKR_OK);
  EXPECT_THAT(slots, testing::Contains(1u));
  CK_ULONG none = 0;
  EXPECT_EQ(p11.C_GetSlotList(CK_FALSE, slots.data(), &none), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(none, count);
}

TEST(Exports, TheTokenRecordIsPacked) {
  const TestToken token;
  EXPECT_EQ(BytesWritten([&](void* out) {
              return P11().C_GetTokenInfo(token.slot(), static_cast<CK_TOKEN_INFO*>(out));
            }),
            160u);
}

// In a process of its own, so that nothing has initialised the library yet.
CHILD_ROLE(CountedInitialize) {
  const auto& p11 = P11();
  const auto& aux = Aux();
  CK_SESSION_INFO session;
  CK_ULONG count;
  CK_SLOT_ID slot;
  EXPECT_EQ(p11.C_GetSessionInfo(1, &session), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(p11.C_GetSlotList(CK_FALSE, nullptr, &count), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(p11.C_CopyObject(1, 1, nullptr, 0, nullptr), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(p11.C_SeedRandom(1, nullptr, 0), CKR_RANDOM_SEED_NOT_SUPPORTED);
  EXPECT_EQ(aux.E_NoOp(), CKR_OK);
  EXPECT_EQ(aux.E_TouchToken(1), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(aux.E_WaitForSlotEventEx(CKF_DONT_BLOCK, &slot, &count, &count, nullptr),
            CKR_CRYPTOKI_NOT_INITIALIZED);

  // The first arguments that pass are the only ones ever looked at.
  CK_C_INITIALIZE_ARGS unknownFlag{.flags = 4};
  CK_C_INITIALIZE_ARGS halfTheLocks{.CreateMutex = [](void**) -> CK_RV { return CKR_OK; },
                                    .LockMutex = [](void*) -> CK_RV { return CKR_OK; }};
  CK_C_INITIALIZE_ARGS knownFlags{.flags = CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK};
  EXPECT_EQ(p11.C_Initialize(&unknownFlag), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(p11.C_Initialize(&halfTheLocks), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(p11.C_Initialize(&knownFlags), CKR_OK);
  EXPECT_EQ(p11.C_Initialize(&halfTheLocks), CKR_CRYPTOKI_ALREADY_INITIALIZED);
  EXPECT_EQ(p11.C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);

  // Three counted calls need three C_Finalize.
  int dummy;
  EXPECT_EQ(p11.C_Finalize(&dummy), CKR_ARGUMENTS_BAD);
  for (int left = 2; left >= 0; --left) {
    EXPECT_EQ(p11.C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(p11.C_GetSlotList(CK_FALSE, nullptr, &count),
              left ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED);
  }
  EXPECT_EQ(p11.C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(p11.C_Initialize(nullptr), CKR_OK);
}

TEST(Exports, InitializeIsCountedAndChecksOnlyTheFirstArguments) {
  EXPECT_EQ(ChildProcess::StartRole("CountedInitialize").Wait(), 0u);
}

// A thread that impersonates is served in the Windows session that its token names, looked up at
// each call, as a thread that does not is served in its process's. Here both name the same one,
// whose environment C_Initialize has set up; one that could not be read would be another's.
TEST(Exports, AnImpersonatingThreadIsServedInItsTokensSession) {
  InitializeOnce();
  const auto sessionOf = [](HANDLE token) {
    DWORD id = 0, size;
    EXPECT_TRUE(GetTokenInformation(token, TokenSessionId, &id, sizeof id, &size));
    CloseHandle(token);
    return id;
  };
  HANDLE process;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process));
  const DWORD processSession = sessionOf(process);
  CK_INFO info;
  for (int call = 0; call < 3; ++call) {
    std::thread([&] {
      ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
      HANDLE thread;
      ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &thread));
      EXPECT_EQ(sessionOf(thread), processSession);
      EXPECT_EQ(P11().C_GetInfo(&info), CKR_OK);
      EXPECT_TRUE(RevertToSelf());
      EXPECT_EQ(P11().C_GetInfo(&info), CKR_OK);
    }).join();
  }
}

}  // namespace
}  // namespace zorv::test
