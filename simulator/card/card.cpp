#include "simulator/card/card.h"

#include <fstream>

#include "settings.h"
#include "simulator/card/commands.h"

namespace zorv::simulator {
namespace {

const Bytes kFollowUp = {0x00, 0x0C, 0x00, 0x00, 0x00};

// What a host must send in the clear to get a channel: GET DATA 0x86, INITIALIZE UPDATE and
// EXTERNAL AUTHENTICATE.
bool LeadsToChannel(const Command& command) {
  return (command.ins == 0xCA && command.P1P2() == 0x0186) || command.ins == 0x50 ||
         (command.cla == 0x84 && command.ins == 0x82);
}

bool Has(const std::optional<Fault>& fault, Effect effect) {
  return fault && fault->effect == effect;
}

}  // namespace

Card::Card(Profile profile, Bytes serial, size_t capacity, std::filesystem::path file)
    : file_(std::move(file)) {
  using settings::kCardAtr, settings::kChannelEncryptionKey, settings::kChannelMacKey;
  if (profile.atr.empty()) profile.atr.assign(kCardAtr.begin(), kCardAtr.end());
  chip.profile = std::move(profile);
  chip.memory = {serial.empty() ? RandomBytes(8) : std::move(serial),
                 {kChannelEncryptionKey.begin(), kChannelEncryptionKey.end()},
                 {kChannelMacKey.begin(), kChannelMacKey.end()},
                 capacity};
  if (std::ifstream in(file_); in && !(in >> chip.memory)) {
    throw std::runtime_error(file_.string() + " does not hold a card");
  }
}

Bytes Card::Transmit(const Bytes& wire, uint32_t handle, const std::optional<Fault>& fault) {
  log.push_back({.wire = wire, .handle = handle});
  Bytes answer = std::exchange(deferredAnswer_, {});
  if (answer.empty() || wire != kFollowUp) answer = Answer(wire, fault);

  if (Has(fault, Effect::RawAnswer)) answer = fault->bytes;
  if (Has(fault, Effect::DamageAnswer) && answer.size() > 2) answer[answer.size() - 3] ^= 1;
  if (Has(fault, Effect::DeferAnswer)) {
    deferredAnswer_ = std::exchange(answer, Encode(Status::MoreData));
  }
  if (answer.size() >= 2) log.back().status = Slice(answer, answer.size() - 2);
  Save();
  return answer;
}

void Card::Reset() {
  chip.session = {};
  deferredAnswer_.clear();
}

Bytes Card::Answer(const Bytes& wire, const std::optional<Fault>& fault) try {
  const Command command = Receive(wire);
  log.back().data = command.data;
  if (Has(fault, Effect::Status) || Has(fault, Effect::RawAnswer)) return fault->bytes;

  const bool badPadding = Has(fault, Effect::BadPadding);
  Bytes data = badPadding || Has(fault, Effect::Data) ? fault->bytes : Execute(chip, command);
  if (command.IsProtected() && chip.session.channel) {
    data = chip.session.channel->Wrap(data, !badPadding);
  }
  return data + Encode(Status::Ok);
} catch (Status status) {
  return Encode(status);
} catch (const std::out_of_range&) {
  return Encode(Status::WrongLength);
}

Command Card::Receive(const Bytes& wire) {
  Require(wire.size() <= std::max<size_t>(chip.profile.ioSizeKb, 1) * 1024, Status::WrongLength);
  const Command command = ParseCommand(wire);
  if (!chip.profile.HasSecureMessaging()) {
    // Class 0x8C comes in protected form even here, with a checksum that nobody has keys for.
    if (command.cla == 0x8C) return {0x80, command.ins, command.p1, command.p2};
    Require(!command.IsProtected(), Status::BadSecureMessaging);
    return command;
  }
  if (!command.IsProtected() && LeadsToChannel(command)) return command;

  // A command that fails its check leaves the channel closed.
  std::optional<SecureChannel> channel = std::exchange(chip.session.channel, {});
  Require(command.IsProtected() && channel && channel->IsOpen(), Status::BadSecureMessaging);
  Command plain = channel->Unwrap(command);
  chip.session.channel = std::move(channel);
  return plain;
}

void Card::Save() const {
  if (!file_.empty()) std::ofstream(file_) << chip.memory;
}

}  // namespace zorv::simulator
