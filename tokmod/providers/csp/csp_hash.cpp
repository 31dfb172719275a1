/*
 * Runs one hash from creation to its value, as a digest, an HMAC or a value that the caller sets.
 * state_ orders the calls: creation comes first, data may follow in pieces, and the first GetValue
 * or a SetValue makes the result final, after which more data is refused. An HMAC also needs
 * SetHmacInfo before its data, since that picks the digest; its inner pass starts with the first
 * data or, with none, in GetValue.
 */
#include "tokmod/providers/csp/csp_hash.h"

#include "tokmod/providers/common/signed_hashes.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kSsl3ShaMd5Size = 36;
constexpr size_t kHmacBlock = 64;

const HashAlgorithm* HmacDigest(ALG_ID inner) {
  return inner == CALG_MD2 || inner == CALG_MD5 || inner == CALG_SHA1 ? FindHash(inner) : nullptr;
}

}  // namespace

HRESULT CCspHash::Create(ALG_ID algorithm) {
  digest_.reset();
  if (algorithm == CALG_SSL3_SHAMD5) {
    size_ = kSsl3ShaMd5Size;
  } else if (const HashAlgorithm* hash = FindHash(algorithm)) {
    digest_ = std::make_unique<Hash>(*hash);
    size_ = hash->size;
  } else {
    return NTE_BAD_ALGID;
  }
  algorithm_ = algorithm;
  state_ = State::kCreated;
  return S_OK;
}

void CCspHash::CreateHmac(SecureBytes key) {
  algorithm_ = CALG_HMAC;
  size_ = 0;
  hmacKey_ = std::move(key);
  state_ = State::kCreated;
}

HRESULT CCspHash::SetHmacInfo(const HMAC_INFO& info) {
  const HashAlgorithm* inner = HmacDigest(info.HashAlgid);
  if (!IsHmac() || !inner) return NTE_BAD_ALGID;
  if (state_ != State::kCreated) return NTE_BAD_HASH_STATE;
  // Only the standard inner and outer pads are offered; other pads fail when the data come.
  customPads_ = info.cbInnerString || info.cbOuterString;
  digest_ = std::make_unique<Hash>(*inner);
  size_ = inner->size;
  return S_OK;
}

HRESULT CCspHash::HashData(ByteView data) {
  if (state_ == State::kFinal || state_ == State::kClosed) return NTE_BAD_HASH_STATE;
  if (!digest_) return IsHmac() ? NTE_BAD_ALGID : NTE_BAD_HASH_STATE;
  if (customPads_) return NTE_BAD_ALGID;
  if (IsHmac() && state_ == State::kCreated) StartHmac();
  digest_->Update(data);
  state_ = State::kHashing;
  return S_OK;
}

HRESULT CCspHash::GetValue(SecureBytes& value) {
  if (state_ == State::kClosed) return NTE_BAD_HASH_STATE;
  if (state_ != State::kFinal) {
    if (!digest_) return NTE_BAD_HASH_STATE;
    if (customPads_) return NTE_BAD_ALGID;
    if (IsHmac() && state_ == State::kCreated) StartHmac();
    value_ = digest_->Finish();
    if (IsHmac()) {
      // The outer pass reuses the same digest right after Finish with no Restart, so it counts on
      // Finish leaving the digest ready for a new message.
      digest_->Update(PaddedHmacKey(0x5C));
      digest_->Update(value_);
      value_ = digest_->Finish();
    }
    state_ = State::kFinal;
  }
  value = value_;
  return S_OK;
}

HRESULT CCspHash::SetValue(ByteView value) {
  if (state_ == State::kFinal || state_ == State::kClosed || IsHmac()) return NTE_BAD_HASH_STATE;
  // Extra bytes are cut off, and a shorter value is taken as it is.
  value_.assign(value.begin(), value.begin() + std::min(value.size(), size_));
  state_ = State::kFinal;
  return S_OK;
}

HRESULT CCspHash::Close() {
  if (state_ == State::kClosed) return NTE_BAD_HASH_STATE;
  state_ = State::kClosed;
  return S_OK;
}

void CCspHash::StartHmac() {
  // A key over 64 bytes is replaced by its digest, 100 bytes with SHA-1 becoming 20, which also
  // keeps the index in PaddedHmacKey within its block.
  if (hmacKey_.size() > kHmacBlock) hmacKey_ = HashOf(digest_->algorithm(), {hmacKey_});
  digest_->Restart();
  digest_->Update(PaddedHmacKey(0x36));
}

// RFC 2104: the key filled to 64 bytes, XORed with the pad.
SecureBytes CCspHash::PaddedHmacKey(uint8_t pad) const {
  SecureBytes block(kHmacBlock, pad);
  for (size_t i = 0; i < hmacKey_.size(); ++i) block[i] ^= hmacKey_[i];
  return block;
}

}  // namespace zorv::tokmod
