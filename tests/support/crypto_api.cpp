/*
 * Wraps CryptoAPI calls for tests: a failed call becomes an empty handle or empty bytes, and
 * output of unknown length is fetched by asking for its size and then calling again.
 */
#include "tests/support/crypto_api.h"

namespace zorv::test {

Provider Acquire(const char* container, DWORD flags) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextA(&provider, container, kProviderName, PROV_RSA_FULL, flags)) return {};
  return Provider(provider);
}

Bytes SignDigest(HCRYPTPROV provider, ALG_ID algorithm, ByteView data, DWORD keySpec) {
  HashObject hash;
  DWORD size = 0;
  if (!CryptCreateHash(provider, algorithm, 0, 0, hash.Receive()) ||
      !CryptHashData(hash.Get(), data.data(), data.size(), 0) ||
      !CryptSignHashA(hash.Get(), keySpec, nullptr, 0, nullptr, &size)) {
    return {};
  }
  Bytes signature(size);
  if (!CryptSignHashA(hash.Get(), keySpec, nullptr, 0, signature.data(), &size)) return {};
  // The size asked for first may be an upper bound; the second call writes the real length back,
  // so the unused tail is cut off here.
  signature.resize(size);
  return signature;
}

Bytes ExportBlob(HCRYPTPROV, HCRYPTKEY key, DWORD blobType, HCRYPTKEY wrapping) {
  DWORD size = 0;
  if (!CryptExportKey(key, wrapping, blobType, 0, nullptr, &size)) return {};
  Bytes blob(size);
  if (!CryptExportKey(key, wrapping, blobType, 0, blob.data(), &size)) return {};
  blob.resize(size);
  return blob;
}

}  // namespace zorv::test
