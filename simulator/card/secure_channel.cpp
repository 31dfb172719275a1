/*
 * Derives session keys from the two challenges, checks the host's proof that it has the same keys,
 * then checks and decrypts commands and protects the answers. Authenticate must succeed first: it
 * sets counter_, from which the checksums of both directions start. Unwrap raises the counter once
 * per command and Wrap uses that same value, so an answer must be wrapped before the next command
 * is unwrapped.
 */
#include "simulator/card/secure_channel.h"

namespace zorv::simulator {
namespace {

enum Tag : uint8_t { kCryptogram = 0x87, kChecksum = 0x8E, kLe = 0x97, kStatus = 0x99 };

constexpr uint8_t kPaddingIndicator = 0x01;
constexpr size_t kMacSize = 8;

// Counts big-endian, carrying while a byte wraps to 0: 00 FF becomes 01 00.
void Increment(Bytes& counter) {
  for (size_t i = counter.size(); i > 0 && ++counter[--i] == 0;) continue;
}

// Rounds the length up: 13 bytes in blocks of 8 give (13 + 7) / 8 * 8 = 16. Full blocks and empty
// data stay as they are.
Bytes ZeroFilled(Bytes data, size_t block) {
  data.resize((data.size() + block - 1) / block * block);
  return data;
}

}  // namespace

SecureChannel::SecureChannel(Cipher cipher, const Bytes& encryptionKey, const Bytes& macKey,
                             Bytes hostChallenge, Bytes cardChallenge)
    : cipher_(cipher),
      hostChallenge_(std::move(hostChallenge)),
      cardChallenge_(std::move(cardChallenge)) {
  // Reads the members because the parameters have been moved from.
  const Bytes derivation = Slice(cardChallenge_, 4, 4) + Slice(hostChallenge_, 0, 4) +
                           Slice(cardChallenge_, 0, 4) + Slice(hostChallenge_, 4, 4);
  encryptionKey_ = Ecb(cipher, Direction::Encrypt, encryptionKey, derivation);
  macKey_ = Ecb(cipher, Direction::Encrypt, macKey, derivation);
}

void SecureChannel::Authenticate(const Command& command) {
  const Bytes cryptogram = Cryptogram(cardChallenge_, hostChallenge_);
  const Bytes header{command.cla, command.ins, command.p1, command.p2, 2 * kMacSize};
  // Mac() can't serve here, as it starts from the counter that is set below.
  const Bytes chain = Cbc(cipher_, Direction::Encrypt, macKey_, Padded(header + cryptogram));
  const Bytes mac = Slice(chain, chain.size() - BlockSize(cipher_), kMacSize);
  Require(command.data == cryptogram + mac, Status::AuthenticationFailed);
  counter_ = ZeroFilled(mac, BlockSize(cipher_));
}

Command SecureChannel::Unwrap(const Command& command) {
  // Raised before any check, so a refused command uses up a value too.
  Increment(counter_);
  std::vector<Tlv> objects = ParseTlvs(command.data);
  Require(!objects.empty() && objects.back().tag == kChecksum, Status::BadSecureMessaging);
  const Bytes checksum = objects.back().value;
  objects.pop_back();

  Bytes covered = Padded({command.cla, command.ins, command.p1, command.p2});
  if (!objects.empty()) covered = covered + Padded(Slice(command.data, 0, objects.back().end));
  Require(checksum == Mac(covered), Status::BadSecureMessaging);

  Command plain{command.cla, command.ins, command.p1, command.p2};
  for (const auto& [tag, value, end] : objects) {
    if (tag == kLe) {
      plain.le = Number(value, 0, value.size());
      continue;
    }
    Require(tag == kCryptogram && value.at(0) == kPaddingIndicator, Status::BadSecureMessaging);
    plain.data = Unpadded(Cbc(cipher_, Direction::Decrypt, encryptionKey_, Slice(value, 1)));
  }
  // The outer Le is not covered by the checksum, so it must equal the covered one.
  Require(plain.le == command.le, Status::BadSecureMessaging);
  return plain;
}

Bytes SecureChannel::Wrap(const Bytes& data, bool pad) const {
  Bytes objects;
  if (!data.empty()) {
    const Bytes blocks = pad ? Padded(data) : ZeroFilled(data, BlockSize(cipher_));
    objects = EncodeTlv(kCryptogram, Bytes{kPaddingIndicator} +
                                         Cbc(cipher_, Direction::Encrypt, encryptionKey_, blocks));
  }
  objects = objects + EncodeTlv(kStatus, Encode(Status::Ok));
  return objects + EncodeTlv(kChecksum, Mac(Padded(objects)));
}

// Adds at least one byte: in blocks of 8, 4 bytes become 8, and 8 become 16.
Bytes SecureChannel::Padded(const Bytes& data) const {
  return ZeroFilled(data + Bytes{0x80}, BlockSize(cipher_));
}

Bytes SecureChannel::Unpadded(Bytes data) const {
  const Bytes padded = data;
  while (!data.empty() && data.back() == 0) data.pop_back();
  if (!data.empty()) data.pop_back();
  // Padding again and comparing refuses a marker other than 0x80, a filling longer than a block,
  // and data of zeros alone.
  Require(Padded(data) == padded, Status::BadSecureMessaging);
  return data;
}

Bytes SecureChannel::Cryptogram(const Bytes& first, const Bytes& second) const {
  // Two challenges of 8 bytes and their padding make 24 or 32 bytes; the last block starts at 16
  // either way.
  return Slice(Cbc(cipher_, Direction::Encrypt, encryptionKey_, Padded(first + second)), 16, 8);
}

Bytes SecureChannel::Mac(const Bytes& blocks) const {
  if (cipher_ == Cipher::Aes) {
    const Bytes chain = Cbc(cipher_, Direction::Encrypt, macKey_, blocks, counter_);
    return Slice(chain, chain.size() - 16, kMacSize);
  }
  // ISO/IEC 9797-1, MAC algorithm 3.
  const Bytes k1 = Slice(macKey_, 0, 8), k2 = Slice(macKey_, 8, 8);
  const Bytes chain = Cbc(cipher_, Direction::Encrypt, k1, blocks, counter_);
  return Ecb(cipher_, Direction::Encrypt, k1,
             Ecb(cipher_, Direction::Decrypt, k2, Slice(chain, chain.size() - 8)));
}

}  // namespace zorv::simulator
