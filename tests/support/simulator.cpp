/*
 * Turns each call into a request of text fields, a verb and then its arguments, and decodes the
 * fields of the answer. Bytes travel as hex and most numbers as decimal. The objects here hold no
 * card state, only the serial number or reader name that tells the simulator which one is meant.
 * All requests of the process go over one connection, one at a time.
 */
#include "tests/support/simulator.h"

#include <mutex>
#include <set>
#include <stdexcept>

#include "base/hex.h"
#include "base/text.h"
#include "simulator/winscard/connection.h"
#include "tests/support/environment.h"

namespace zorv::test {
namespace {

using simulator::Fields;
using std::to_string;

Fields Ask(const Fields& request) {
  // Neither the mutex nor the connection is ever destroyed, so that static objects can still send
  // requests while the process ends.
  static std::mutex& mutex = *new std::mutex;
  static simulator::Connection& connection = *new simulator::Connection;
  const std::lock_guard lock(mutex);
  // The lock spans the whole exchange, which keeps each answer with its request. The first field
  // is "0" for success and is cut off: {"0", "3"} returns {"3"}. Otherwise the last field goes
  // into the exception as the reason.
  const Fields answer = connection.Exchange(request);
  if (answer.empty()) throw std::runtime_error("there is no simulator; use ./dev test");
  if (answer[0] != "0") throw std::runtime_error("simulator: " + request[0] + ": " + answer.back());
  return {answer.begin() + 1, answer.end()};
}

// Puts the verb and the serial number in front: "tries-left" with {"1"} is sent as the verb, the
// serial number in hex, then "1".
Fields Ask(const char* verb, const SimulatedCard& card, Fields arguments = {}) {
  arguments.insert(arguments.begin(), {verb, BytesToHex(card.Serial())});
  return Ask(arguments);
}

Bytes NewCard(const CardProfile& profile) {
  Fields request{"new-card"};
  const auto option = [&](const char* name, const std::string& value) {
    request.insert(request.end(), {name, value});
  };
  // Sent as the enumerator's number, so the order in Channel is part of what the simulator is
  // told.
  option("channel", to_string(static_cast<int>(profile.channel)));
  option("keeps-login", to_string(profile.newChannelKeepsLogin));
  option("io-size", to_string(profile.ioSizeKb));
  option("memory", to_string(profile.memoryKb));
  option("atr", BytesToHex(profile.atr));
  option("serial", BytesToHex(profile.serial));
  option("file", profile.file);
  // No list sends no option at all, while an empty list sends an empty one. The types are decimal,
  // each followed by a space: 1 and 3 give "1 3 ".
  if (profile.mechanisms) {
    std::string list;
    for (uint32_t type : *profile.mechanisms) list += to_string(type) + ' ';
    option("mechanisms", list);
  }
  return Hex(Ask(request)[0]);
}

std::set<std::string>& ReaderNames() {
  static auto& names = *new std::set<std::string>;
  return names;
}

}  // namespace

SimulatedCard::SimulatedCard(const CardProfile& profile) : serial_(NewCard(profile)) {}

SimulatedCard SimulatedCard::WithSerial(ByteView serial) {
  // Sends no request; the serial number is taken as it is.
  return SimulatedCard(ToBytes(serial), nullptr);
}

SimulatedCard SimulatedCard::Clone() const { return WithSerial(Hex(Ask("clone-card", *this)[0])); }

void SimulatedCard::Reset() const { Ask("reset", *this); }

void SimulatedCard::FixNextChallenge(ByteView challenge) const {
  Ask("fix-challenge", *this, {BytesToHex(challenge)});
}

// The effect goes as its number, so the order in Effect matters too. With skip 2 and times 1, two
// matching commands pass and the third is hit.
void SimulatedCard::Inject(const Fault& fault) const {
  Ask("inject", *this,
      {to_string(static_cast<int>(fault.effect)), BytesToHex(fault.bytes), BytesToHex(fault.match),
       to_string(fault.skip), to_string(fault.times)});
}

int SimulatedCard::WaitingFaults() const { return std::stoi(Ask("waiting-faults", *this)[0]); }

int SimulatedCard::ClearFaults() const { return std::stoi(Ask("clear-faults", *this)[0]); }

std::vector<LoggedCommand> SimulatedCard::Log() const {
  const Fields fields = Ask("log", *this);
  std::vector<LoggedCommand> log;
  // Each command takes four fields: the wire bytes, the deciphered data, the status word in hex
  // and the handle in decimal.
  for (size_t i = 0; i < fields.size(); i += 4) {
    const Bytes wire = Hex(fields[i]);
    // INS, P1 and P2 follow the class byte, and a command shorter than four bytes throws here. The
    // "0" in front lets an empty status parse as 0, where stoul would throw, and leaves "9000" at
    // 0x9000.
    log.push_back({wire, wire.at(1), wire.at(2), wire.at(3), Hex(fields[i + 1]),
                   static_cast<uint16_t>(std::stoul("0" + fields[i + 2], nullptr, 16)),
                   std::stoul(fields[i + 3])});
  }
  return log;
}

void SimulatedCard::ClearLog() const { Ask("clear-log", *this); }

int SimulatedCard::UserTriesLeft() const { return std::stoi(Ask("tries-left", *this, {"1"})[0]); }
int SimulatedCard::SoTriesLeft() const { return std::stoi(Ask("tries-left", *this, {"2"})[0]); }
int SimulatedCard::SecurityLevel() const { return std::stoi(Ask("security-level", *this)[0]); }

std::vector<uint16_t> SimulatedCard::FileIds() const {
  std::vector<uint16_t> ids;
  // File identifiers come in decimal, unlike the status words of the log.
  for (const std::string& id : Ask("file-ids", *this)) ids.push_back(std::stoi(id));
  return ids;
}

Bytes SimulatedCard::ReadFile(uint16_t id) const {
  return Hex(Ask("read-file", *this, {to_string(id)})[0]);
}

void SimulatedCard::WriteFile(uint16_t id, size_t offset, ByteView data) const {
  Ask("write-file", *this, {to_string(id), to_string(offset), BytesToHex(data)});
}

// The fields are joined undecoded, so the result is good for comparing and not for parsing.
std::string SimulatedCard::FileImage(uint16_t id) const {
  std::string image;
  for (const std::string& field : Ask("file-image", *this, {to_string(id)})) image += field + ' ';
  return image;
}

Bytes SimulatedCard::SecretKey(uint8_t slot) const {
  return Hex(Ask("secret-key", *this, {to_string(slot)})[0]);
}

Bytes SimulatedCard::ReadableWithoutPin() const {
  return Hex(Ask("readable-without-pin", *this)[0]);
}

size_t SimulatedCard::FreeMemory() const { return std::stoul(Ask("free-memory", *this)[0]); }

void SimulatedCard::SetFreeMemory(size_t bytes) const {
  // The same verb reads the value without an argument and sets it with one.
  Ask("free-memory", *this, {to_string(bytes)});
}

SimulatedReader::SimulatedReader(std::string name) : name_(std::move(name)) {
  // A name is never used twice: a reader plugged under the name of one that has just gone would
  // meet the library's slot for the old one, before its monitor has seen that reader go.
  static int next = 0;
  // Runs only for an empty name. The counter outlives the reader, so once "ZORV-CA Token 0" is
  // taken the search goes on from 1, even after that reader has gone. A number whose name a caller
  // has chosen by hand is passed over.
  for (; name_.empty(); ++next) {
    const std::string candidate = "ZORV-CA Token " + to_string(next);
    if (!ReaderNames().contains(candidate)) name_ = candidate;
  }
  ReaderNames().insert(name_);
  Plug();
}

SimulatedReader::~SimulatedReader() {
  // The card leaves before its reader does, and the name stays registered until the reader is
  // unplugged.
  Remove();
  Unplug();
  ReaderNames().erase(name_);
}

std::wstring SimulatedReader::WideName() const { return Utf8ToWide(name_); }

void SimulatedReader::Insert(const SimulatedCard& card) const {
  Ask({"insert", name_, BytesToHex(card.Serial())});
}

// Without a serial number, "insert" leaves the reader empty.
void SimulatedReader::Remove() const { Ask(Fields{"insert", name_}); }
void SimulatedReader::Unplug() const { Ask({"plug", name_, "0"}); }
void SimulatedReader::Plug() const { Ask({"plug", name_, "1"}); }

uint64_t ServedCardCalls() { return std::stoull(Ask(Fields{"card-calls"})[0]); }

void StopSmartCardService() { Ask(Fields{"set-running", "0"}); }
void StartSmartCardService() { Ask(Fields{"set-running", "1"}); }

}  // namespace zorv::test
