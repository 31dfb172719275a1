#pragma once

#include <optional>

#include "tokmod/core/card/card_cipher.h"
#include "tokmod/core/card/command_apdu.h"

namespace zorv::tokmod {

using HostChallenge = std::array<uint8_t, 8>;

struct ChannelKeys {
  ByteView encryption;
  ByteView mac;
};

// The cryptography of the secure channel: a handshake in the style of GlobalPlatform SCP01, then
// ISO 7816-4 secure messaging over a send sequence counter. It sends nothing itself.
class SecureChannel {
 public:
  explicit SecureChannel(CardCipher cipher = CardCipher::kDes) : cipher_(cipher) {}

  // Takes the card's answer to INITIALIZE UPDATE and derives the session keys. Gives the data of
  // EXTERNAL AUTHENTICATE, or nothing when the card has not proved that it knows the static keys.
  [[nodiscard]] std::optional<Bytes> Handshake(const ChannelKeys& staticKeys,
                                               const HostChallenge& hostChallenge, ByteView answer);

  // Advances the counter: commands must reach the card in the order in which they were wrapped.
  SecureBytes SmWrapCommand(const CommandApdu& command);

  // Whether the answer to the last command ends in the status object 9000 and the right MAC.
  [[nodiscard]] bool IsAuthenticAnswer(ByteView answer) const;

  // The data of an answer; nothing when they are malformed.
  [[nodiscard]] std::optional<SecureBytes> SmUnwrapResponse(ByteView answer) const;

 private:
  SecureBytes Pad(ByteView data) const;
  Bytes Cryptogram(ByteView firstChallenge, ByteView secondChallenge) const;
  Bytes Mac(ByteView padded) const;
  Bytes DataObjects(const CommandApdu& command) const;
  void IncrementCounter();

  CardCipher cipher_;
  SecureBytes encryptionKey_ = SecureBytes(16);
  SecureBytes macKey_ = SecureBytes(16);
  std::array<uint8_t, 16> counter_{};  // Big-endian, one block long.
};

// The security level that EXTERNAL AUTHENTICATE asks for: MACs and encryption.
inline constexpr uint8_t kChannelSecurityLevel = 3;

}  // namespace zorv::tokmod
