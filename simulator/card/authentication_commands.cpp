#include "simulator/card/commands.h"

namespace zorv::simulator {
namespace {

constexpr size_t kChallengeSize = 8;

[[noreturn]] void ReportTries(const Bytes& pin) {
  throw static_cast<Status>(static_cast<uint16_t>(Status::TriesLeft) | (pin[kKeyTries] & 0x0F));
}

void RequireKeySize(KeyType type, size_t size) {
  const size_t minimum = type == KeyType::Secret ? 8 : 16;
  const size_t maximum = type == KeyType::Secret ? 32 : type == KeyType::Pin ? 24 : 16;
  Require(size >= minimum && size <= maximum && size % 8 == 0, Status::WrongLength);
}

}  // namespace

Bytes InitializeUpdate(Chip& chip, const Command& command) {
  Require(chip.profile.HasSecureMessaging(), Status::ConditionsNotMet);
  Require(!command.IsProtected() && command.data.size() == kChallengeSize, Status::WrongLength);
  const Bytes challenge = chip.NewChallenge(kChallengeSize);
  Session& session = chip.session;
  session.sequence = {};
  if (!chip.profile.newChannelKeepsLogin) session.securityLevel = 0;
  session.channel.emplace(chip.profile.channel == Channel::Aes ? Cipher::Aes : Cipher::Des,
                          chip.memory.channelEncryptionKey, chip.memory.channelMacKey, command.data,
                          challenge);
  return Bytes(12) + challenge + session.channel->CardCryptogram();
}

Bytes AuthenticateChannel(Chip& chip, const Command& command) {
  std::optional<SecureChannel> channel = std::exchange(chip.session.channel, {});
  Require(channel && !channel->IsOpen(), Status::ConditionsNotMet);
  Require(command.P1P2() == 0x0300, Status::BadParameters);
  channel->Authenticate(command);
  chip.session.channel = channel;
  return {};
}

Bytes GetChallenge(Chip& chip, const Command& command) {
  Require(command.le == 8 || command.le == 16, Status::WrongLength);
  return chip.session.sequence.challenge = chip.NewChallenge(command.le);
}

Bytes AuthenticatePin(Chip& chip, const Command& command) {
  const Bytes challenge = std::exchange(chip.session.sequence.challenge, {});
  Require(command.p1 == 1 && (command.p2 & 0x80), Status::BadParameters);
  Bytes& pin = chip.OpenKey(KeyType::Pin, command.p2 & 0x7F, kKeyUse);
  Require((pin[kKeyTries] & 0x0F) > 0, Status::Blocked);
  if (command.data.empty()) ReportTries(pin);
  Require(command.data.size() == kChallengeSize, Status::WrongLength);
  Require(challenge.size() == kChallengeSize, Status::ConditionsNotMet);

  if (command.data != Cbc(Cipher::Des, Direction::Encrypt, Slice(pin, kKeyValue), challenge)) {
    chip.session.securityLevel = 0;
    --pin[kKeyTries];
    ReportTries(pin);
  }
  pin[kKeyTries] = (pin[kKeyTries] >> 4) * 0x11;
  chip.session.securityLevel = pin[kKeyLevel];
  return {};
}

Bytes InstallKey(Chip& chip, const Command& command) {
  const Bytes value = Slice(command.data, kKeyValue);
  const auto type = static_cast<KeyType>(command.data[0]);
  File* keys = chip.memory.KeyFile(chip.session.df);
  Require(keys, Status::FileNotFound);
  chip.RequireAccess(keys->access[kRead]);
  RequireKeySize(type, value.size());
  Require(keys->items.emplace(KeyItem(type, command.data[1]), command.data).second,
          Status::ConditionsNotMet);
  if (type == KeyType::ChannelEncryption) chip.memory.channelEncryptionKey = value;
  if (type == KeyType::ChannelMac) chip.memory.channelMacKey = value;
  return {};
}

Bytes ChangeKey(Chip& chip, const Command& command) {
  const auto type = static_cast<KeyType>(command.p1);
  Require(type == KeyType::Pin || type == KeyType::Secret, Status::BadParameters);
  Bytes& key = chip.OpenKey(type, command.p2, kKeyChange);
  RequireKeySize(type, command.data.size() - 1);
  key = Slice(key, 0, kKeyTries) + command.data;
  return {};
}

}  // namespace zorv::simulator
