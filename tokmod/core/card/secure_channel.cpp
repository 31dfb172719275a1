/*
 * Sets up session keys with the card, then wraps commands and checks and decrypts answers.
 * Handshake derives the keys and seeds the counter with its own MAC. SmWrapCommand advances the
 * counter, and IsAuthenticAnswer computes its MAC from the same value, so an answer must be
 * checked before the next command is wrapped. SmUnwrapResponse checks no MAC; that is left to
 * IsAuthenticAnswer.
 */
#include "tokmod/core/card/secure_channel.h"

#include "base/byte_reader.h"

namespace zorv::tokmod {
namespace {

constexpr uint8_t kTagCryptogram = 0x87;
constexpr uint8_t kTagMac = 0x8E;
constexpr uint8_t kTagLe = 0x97;
constexpr uint8_t kTagStatus = 0x99;
constexpr uint8_t kIsoPadding = 0x01;
constexpr uint8_t kPaddingMark = 0x80;
constexpr size_t kMacSize = 8;

// Empty when the command states no Le.
Bytes LeField(const CommandApdu& command) {
  if (command.le == 0 && !command.forceLe) return {};
  // 0x7F takes one byte, 0x80 already two: 00 80.
  return (command.le <= 0x7F ? ByteWriter().U8(command.le) : ByteWriter().Be16(command.le)).Take();
}

// The card writes a length of 0x81 or more in one byte too, so the forms are told apart by where
// the padding indicator stands.
bool ReadCryptogram(ByteView answer, ByteView& ciphertext) {
  ByteReader in(answer);
  uint8_t first, indicator;
  if (!in.Skip(1) || !in.U8(first) || in.Empty()) return false;
  uint16_t length = first;
  if (first == 0x82) {
    if (!in.Be16(length)) return false;
  } else if (first == 0x81 && in.Rest().front() != kIsoPadding) {
    // After 87 81, a 01 is the padding indicator, so 0x81 itself is the length: the indicator and
    // 128 bytes. In 87 81 91 01 the 0x91 is the length.
    if (!in.U8(first)) return false;
    length = first;
  }
  // The length counts the indicator. Above 1 it guarantees some ciphertext, on which the search
  // for the padding in SmUnwrapResponse relies.
  return length > 1 && in.U8(indicator) && indicator == kIsoPadding &&
         in.Take(length - 1, ciphertext);
}

}  // namespace

std::optional<Bytes> SecureChannel::Handshake(const ChannelKeys& staticKeys,
                                              const HostChallenge& hostChallenge, ByteView answer) {
  ByteReader in(answer);
  ByteView card, cardCryptogram;
  // Twelve bytes are passed over, then come the card's challenge and its cryptogram, so the answer
  // needs at least 28 bytes.
  if (!in.Skip(12) || !in.Take(8, card) || !in.Take(8, cardCryptogram)) return std::nullopt;

  const ByteView host = hostChallenge;
  const Bytes derivation = Concat({card.last(4), host.first(4), card.first(4), host.last(4)});
  // The keys must be set before the check, because Cryptogram uses the new encryption key. After a
  // failed handshake they stay in place, unproved.
  encryptionKey_ = CardEcbEncrypt(cipher_, staticKeys.encryption, derivation);
  macKey_ = CardEcbEncrypt(cipher_, staticKeys.mac, derivation);
  if (!ConstantTimeEqual(Cryptogram(host, card), cardCryptogram)) return std::nullopt;

  // The challenges are swapped against the card's cryptogram, so that neither side can echo the
  // other's.
  const Bytes hostCryptogram = Cryptogram(card, host);
  const uint8_t header[] = {kAuthenticateChannel.cla, kAuthenticateChannel.ins,
                            kChannelSecurityLevel, 0, 16};
  const SecureBytes chain = CardCbcEncrypt(cipher_, macKey_, Pad(Concat({header, hostCryptogram})));
  // With DES this is the whole last block, with AES its first half; the rest of an AES counter
  // then starts as zeros.
  const ByteView mac = ByteView(chain).last(BlockSizeOf(cipher_)).first(kMacSize);
  counter_ = {};
  std::ranges::copy(mac, counter_.begin());
  return Concat({hostCryptogram, mac});
}

SecureBytes SecureChannel::SmWrapCommand(const CommandApdu& command) {
  const uint8_t cla = command.instruction.cla | kSecureMessagingBits;
  const uint8_t header[] = {cla, command.instruction.ins, command.p1, command.p2};
  const Bytes objects = DataObjects(command);
  // Header and objects are padded apart, and without objects no second padding is added.
  SecureBytes macInput = Pad(header);
  if (!objects.empty()) Append(macInput, Pad(objects));
  // Must come before Mac, which reads the counter.
  IncrementCounter();

  SecureByteWriter out;
  PutApduLength(out.Put(header), objects.size() + 2 + kMacSize);
  // The closing Le lies outside the MAC; its protected copy is the 97 object.
  return out.Put(objects).U8(kTagMac).U8(kMacSize).Put(Mac(macInput)).Put(LeField(command)).Take();
}

bool SecureChannel::IsAuthenticAnswer(ByteView answer) const {
  static constexpr uint8_t kTrailer[] = {kTagStatus, 2, 0x90, 0x00, kTagMac, kMacSize};
  if (answer.size() < sizeof kTrailer + kMacSize) return false;
  // Drops the 10 bytes of the MAC object, so the status object is covered.
  const ByteView covered = answer.first(answer.size() - 2 - kMacSize);
  return Equal(answer.last(sizeof kTrailer + kMacSize).first(sizeof kTrailer), kTrailer) &&
         ConstantTimeEqual(answer.last(kMacSize), Mac(Pad(covered)));
}

std::optional<SecureBytes> SecureChannel::SmUnwrapResponse(ByteView answer) const {
  if (answer.empty() || answer.front() == kTagStatus) return SecureBytes();
  ByteView ciphertext;
  if (!ReadCryptogram(answer, ciphertext) || ciphertext.size() % BlockSizeOf(cipher_) != 0) {
    return std::nullopt;
  }
  SecureBytes data = CardCbcDecrypt(cipher_, encryptionKey_, ciphertext);
  // Searches the last block backwards: 11 22 80 00 00 00 00 00 gives end 2, the length of the
  // data.
  size_t end = data.size() - 1;
  while (end > data.size() - BlockSizeOf(cipher_) && data[end] == 0) --end;
  if (data[end] != kPaddingMark || end == 0) return std::nullopt;
  data.resize(end);
  return data;
}

// ISO/IEC 9797-1, padding method 2.
SecureBytes SecureChannel::Pad(ByteView data) const {
  const size_t block = BlockSizeOf(cipher_);
  return SecureByteWriter().Put(data).U8(kPaddingMark).Fill(block - 1 - data.size() % block).Take();
}

Bytes SecureChannel::Cryptogram(ByteView firstChallenge, ByteView secondChallenge) const {
  const SecureBytes chain =
      CardCbcEncrypt(cipher_, encryptionKey_, Pad(Concat({firstChallenge, secondChallenge})));
  // The padded challenges fill 24 bytes with DES and 32 with AES; in both the last block starts at
  // 16.
  return ToBytes(ByteView(chain).subspan(16, 8));
}

// A CBC-MAC from the counter. With DES it is ISO/IEC 9797-1 algorithm 3: single DES up to the last
// block, which gets triple DES.
Bytes SecureChannel::Mac(ByteView padded) const {
  const size_t block = BlockSizeOf(cipher_);
  const ByteView chainKey = cipher_ == CardCipher::kAes ? macKey_ : ByteView(macKey_).first(8);
  const ByteView leading = padded.first(padded.size() - block);
  const ByteView counter = ByteView(counter_).first(block);
  // With a single padded block the leading part is empty, and the counter in front then serves as
  // the IV of the last block.
  const auto chain =
      Concat<SecureBytes>({counter, CardCbcEncrypt(cipher_, chainKey, leading, counter)});
  const SecureBytes last =
      CardCbcEncrypt(cipher_, macKey_, padded.last(block), ByteView(chain).last(block));
  return ToBytes(ByteView(last).first(kMacSize));
}

Bytes SecureChannel::DataObjects(const CommandApdu& command) const {
  ByteWriter out;
  if (!command.data.empty()) {
    const SecureBytes ciphertext = CardCbcEncrypt(cipher_, encryptionKey_, Pad(command.data));
    // The indicator counts: 120 bytes under DES pad to 128, so the length is 129, sent as 82 00
    // 81.
    const size_t length = ciphertext.size() + 1;
    // The form 81 xx is never sent.
    length <= 0x7F ? out.U8(kTagCryptogram).U8(length)
                   : out.U8(kTagCryptogram).U8(0x82).Be16(length);
    out.U8(kIsoPadding).Put(ciphertext);
  }
  if (const Bytes le = LeField(command); !le.empty()) out.U8(kTagLe).U8(le.size()).Put(le);
  return out.Take();
}

void SecureChannel::IncrementCounter() {
  // Carries from the last byte of the block: 00 FF becomes 01 00, and all FF wraps to zero.
  for (size_t i = BlockSizeOf(cipher_); i-- > 0;) {
    if (++counter_[i] != 0) return;
  }
}

}  // namespace zorv::tokmod
