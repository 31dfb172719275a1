/*
 * Loads the library's key storage function table once and drives it with the provider handle that
 * the constructor opens. The key methods go through Call and leave its result in status, which
 * tells why a handle came back zero or the bytes empty. Methods that return bytes call an entry
 * twice: first without a buffer to learn the size, then with one of that size.
 */
#include "tests/support/ksp_host.h"

#include <stdexcept>

#include "base/system_library.h"

namespace zorv::test {
namespace {

constexpr WORD kInterfaceOrdinal = 27;

using GetInterfaceFunction = SECURITY_STATUS(WINAPI*)(LPCWSTR, KspHost::Table**, DWORD);

}  // namespace

SECURITY_STATUS KspHost::GetInterface(const wchar_t* name, Table** table, DWORD flags) {
  // Release gives up ownership, so the library stays loaded until the process ends; the function
  // pointer and the cached table point into it.
  static const HMODULE library = LoadSystemLibrary(L"tokmod.dll").Release();
  static const auto get =
      FindExport<GetInterfaceFunction>(library, MAKEINTRESOURCEA(kInterfaceOrdinal));
  if (!get) throw std::runtime_error("the library has no key storage provider");
  return get(name, table, flags);
}

const KspHost::Table& KspHost::table() {
  // A throw inside the initialiser leaves the static unset, so the next call tries again. After a
  // success the same table serves all hosts.
  static const Table* const loaded = [] {
    Table* found = nullptr;
    if (GetInterface(kKspName, &found, 0) != 0 || !found) {
      throw std::runtime_error("the library has no key storage provider");
    }
    return found;
  }();
  return *loaded;
}

KspHost::KspHost(const wchar_t* name) {
  if (table().OpenProvider(&provider_, name, 0) != 0) {
    throw std::runtime_error("the provider does not open");
  }
}

KspHost::~KspHost() { table().FreeProvider(provider_); }

NCRYPT_KEY_HANDLE KspHost::CreateKey(const wchar_t* name, DWORD keySpec, DWORD bits, DWORD flags) {
  NCRYPT_KEY_HANDLE key = 0;
  status = Call(&Table::CreatePersistedKey, &key, L"RSA", name, keySpec, 0);
  // The length is set only when it differs from 1024, so a 1024-bit request relies on the
  // provider's default. It has to come before FinalizeKey, because a CNG key takes its length
  // while it is still unfinished.
  if (status == 0 && bits != 1024) {
    status = Call(&Table::SetKeyProperty, key, L"Length", reinterpret_cast<BYTE*>(&bits),
                  DWORD(sizeof bits), DWORD(0));
  }
  if (status == 0) status = Call(&Table::FinalizeKey, key, flags);
  return status == 0 ? key : 0;
}

NCRYPT_KEY_HANDLE KspHost::OpenKey(const wchar_t* name, DWORD keySpec) {
  NCRYPT_KEY_HANDLE key = 0;
  status = Call(&Table::OpenKey, &key, name, keySpec, DWORD(0));
  return status == 0 ? key : 0;
}

NCRYPT_KEY_HANDLE KspHost::ImportKey(const wchar_t* blobType, ByteView blob, const wchar_t* name,
                                     DWORD flags, NCRYPT_KEY_HANDLE importKey) {
  // The size is in bytes and includes the closing zero: "ab" gives (2 + 1) * 2 = 6. Without a name
  // the buffer stays unused, as the call below then passes null for the parameter list.
  NCryptBuffer buffer = {name ? DWORD((wcslen(name) + 1) * sizeof(wchar_t)) : 0,
                         tokmod::kNCryptPkcsKeyNameBuffer, const_cast<wchar_t*>(name)};
  NCryptBufferDesc parameters = {0, 1, &buffer};
  NCRYPT_KEY_HANDLE key = 0;
  // A copy, so that whatever the entry does to its input cannot reach the caller's bytes.
  Bytes data = ToBytes(blob);
  status = Call(&Table::ImportKey, importKey, blobType, name ? &parameters : nullptr, &key,
                data.data(), DWORD(data.size()), flags);
  return status == 0 ? key : 0;
}

Bytes KspHost::Export(NCRYPT_KEY_HANDLE key, const wchar_t* blobType) {
  DWORD size = 0;
  status = Call(&Table::ExportKey, key, NCRYPT_KEY_HANDLE(0), blobType,
                static_cast<NCryptBufferDesc*>(nullptr), static_cast<BYTE*>(nullptr), DWORD(0),
                &size, DWORD(0));
  if (status != 0) return {};
  Bytes blob(size);
  status = Call(&Table::ExportKey, key, NCRYPT_KEY_HANDLE(0), blobType,
                static_cast<NCryptBufferDesc*>(nullptr), blob.data(), size, &size, DWORD(0));
  // On failure the buffer is emptied, so that a caller never takes half-filled bytes for a blob.
  blob.resize(status == 0 ? size : 0);
  return blob;
}

Bytes KspHost::Sign(NCRYPT_KEY_HANDLE key, const wchar_t* hash, ByteView digest) {
  // In CNG this names the hash whose identifier goes into the PKCS #1 padding; a null name leaves
  // the identifier out.
  BCRYPT_PKCS1_PADDING_INFO padding = {hash};
  Bytes input = ToBytes(digest);
  DWORD size = 0;
  status =
      Call(&Table::SignHash, key, static_cast<void*>(&padding), input.data(), DWORD(input.size()),
           static_cast<BYTE*>(nullptr), DWORD(0), &size, DWORD(NCRYPT_PAD_PKCS1_FLAG));
  if (status != 0) return {};
  Bytes signature(size);
  status = Call(&Table::SignHash, key, static_cast<void*>(&padding), input.data(),
                DWORD(input.size()), signature.data(), size, &size, DWORD(NCRYPT_PAD_PKCS1_FLAG));
  signature.resize(status == 0 ? size : 0);
  return signature;
}

Bytes KspHost::Crypt(bool encrypt, NCRYPT_KEY_HANDLE key, ByteView input) {
  // One member pointer serves both calls below, so the size query and the real call cannot go to
  // different entries.
  const auto entry = encrypt ? &Table::Encrypt : &Table::Decrypt;
  Bytes data = ToBytes(input);
  DWORD size = 0;
  status = Call(entry, key, data.data(), DWORD(data.size()), static_cast<void*>(nullptr),
                static_cast<BYTE*>(nullptr), DWORD(0), &size, DWORD(NCRYPT_PAD_PKCS1_FLAG));
  if (status != 0) return {};
  Bytes output(size);
  status = Call(entry, key, data.data(), DWORD(data.size()), static_cast<void*>(nullptr),
                output.data(), size, &size, DWORD(NCRYPT_PAD_PKCS1_FLAG));
  // The shrinking matters most for decryption: with a 1024-bit key the size query may answer 128,
  // the length of the modulus, while the plain text is 5 bytes long.
  output.resize(status == 0 ? size : 0);
  return output;
}

Bytes KspHost::KeyProperty(NCRYPT_KEY_HANDLE key, const wchar_t* name) {
  DWORD size = 0;
  status = Call(&Table::GetKeyProperty, key, name, static_cast<BYTE*>(nullptr), DWORD(0), &size,
                DWORD(0));
  if (status != 0) return {};
  // The value is handed back as raw bytes; the caller has to know whether the property is a
  // number, text or a structure.
  Bytes value(size);
  status = Call(&Table::GetKeyProperty, key, name, value.data(), size, &size, DWORD(0));
  value.resize(status == 0 ? size : 0);
  return value;
}

}  // namespace zorv::test
