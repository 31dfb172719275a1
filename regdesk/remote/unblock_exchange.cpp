#include "regdesk/remote/unblock_exchange.h"

#include <openssl/des.h>

#include "base/byte_writer.h"
#include "regdesk/remote/encoding.h"

namespace zorv::regdesk {
namespace {

constexpr size_t kBlockSize = sizeof(DES_cblock);
constexpr char kSeparator = '#';

void CryptInPlace(UnblockKey key, MutableByteView blocks, int direction) {
  const auto asBlock = [](const uint8_t* bytes) {
    return reinterpret_cast<DES_cblock*>(const_cast<uint8_t*>(bytes));
  };
  DES_key_schedule halves[2];
  for (size_t i = 0; i < 2; ++i) DES_set_key_unchecked(asBlock(&key[i * kBlockSize]), &halves[i]);
  for (size_t i = 0; i < blocks.size(); i += kBlockSize) {
    DES_ecb2_encrypt(asBlock(&blocks[i]), asBlock(&blocks[i]), &halves[0], &halves[1], direction);
  }
  Wipe(halves, sizeof halves);
}

// Empty unless the text is base64 of whole blocks.
SecureBytes Open(UnblockKey key, std::string_view text) {
  SecureBytes blocks = Base64Decode(text).value_or(SecureBytes());
  if (blocks.size() % kBlockSize != 0) return {};
  CryptInPlace(key, blocks, DES_DECRYPT);
  return blocks;
}

}  // namespace

std::string BuildUnblockRequest(UnblockKey key, std::string_view serial, std::string_view digits) {
  ByteWriter out;
  out.Put(AsBytes(serial)).U8(kSeparator).Put(AsBytes(digits));
  out.Le32(Crc32(out.View()));
  const size_t padding = kBlockSize - out.Size() % kBlockSize;
  Bytes blocks = out.Fill(padding, padding).Take();
  CryptInPlace(key, blocks, DES_ENCRYPT);
  return Base64Encode(blocks);
}

std::optional<SecureString> ParseUnblockAnswer(UnblockKey key, std::string_view answer) {
  const SecureBytes outer = Open(key, answer);
  const size_t end = AsText(outer).find(kSeparator);
  if (end == std::string_view::npos) return {};

  const SecureBytes inner = Open(key, AsText(outer).substr(0, end));
  if (inner.empty() || inner.size() > 2 * kBlockSize) return {};
  // A last byte of zero is padding of no length.
  const uint8_t padding = inner.back();
  if (padding > kBlockSize ||
      std::ranges::count(ByteView(inner).last(padding), padding) != padding) {
    return {};
  }
  const std::string_view text = AsText(inner).substr(0, inner.size() - padding);
  const SecureString pin(text.substr(0, text.find('\0')));
  if (pin.empty()) return {};
  return pin;
}

}  // namespace zorv::regdesk
