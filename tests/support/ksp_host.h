#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "tokmod/providers/ksp/ksp_interface.h"

namespace zorv::test {

inline constexpr wchar_t kKspName[] = L"Quorvel Key Storage Provider V1.0";

// Stands in for Windows' CNG router: takes the installed library's function table from its
// GetKeyStorageInterface (by ordinal) and calls the entries as the router would. Wine's own
// router answers for providers that do not exist, so the tests never go through it.
class KspHost {
 public:
  using Table = tokmod::NCRYPT_KEY_STORAGE_FUNCTION_TABLE;

  static const Table& table();
  // The library's GetKeyStorageInterface, found by its ordinal.
  static SECURITY_STATUS GetInterface(const wchar_t* name, Table** table, DWORD flags);

  // Opens a provider, which the host frees at its end; throws when it cannot.
  explicit KspHost(const wchar_t* name = kKspName);
  KspHost(const KspHost&) = delete;
  ~KspHost();

  NCRYPT_PROV_HANDLE handle() const { return provider_; }

  //   host.Call(&Table::FreeKey, key)
  template <typename... Parameters, typename... Arguments>
  SECURITY_STATUS Call(SECURITY_STATUS (WINAPI* Table::*entry)(NCRYPT_PROV_HANDLE, Parameters...),
                       Arguments... arguments) const {
    return (table().*entry)(provider_, arguments...);
  }

  // Zero when the call fails; the status is then in `status`.
  NCRYPT_KEY_HANDLE CreateKey(const wchar_t* name, DWORD keySpec = AT_KEYEXCHANGE,
                              DWORD bits = 1024, DWORD flags = 0);
  NCRYPT_KEY_HANDLE OpenKey(const wchar_t* name, DWORD keySpec = AT_KEYEXCHANGE);
  NCRYPT_KEY_HANDLE ImportKey(const wchar_t* blobType, ByteView blob, const wchar_t* name = nullptr,
                              DWORD flags = 0, NCRYPT_KEY_HANDLE importKey = 0);
  // Empty on failure.
  Bytes Export(NCRYPT_KEY_HANDLE key, const wchar_t* blobType);
  Bytes Sign(NCRYPT_KEY_HANDLE key, const wchar_t* hash, ByteView digest);
  Bytes Crypt(bool encrypt, NCRYPT_KEY_HANDLE key, ByteView input);
  Bytes KeyProperty(NCRYPT_KEY_HANDLE key, const wchar_t* name);

  SECURITY_STATUS status = 0;

 private:
  NCRYPT_PROV_HANDLE provider_ = 0;
};

}  // namespace zorv::test
