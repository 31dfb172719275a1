#include "tokmod/core/card/card_session.h"

#include "base/system_random.h"
#include "settings.h"
#include "tokmod/core/card/card_layout.h"

namespace zorv::tokmod {
namespace {

constexpr uint8_t kTagSerialNumber = 0x81;
constexpr uint8_t kTagIoSize = 0x84;
constexpr uint8_t kTagChannelProfile = 0x86;

CommandApdu GetDataCommand(uint8_t tag) { return {kGetData, 0x01, tag, {}, 0, true}; }

}  // namespace

CK_RV CardSession::Lock() {
  const CK_RV locked = connection_.Lock();
  if (locked != kCardReset) return locked;
  ScopeExit unlock([this] { Unlock(); });
  OnCardReset();
  // The login waits for the first command: the caller may be about to log out.
  if (!running_) RETURN_IF_FAILED(Run([] { return CKR_OK; }, SilentLogin::kNever));
  unlock.Dismiss();
  return CKR_OK;
}

CK_RV CardSession::Run(const Sequence& sequence, SilentLogin silentLogin) {
  if (running_) return sequence();
  const bool mayLogIn = silentLogin == SilentLogin::kAllowed;
  running_ = Recoveries{.lostLogins = mayLogIn};
  const ScopeExit finish([this] { running_.reset(); });
  RETURN_IF_FAILED(Lock());
  const ScopeExit unlock([this] { Unlock(); });

  CK_RV result;
  do {
    running_->restart = false;
    result = EnsureCardSession();
    if (result != CKR_OK) continue;
    if (mayLogIn && loginLost_ && running_->lostLogins-- > 0) LogInAgain();
    result = sequence();
  } while (running_->restart);
  return result;
}

CK_RV CardSession::Send(const CommandApdu& command) {
  return Run([&] { return MapStatusWord(TransmitApdu(command)); });
}

CK_RV CardSession::Send(const CommandApdu& command, SecureBytes& answer) {
  return Run([&] { return MapStatusWord(TransmitApdu(command, &answer)); });
}

CK_RV CardSession::GetCardData(uint8_t tag, size_t minSize, SecureBytes& answer) {
  RETURN_IF_FAILED(Send(GetDataCommand(tag), answer));
  return answer.size() >= minSize ? CKR_OK : CKR_DEVICE_ERROR;
}

CK_RV CardSession::GetSerialNumber(SerialNumber& serial) {
  if (!serial_) {
    RETURN_IF_FAILED(ReadSerialNumber(serial));
    serial_ = serial;
  }
  serial = *serial_;
  return CKR_OK;
}

StatusWord CardSession::TransmitApdu(const CommandApdu& command, SecureBytes* answer) {
  // A command whose class says "protected" has that form even without secure messaging.
  const bool alwaysProtected =
      (command.instruction.cla & kSecureMessagingBits) == kSecureMessagingBits;
  const bool protect = secureMessaging_ || alwaysProtected;
  SecureBytes data;
  StatusWord word = Exchange(protect ? channel_.SmWrapCommand(command) : EncodeApdu(command), data);
  NoteSetback(word);
  if (word == kSwSuccess && secureMessaging_) word = Unwrap(data, answer != nullptr);

  if (command.instruction == kGetChallenge) hasChallenge_ = word == kSwSuccess;
  if (command.instruction == kExternalAuthenticate) hasChallenge_ = false;
  if (word == kSwSuccess && answer) *answer = std::move(data);
  return word;
}

CK_RV CardSession::OpenSecureChannel() {
  if (!secureMessaging_) return CKR_OK;
  hasChallenge_ = false;
  HostChallenge challenge;
  if (!SystemRandom(challenge)) return CKR_GENERAL_ERROR;
  SecureBytes answer;
  const StatusWord word = Exchange(EncodeApdu({kInitializeUpdate, 0, 0, challenge}), answer);
  if (word == kSwConditionsNotSatisfied) {
    secureMessaging_ = false;
    return CKR_OK;
  }
  RETURN_IF_FAILED(MapStatusWord(word));

  const auto proof = channel_.Handshake({settings::kChannelEncryptionKey, settings::kChannelMacKey},
                                        challenge, answer);
  if (!proof) return CKR_GENERAL_ERROR;
  return MapStatusWord(
      Exchange(EncodeApdu({kAuthenticateChannel, kChannelSecurityLevel, 0, *proof}), answer));
}

StatusWord CardSession::VerifyPinByChallenge(PinRole role, ByteView key) {
  SecureBytes challenge;
  if (Send({.instruction = kGetChallenge, .le = 8}, challenge) != CKR_OK || challenge.size() != 8) {
    return kSwNoSession;
  }
  return PresentCryptogram(
      role, key.empty() ? SecureBytes() : CardCbcEncrypt(CardCipher::kDes, key, challenge));
}

StatusWord CardSession::PresentCryptogram(PinRole role, ByteView cryptogram) {
  if (!hasChallenge_) return kSwNoSession;
  const uint8_t reference = 0x80 | static_cast<uint8_t>(role);
  const StatusWord word = TransmitApdu({kExternalAuthenticate, 0x01, reference, cryptogram});
  if (word == kSwSuccess && !cryptogram.empty()) loginLost_ = loginInDoubt_ = false;
  return word;
}

CK_RV CardSession::EnsureCardSession() {
  if (state_ == State::kOpen) {
    // A secure channel shows by itself that the card is still the same.
    if (!serialInDoubt_ || secureMessaging_ || hasChallenge_) return CKR_OK;
    if (CheckSerialNumber() == CKR_OK) return CKR_OK;
  } else {
    state_ = State::kOpening;
    if (OpenCardSession() == CKR_OK && state_ == State::kOpening) {
      state_ = State::kOpen;
      return CKR_OK;
    }
  }
  Close();
  return CKR_DEVICE_ERROR;
}

CK_RV CardSession::OpenCardSession() {
  const bool first = ioSize_ == 0;
  if (first) RETURN_IF_FAILED(ReadChannelProfile());
  RETURN_IF_FAILED(OpenSecureChannel());
  if (first) RETURN_IF_FAILED(ReadIoSize());
  RETURN_IF_FAILED(CheckSerialNumber());
  SecureBytes ignored;
  const CK_RV selected =
      Send({kSelectFile, 0, 0, ByteWriter().Be16(kApplicationDf).View(), 0, true}, ignored);
  return IsMissingFile(selected) ? CKR_OK : selected;  // A blank card has no application yet.
}

CK_RV CardSession::ReadChannelProfile() {
  SecureBytes profile;
  RETURN_IF_FAILED(
      MapStatusWord(Exchange(EncodeApdu(GetDataCommand(kTagChannelProfile)), profile)));
  if (profile.size() < 3) return CKR_DEVICE_ERROR;
  channel_ = SecureChannel(profile[2] == 1 ? CardCipher::kAes : CardCipher::kDes);
  secureMessaging_ = profile.size() < 17 || profile[14] != 0x84 || profile[16] != 0;
  return CKR_OK;
}

CK_RV CardSession::ReadIoSize() {
  SecureBytes kilobytes;
  RETURN_IF_FAILED(GetCardData(kTagIoSize, 1, kilobytes));
  ioSize_ = std::min<size_t>(kilobytes[0] * 1024, kMaxApduSize);
  return ioSize_ != 0 ? CKR_OK : CKR_DEVICE_ERROR;
}

CK_RV CardSession::ReadSerialNumber(SerialNumber& serial) {
  constexpr size_t kOffset = 4;
  SecureBytes answer;
  RETURN_IF_FAILED(GetCardData(kTagSerialNumber, kOffset + serial.size(), answer));
  // An answer of another length is no serial number, and would bind the session to no card.
  if (answer.size() != kOffset + serial.size()) return CKR_DEVICE_ERROR;
  std::copy_n(answer.begin() + kOffset, serial.size(), serial.begin());
  return CKR_OK;
}

// The card may have been swapped before the reader monitor has noticed.
CK_RV CardSession::CheckSerialNumber() {
  if (serial_) {
    SerialNumber serial;
    RETURN_IF_FAILED(ReadSerialNumber(serial));
    if (serial != *serial_) return CKR_DEVICE_ERROR;
  }
  serialInDoubt_ = false;
  return CKR_OK;
}

// Whatever comes of it, the sequence goes on: the card will refuse what needs the login.
void CardSession::LogInAgain() {
  loginLost_ = false;
  if (!login_.HasKey()) return;
  const PinRole role = login_.KeyOwner();
  if (IsPinRefusal(VerifyPinByChallenge(role, login_.Key()))) login_.Logout(role);
}

StatusWord CardSession::Exchange(ByteView command, SecureBytes& answer) {
  // After a setback, the rest of the sequence would act on a state that is gone.
  if (!running_ || running_->restart || state_ == State::kClosed) return kSwNoSession;
  if (command.size() > kMaxApduSize) return kSwNotSent;
  StatusWord word = kSwNotSent;
  const CK_RV result = connection_.CurrentDevice()->Transmit(command, answer, word);
  if (result == kCardReset) {
    OnCardReset();
    RestartIfAllowed(running_->resets);
  }
  if (result == CKR_OK) return word;
  return result == CKR_DEVICE_REMOVED ? kSwCardGone : kSwNotSent;
}

StatusWord CardSession::Unwrap(SecureBytes& answer, bool wanted) {
  if (!settings::kCheckAnswerMac || channel_.IsAuthenticAnswer(answer)) {
    if (!wanted) return kSwSuccess;
    if (auto data = channel_.SmUnwrapResponse(answer)) {
      answer = std::move(*data);
      return kSwSuccess;
    }
  }
  Close();
  return kSwNoSession;
}

// The kept PIN is presented again only once the card has shown that the session was lost: a reset,
// a channel that it no longer knows, a "conditions not satisfied" that a command meeting no file
// gets too, or a refusal in a session opened anew. A refusal alone shows nothing: the file's access
// rule may say no.
void CardSession::NoteSetback(StatusWord word) {
  if (state_ != State::kOpen) return;
  if (word == kSwBadSecureMessaging && secureMessaging_) {
    Close();
    RestartIfAllowed(running_->lostChannels);
  } else if (word == kSwConditionsNotSatisfied && secureMessaging_ && running_->lostSessions > 0) {
    // The word also means "file exists".
    --running_->lostSessions;
    if (!SessionAnswers()) {
      OnCardReset();
      running_->restart = true;
    }
  } else if (word == kSwSecurityNotSatisfied && loginInDoubt_ && login_.HasKey() &&
             running_->lostLogins > 0) {
    loginLost_ = true;
    running_->restart = true;
  }
}

bool CardSession::SessionAnswers() {
  SecureBytes ignored;
  return TransmitApdu(GetDataCommand(kTagSerialNumber), &ignored) == kSwSuccess;
}

void CardSession::RestartIfAllowed(int& budget) { running_->restart = budget-- > 0; }

// A session opened anew may have lost the login, which the next refusal shows.
void CardSession::Close() {
  state_ = State::kClosed;
  hasChallenge_ = false;
  loginInDoubt_ = login_.HasKey();
}

void CardSession::OnCardReset() {
  Close();
  loginLost_ = true;
}

}  // namespace zorv::tokmod
