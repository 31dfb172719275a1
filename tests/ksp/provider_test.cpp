#include "tests/ksp/ksp_test.h"

namespace zorv::test {
namespace {

using Provider = KspTest;

// The stack pointer around a call through the table, which a stdcall entry with the wrong
// argument count would leave displaced.
template <typename Call>
ptrdiff_t StackShiftOf(Call call) {
  uintptr_t before = 0, after = 0;
  asm volatile("movl %%esp, %0" : "=r"(before));
  (void)call();
  asm volatile("movl %%esp, %0" : "=r"(after));
  return static_cast<ptrdiff_t>(after - before);
}

TEST_F(Provider, OpensUnderEitherNameAndNoOther) {
  const Table& table = KspHost::table();
  Table* again = nullptr;
  EXPECT_STATUS(KspHost::GetInterface(L"anything", &again, 0x1234), 0);
  EXPECT_EQ(again, &table);
  EXPECT_STATUS(KspHost::GetInterface(nullptr, nullptr, 0), NTE_INVALID_PARAMETER);
  EXPECT_NO_THROW(KspHost(L"ZORV-CA Kel PKI Token CSP v1.0"));
  for (const wchar_t* name : {L"quorvel key storage provider v1.0", L"", L"Microsoft"}) {
    NCRYPT_PROV_HANDLE handle = 0;
    EXPECT_STATUS(table.OpenProvider(&handle, name, 0), NTE_INVALID_PARAMETER);
    EXPECT_EQ(handle, NCRYPT_PROV_HANDLE(-1));
  }
  EXPECT_STATUS(table.OpenProvider(nullptr, kKspName, 0), NTE_INVALID_PARAMETER);
}

TEST_F(Provider, AnswersItsPropertiesWithTheSizeProtocol) {
  const auto get = [&](const wchar_t* name, BYTE* output, DWORD size, DWORD& result) {
    return host.Call(&Table::GetProviderProperty, name, output, size, &result, DWORD(0));
  };
  BYTE buffer[128] = {};
  DWORD result = 0;
  EXPECT_STATUS(get(L"Name", buffer, 67, result), NTE_BUFFER_TOO_SMALL);
  EXPECT_EQ(result, 68u);
  EXPECT_STATUS(get(L"Name", nullptr, 0, result), 0);
  EXPECT_EQ(result, 68u);
  EXPECT_STATUS(get(L"Name", buffer, sizeof buffer, result), 0);
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(buffer)), kKspName);
  EXPECT_STATUS(get(L"Use Context", buffer, sizeof buffer, result), 0);
  EXPECT_EQ(result, 0u);
  const struct {
    const wchar_t* name;
    DWORD value;
  } numbers[] = {{L"Impl Type", 1}, {L"Max Name Length", 260}, {L"Version", 0x10000}};
  for (const auto& [name, value] : numbers) {
    DWORD number = 0;
    EXPECT_STATUS(get(name, reinterpret_cast<BYTE*>(&number), 4, result), 0);
    EXPECT_EQ(number, value) << name;
  }
  EXPECT_STATUS(get(L"name", buffer, sizeof buffer, result), NTE_NOT_SUPPORTED);
  EXPECT_STATUS(get(L"Name", buffer, 67, result), NTE_BUFFER_TOO_SMALL);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BUFFER_TOO_SMALL));
  EXPECT_STATUS(get(std::wstring(65, L'N').c_str(), buffer, sizeof buffer, result),
                NTE_INVALID_PARAMETER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_INVALID_PARAMETER));
  BYTE input[4] = {};
  EXPECT_STATUS(host.Call(&Table::SetProviderProperty, L"Use Context", input, DWORD(4), DWORD(0)),
                0);
  EXPECT_STATUS(host.Call(&Table::SetProviderProperty, L"Name", input, DWORD(4), DWORD(0)),
                NTE_NOT_SUPPORTED);
}

TEST_F(Provider, OffersRsaForSignaturesAndEncryption) {
  EXPECT_STATUS(host.Call(&Table::IsAlgSupported, L"RSA", DWORD(0)), 0);
  EXPECT_STATUS(host.Call(&Table::IsAlgSupported, L"ECDSA_P256", DWORD(0)), NTE_NOT_SUPPORTED);
  for (const DWORD operations : {0u, 0x10u, 0x4u}) {
    DWORD count = 0;
    NCryptAlgorithmName* list = nullptr;
    EXPECT_STATUS(host.Call(&Table::EnumAlgorithms, operations, &count, &list, DWORD(0)), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::wstring(list[0].pszName), L"RSA");
    EXPECT_EQ(list[0].dwClass, 3u);
    EXPECT_EQ(list[0].dwAlgOperations, 0x14u);
    EXPECT_STATUS(KspHost::table().FreeBuffer(list), 0);
  }
  DWORD count = 0;
  NCryptAlgorithmName* list = nullptr;
  EXPECT_STATUS(host.Call(&Table::EnumAlgorithms, DWORD(1), &count, &list, DWORD(0)),
                NTE_NOT_SUPPORTED);
}

TEST_F(Provider, UnsupportedEntriesRefuseAndLeaveTheStackAsItWas) {
  const Table& table = KspHost::table();
  const NCRYPT_PROV_HANDLE provider = host.handle();
  for (const NCRYPT_PROV_HANDLE handle : {provider, NCRYPT_PROV_HANDLE(0xBADBAD)}) {
    const SECURITY_STATUS expected = handle == provider ? NTE_NOT_SUPPORTED : NTE_BAD_UID;
    SECURITY_STATUS results[5] = {};
    const ptrdiff_t shifts[] = {
        StackShiftOf([&] { return results[0] = table.PromptUser(handle, 0, L"x", 0); }),
        StackShiftOf([&] { return results[1] = table.NotifyChangeKey(handle, nullptr, 0); }),
        StackShiftOf([&] { return results[2] = table.SecretAgreement(handle, 0, 0, nullptr, 0); }),
        StackShiftOf([&] {
          return results[3] = table.DeriveKey(handle, 0, L"x", nullptr, nullptr, 0, nullptr, 0);
        }),
        StackShiftOf([&] { return results[4] = table.FreeSecret(handle, 0); })};
    for (size_t i = 0; i < std::size(results); ++i) {
      EXPECT_EQ(results[i], expected) << "entry " << 22 + i;
      EXPECT_EQ(shifts[i], 0) << "entry " << 22 + i;
    }
  }
  BYTE untouched[4] = {1, 2, 3, 4};
  EXPECT_STATUS(table.FreeBuffer(untouched), 0);
  EXPECT_EQ(untouched[0], 1);
}

TEST_F(Provider, FreeingTwiceFindsTheHandleGone) {
  NCRYPT_PROV_HANDLE handle = 0;
  const Table& table = KspHost::table();
  EXPECT_STATUS(table.OpenProvider(&handle, kKspName, 0), 0);
  EXPECT_STATUS(table.FreeProvider(handle), 0);
  EXPECT_STATUS(table.FreeProvider(handle), NTE_BAD_UID);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_UID));
}

}  // namespace
}  // namespace zorv::test
