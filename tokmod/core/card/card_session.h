#pragma once

#include <functional>
#include <optional>

#include "tokmod/core/card/card_connection.h"
#include "tokmod/core/card/login_state.h"
#include "tokmod/core/card/secure_channel.h"
#include "tokmod/core/card/status_word.h"
#include "tokmod/core/card/token.h"

namespace zorv::tokmod {

// A conversation with one card. It opens at the first command, and again whenever the card has
// forgotten it: after a reset, or when another process has opened a channel of its own.
class CardSession {
 public:
  // Commands that belong together, such as a SELECT and its READ BINARY. What one sets up on the
  // card for the next does not survive a re-opening, so a sequence is run again from its start.
  using Sequence = std::function<CK_RV()>;

  // Whether a login that the card has forgotten may be repeated with the kept key.
  enum class SilentLogin { kAllowed, kNever };

  CardSession(CardConnection& connection, LoginState& login)
      : connection_(connection), login_(login) {}

  // The connection's lock, with the session re-opened after a reset. A failure holds nothing.
  [[nodiscard]] CK_RV Lock();
  void Unlock() { connection_.Unlock(); }

  // Runs a sequence under the lock, a bounded number of times. One inside another is part of it.
  [[nodiscard]] CK_RV Run(const Sequence& sequence,
                          SilentLogin silentLogin = SilentLogin::kAllowed);

  // One command as a sequence.
  [[nodiscard]] CK_RV Send(const CommandApdu& command);
  [[nodiscard]] CK_RV Send(const CommandApdu& command, SecureBytes& answer);

  // GET DATA; CKR_DEVICE_ERROR when the answer is shorter than `minSize`.
  [[nodiscard]] CK_RV GetCardData(uint8_t tag, size_t minSize, SecureBytes& answer);
  // Read once, and from then on the only card that the session will talk to.
  [[nodiscard]] CK_RV GetSerialNumber(SerialNumber& serial);

  // Another connection may lead to another card.
  void OnDeviceLent() { serialInDoubt_ = true; }

  // The rest is for use inside a sequence.

  [[nodiscard]] StatusWord TransmitApdu(const CommandApdu& command, SecureBytes* answer = nullptr);
  [[nodiscard]] CK_RV OpenSecureChannel();

  // Proves a PIN key by enciphering a fresh challenge. Without a key it asks for the tries left.
  [[nodiscard]] StatusWord VerifyPinByChallenge(PinRole role, ByteView key);
  // Sends nothing unless the card still has the challenge, since that could cost a try.
  [[nodiscard]] StatusWord PresentCryptogram(PinRole role, ByteView cryptogram);

  // How many bytes the card takes or gives at once; at least 1024.
  size_t IoSize() const { return ioSize_; }

 private:
  enum class State { kClosed, kOpening, kOpen };

  // What a running sequence may still recover from.
  struct Recoveries {
    int resets = 3;
    int lostSessions = 1;
    int lostChannels = 3;
    int lostLogins = 1;
    bool restart = false;
  };

  CK_RV EnsureCardSession();
  CK_RV OpenCardSession();
  CK_RV ReadChannelProfile();
  CK_RV ReadIoSize();
  CK_RV ReadSerialNumber(SerialNumber& serial);
  CK_RV CheckSerialNumber();
  void LogInAgain();

  StatusWord Exchange(ByteView command, SecureBytes& answer);
  StatusWord Unwrap(SecureBytes& answer, bool wanted);
  void NoteSetback(StatusWord word);
  // Whether the card still answers a command of the open session that touches no file.
  bool SessionAnswers();
  void RestartIfAllowed(int& budget);
  void Close();
  void OnCardReset();

  CardConnection& connection_;
  LoginState& login_;
  State state_ = State::kClosed;
  std::optional<Recoveries> running_;
  SecureChannel channel_;
  bool secureMessaging_ = true;
  size_t ioSize_ = 0;  // Zero until the card has described itself.
  std::optional<SerialNumber> serial_;
  bool serialInDoubt_ = false;
  bool loginLost_ = false;     // the card has forgotten the login: present the kept key again
  bool loginInDoubt_ = false;  // the card may have: a refusal shows that it has
  bool hasChallenge_ = false;
};

}  // namespace zorv::tokmod
