#pragma once

#include <gmock/gmock.h>

#include "base/system_library.h"
#include "base/win32_handles.h"
#include "tests/support/crypto_api.h"
#include "tests/support/environment.h"
#include "tests/support/openssl_key.h"
#include "tests/support/token_fixture.h"

namespace zorv::test {

// Windows declares the NTE_* and SCARD_* codes signed.
#define EXPECT_LAST_ERROR(expected) EXPECT_EQ(GetLastError(), static_cast<DWORD>(expected))

// Wine's own software provider, the independent peer.
Provider AcquireSoft(DWORD flags = CRYPT_VERIFYCONTEXT);

Bytes GetParam(HCRYPTPROV provider, DWORD parameter, DWORD flags = 0);
Bytes HashValue(HCRYPTHASH hash);
Bytes Digest(HCRYPTPROV provider, ALG_ID algorithm, ByteView data);
bool Verifies(HCRYPTPROV provider, HCRYPTKEY key, ALG_ID algorithm, ByteView data,
              ByteView signature);
Key ImportBlob(HCRYPTPROV provider, ByteView blob, HCRYPTKEY wrapping = 0, DWORD flags = 0);

// Every container that PP_ENUMCONTAINERS names, from the first.
std::vector<std::string> EnumerateContainers(HCRYPTPROV provider);

// The exports themselves, for the handles that advapi32 would not pass on.
struct Exports {
  template <typename Function>
  Function* Get(const char* name) const {
    return reinterpret_cast<Function*>(
        reinterpret_cast<void*>(GetProcAddress(library.Get(), name)));
  }

  UniqueModule library = LoadSystemLibrary(L"tokmod.dll");
};

// A formatted token in a reader of its own, with nobody logged in.
class CspTest : public testing::Test {
 protected:
  // "\\.\<reader>\<container>".
  std::string FullName(const std::string& container) const;
  // Logs the user in through the provider's PIN parameter.
  void LogIn(HCRYPTPROV provider) const;
  // A new container with the user logged in.
  Provider NewContainer(const std::string& name) const;

  TestToken token;
};

}  // namespace zorv::test
