#include "tokmod/providers/common/signed_hashes.h"

namespace zorv::tokmod {
namespace {

constexpr struct {
  ALG_ID id;
  std::wstring_view name;
  const HashAlgorithm* hash;
} kHashes[] = {{CALG_MD2, L"MD2", &kMd2},           {CALG_MD5, L"MD5", &kMd5},
               {CALG_SHA1, L"SHA1", &kSha1},        {CALG_SHA_256, L"SHA256", &kSha256},
               {CALG_SHA_384, L"SHA384", &kSha384}, {CALG_SHA_512, L"SHA512", &kSha512}};

}  // namespace

const HashAlgorithm* FindHash(ALG_ID algorithm) {
  for (const auto& row : kHashes) {
    if (row.id == algorithm) return row.hash;
  }
  return nullptr;
}

const HashAlgorithm* FindHashByName(std::wstring_view name) {
  for (const auto& row : kHashes) {
    if (row.name == name) return row.hash;
  }
  return nullptr;
}

std::optional<Bytes> EncodeDigestToSign(ALG_ID algorithm, ByteView digest) {
  if (algorithm == CALG_SSL3_SHAMD5 && digest.size() == kMd5.size + kSha1.size) {
    return ToBytes(digest);
  }
  const HashAlgorithm* hash = FindHash(algorithm);
  if (!hash || digest.size() != hash->size) return std::nullopt;
  return DigestInfo(*hash, digest);
}

}  // namespace zorv::tokmod
