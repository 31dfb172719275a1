#include "tests/csp/csp_test.h"

namespace zorv::test {

Provider AcquireSoft(DWORD flags) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextA(&provider, nullptr, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, flags)) {
    return {};
  }
  return Provider(provider);
}

Bytes GetParam(HCRYPTPROV provider, DWORD parameter, DWORD flags) {
  DWORD size = 0;
  if (!CryptGetProvParam(provider, parameter, nullptr, &size, flags)) return {};
  Bytes value(size);
  if (!CryptGetProvParam(provider, parameter, value.data(), &size, flags)) return {};
  value.resize(size);
  return value;
}

Bytes HashValue(HCRYPTHASH hash) {
  DWORD size = 0;
  if (!CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0)) return {};
  Bytes value(size);
  if (!CryptGetHashParam(hash, HP_HASHVAL, value.data(), &size, 0)) return {};
  return value;
}

Bytes Digest(HCRYPTPROV provider, ALG_ID algorithm, ByteView data) {
  HashObject hash;
  if (!CryptCreateHash(provider, algorithm, 0, 0, hash.Receive())) return {};
  if (!CryptHashData(hash.Get(), data.data(), data.size(), 0)) return {};
  return HashValue(hash.Get());
}

bool Verifies(HCRYPTPROV provider, HCRYPTKEY key, ALG_ID algorithm, ByteView data,
              ByteView signature) {
  HashObject hash;
  return CryptCreateHash(provider, algorithm, 0, 0, hash.Receive()) &&
         CryptHashData(hash.Get(), data.data(), data.size(), 0) &&
         CryptVerifySignatureA(hash.Get(), signature.data(), signature.size(), key, nullptr, 0);
}

Key ImportBlob(HCRYPTPROV provider, ByteView blob, HCRYPTKEY wrapping, DWORD flags) {
  Key key;
  if (!CryptImportKey(provider, blob.data(), blob.size(), wrapping, flags, key.Receive())) {
    return {};
  }
  return key;
}

std::vector<std::string> EnumerateContainers(HCRYPTPROV provider) {
  std::vector<std::string> names;
  for (DWORD flags = CRYPT_FIRST;; flags = 0) {
    char name[300];
    DWORD size = sizeof name;
    if (!CryptGetProvParam(provider, PP_ENUMCONTAINERS, reinterpret_cast<BYTE*>(name), &size,
                           flags)) {
      EXPECT_LAST_ERROR(ERROR_NO_MORE_ITEMS);
      return names;
    }
    names.emplace_back(name);
  }
}

std::string CspTest::FullName(const std::string& container) const {
  return "\\\\.\\" + token.reader().Name() + "\\" + container;
}

void CspTest::LogIn(HCRYPTPROV provider) const {
  ASSERT_TRUE(
      CryptSetProvParam(provider, PP_KEYEXCHANGE_PIN, reinterpret_cast<const BYTE*>(kUserPin), 0))
      << std::hex << GetLastError();
}

Provider CspTest::NewContainer(const std::string& name) const {
  // The login belongs to the token, so a context without a container can give it.
  const Provider verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  LogIn(verify.Get());
  Provider created = Acquire(FullName(name).c_str(), CRYPT_NEWKEYSET);
  EXPECT_TRUE(created) << std::hex << GetLastError();
  return created;
}

}  // namespace zorv::test
