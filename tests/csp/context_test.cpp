#include <filesystem>

#include "tests/csp/csp_test.h"
#include "tests/support/child_process.h"

namespace zorv::test {
namespace {

const Bytes kMessage = Hex("54686520717569636B2062726F776E20666F78");

TEST(VerifyContext, AnswersWithoutACardAndDigestsLikeSoft) {
  const Provider provider = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  ASSERT_TRUE(provider) << std::hex << GetLastError();
  const Bytes name = GetParam(provider.Get(), PP_NAME);
  EXPECT_EQ(AsText(name), std::string_view(kProviderName, sizeof kProviderName));
  EXPECT_EQ(GetParam(provider.Get(), PP_PROVTYPE), Bytes({PROV_RSA_FULL, 0, 0, 0}));

  std::vector<ALG_ID> algorithms;
  for (DWORD flags = CRYPT_FIRST;; flags = 0) {
    const Bytes entry = GetParam(provider.Get(), PP_ENUMALGS_EX, flags);
    if (entry.empty()) break;
    algorithms.push_back(reinterpret_cast<const PROV_ENUMALGS_EX*>(entry.data())->aiAlgid);
  }
  EXPECT_LAST_ERROR(ERROR_NO_MORE_ITEMS);
  EXPECT_THAT(algorithms,
              testing::ElementsAre(CALG_RSA_SIGN, CALG_RSA_KEYX, CALG_RC2, CALG_RC4, CALG_DES,
                                   CALG_3DES, CALG_AES_128, CALG_AES_192, CALG_AES_256, CALG_SHA1,
                                   CALG_SHA_256, CALG_SHA_384, CALG_SHA_512, CALG_MD2, CALG_MD5,
                                   CALG_SSL3_SHAMD5, CALG_HMAC));
  DWORD size = 0;
  EXPECT_FALSE(CryptGetProvParam(provider.Get(), PP_ENUMALGS_EX, nullptr, &size, 0));
  EXPECT_LAST_ERROR(ERROR_NO_MORE_ITEMS);

  const Provider soft = AcquireSoft();
  for (ALG_ID algorithm : {CALG_MD5, CALG_SHA1, CALG_SHA_256, CALG_SHA_384, CALG_SHA_512}) {
    const Bytes ours = Digest(provider.Get(), algorithm, kMessage);
    EXPECT_FALSE(ours.empty()) << std::hex << algorithm;
    EXPECT_EQ(ours, Digest(soft.Get(), algorithm, kMessage)) << std::hex << algorithm;
  }
}

// How fast it comes and goes is measured by the csp benchmark.
TEST(VerifyContext, ComesAndGoesFiftyTimes) {
  for (int round = 0; round < 50; ++round) {
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextA(&provider, nullptr, kProviderName, PROV_RSA_FULL,
                                     CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
    BYTE random[16];
    ASSERT_TRUE(CryptGenRandom(provider, sizeof random, random));
    ASSERT_TRUE(CryptReleaseContext(provider, 0));
  }
}

TEST(VerifyContext, RefusesWhatNeedsAToken) {
  const Provider provider = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  HCRYPTKEY key = 0;
  EXPECT_FALSE(CryptGenKey(provider.Get(), AT_SIGNATURE, 0, &key));
  EXPECT_LAST_ERROR(NTE_PERM);
  EXPECT_FALSE(CryptGetUserKey(provider.Get(), AT_KEYEXCHANGE, &key));
  EXPECT_FALSE(Acquire("   ", CRYPT_NEWKEYSET | CRYPT_VERIFYCONTEXT));
  EXPECT_LAST_ERROR(NTE_BAD_FLAGS);
  // No token is there to hold a container.
  EXPECT_FALSE(Acquire("anything", CRYPT_SILENT));
  EXPECT_LAST_ERROR(NTE_FAIL);
}

// Whether two RC4 encryptions without a final call give the same bytes.
bool Rc4Restarts() {
  const Provider provider = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  Key key;
  EXPECT_TRUE(CryptGenKey(provider.Get(), CALG_RC4, 0, key.Receive()));
  Bytes first = Hex("01020304"), second = first;
  DWORD size = 4;
  EXPECT_TRUE(CryptEncrypt(key.Get(), 0, FALSE, 0, first.data(), &size, 4));
  EXPECT_TRUE(CryptEncrypt(key.Get(), 0, FALSE, 0, second.data(), &size, 4));
  return first == second;
}

CHILD_ROLE(Rc4RestartsInTheSpreadsheet) { EXPECT_TRUE(Rc4Restarts()); }

TEST(VerifyContext, RestartsRc4InsideTheSpreadsheetProgramOnly) {
  EXPECT_FALSE(Rc4Restarts());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const auto folder = std::filesystem::temp_directory_path() / "Office";
  std::filesystem::create_directories(folder);
  const auto host = folder / "EXCEL.EXE";
  std::filesystem::copy_file(self, host, std::filesystem::copy_options::overwrite_existing);
  ChildProcess child = ChildProcess::Start(host, L"--child-role Rc4RestartsInTheSpreadsheet");
  EXPECT_EQ(child.Wait(), 0u);
}

TEST(Exports, AnswerUnknownHandlesAndKeepTheErrorConvention) {
  const Exports exports;
  const auto getProvParam =
      exports.Get<BOOL WINAPI(HCRYPTPROV, DWORD, BYTE*, DWORD*, DWORD)>("CPGetProvParam");
  const auto genRandom = exports.Get<BOOL WINAPI(HCRYPTPROV, DWORD, BYTE*)>("CPGenRandom");
  const auto release = exports.Get<BOOL WINAPI(HCRYPTPROV, DWORD)>("CPReleaseContext");
  const auto hashSessionKey =
      exports.Get<BOOL WINAPI(HCRYPTPROV, HCRYPTHASH, HCRYPTKEY, DWORD)>("CPHashSessionKey");
  const auto acquire =
      exports.Get<BOOL WINAPI(HCRYPTPROV*, LPCSTR, DWORD, void*)>("CPAcquireContext");
  const auto destroyKey = exports.Get<BOOL WINAPI(HCRYPTPROV, HCRYPTKEY)>("CPDestroyKey");
  ASSERT_TRUE(getProvParam && genRandom && release && hashSessionKey && acquire && destroyKey);

  HCRYPTPROV provider = 0;
  ASSERT_TRUE(acquire(&provider, nullptr, CRYPT_VERIFYCONTEXT, nullptr));
  BYTE byte;
  EXPECT_FALSE(genRandom(provider, 1, nullptr));
  EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
  DWORD size = 0;
  // A success of CPGetProvParam leaves the last failure; every other success clears it.
  EXPECT_TRUE(getProvParam(provider, PP_NAME, nullptr, &size, 0));
  EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(genRandom(provider, 1, &byte));
  EXPECT_LAST_ERROR(0);
  EXPECT_FALSE(hashSessionKey(provider, 0, 0, 0));
  EXPECT_LAST_ERROR(E_NOTIMPL);
  // The container's keys need no destruction; a key that was never made cannot be destroyed.
  EXPECT_TRUE(destroyKey(provider, 0xFFFF0F1A));
  EXPECT_FALSE(destroyKey(provider, 0xB0001234));
  EXPECT_LAST_ERROR(NTE_FAIL);
  ASSERT_TRUE(release(provider, 0));

  for (HCRYPTPROV unknown : {provider, HCRYPTPROV{0}, HCRYPTPROV{0x7FFFFFF}}) {
    EXPECT_FALSE(genRandom(unknown, 1, nullptr));
    EXPECT_LAST_ERROR(NTE_BAD_UID);
    EXPECT_FALSE(getProvParam(unknown, PP_NAME, nullptr, &size, 0));
    EXPECT_LAST_ERROR(NTE_BAD_UID);
    EXPECT_FALSE(release(unknown, 0));
    EXPECT_LAST_ERROR(NTE_BAD_UID);
  }

  HCRYPTPROV failed = 0;
  EXPECT_FALSE(acquire(&failed, "x", CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET, nullptr));
  EXPECT_LAST_ERROR(NTE_BAD_FLAGS);
  EXPECT_EQ(failed, 0xFFFFFFFFu);
  // The handle that the failed acquire had taken is gone: the next one follows it.
  HCRYPTPROV next = 0;
  ASSERT_TRUE(acquire(&next, nullptr, CRYPT_VERIFYCONTEXT, nullptr));
  EXPECT_EQ(next, provider + 2);
  EXPECT_FALSE(getProvParam(provider + 1, PP_NAME, nullptr, &size, 0));
  EXPECT_LAST_ERROR(NTE_BAD_UID);
  EXPECT_TRUE(release(next, 0));
}

}  // namespace
}  // namespace zorv::test
