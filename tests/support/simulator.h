#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

// Remote control of the installation's simulator (docs/simulator.md). Every call throws when the
// simulator refuses it.
namespace zorv::test {

enum class Channel {
  Aes,
  TripleDes,
  None,     // the card announces that it runs without secure messaging
  Refused,  // it announces nothing, and refuses INITIALIZE UPDATE
};

struct CardProfile {
  Channel channel = Channel::Aes;
  bool newChannelKeepsLogin = false;
  int ioSizeKb = 1;
  int memoryKb = 64;
  std::optional<std::vector<uint32_t>> mechanisms;  // the CKM_ types that it lists; else all it has
  Bytes atr;                                        // empty: the one in the settings
  Bytes serial;                                     // empty: random
  std::string file;  // a path on the build machine that keeps the card, and may hold one already
};

// What goes wrong with a command.
enum class Effect {
  // The command is not carried out.
  Status,      // answers the status word in `bytes`
  RawAnswer,   // answers `bytes` on the wire, status word included, without secure messaging
  Data,        // answers `bytes` and 9000, properly protected
  BadPadding,  // the same with a valid checksum, but filled with zeros instead of padded
  Reset,       // the card is reset just before it
  Remove,      // the card is pulled just before it
  Swap,        // the card with the serial number in `bytes` takes its place just before it
  FailTransport,
  // The command is carried out.
  LoseAnswer,    // the transport fails afterwards
  DamageAnswer,  // one bit of the answer's last data byte (the checksum, if any) flips
  DeferAnswer,   // answers 61xx, and the real answer to the follow-up command
};

struct Fault {
  static constexpr int kForever = -1;

  Effect effect;
  Bytes bytes;
  Bytes match;    // INS, or INS P1, or INS P1 P2 of the commands that count; empty for all
  int skip = 0;   // how many of those pass first
  int times = 1;  // how many are then hit
};

// The three ways of cutting a command that leave the card changed or not: the card pulled just
// before it, its answer lost after the card carried it out, and a refusal.
struct NamedCut {
  const char* name;
  Fault fault;
};

inline const NamedCut kCuts[] = {{"pulled", {.effect = Effect::Remove}},
                                 {"answer lost", {.effect = Effect::LoseAnswer}},
                                 {"refused", {.effect = Effect::Status, .bytes = {0x65, 0x81}}}};

struct LoggedCommand {
  Bytes wire;  // as it was sent
  uint8_t ins, p1, p2;
  Bytes data;  // deciphered
  uint16_t status;
  uint32_t handle;  // the SCARDHANDLE that it came over
};

// A factory-fresh card, in no reader yet. Copies name the same card.
class SimulatedCard {
 public:
  explicit SimulatedCard(const CardProfile& profile = {});

  // The card that another process made.
  static SimulatedCard WithSerial(ByteView serial);

  // A new card with this one's profile, files, keys and PINs, and a serial number of its own.
  SimulatedCard Clone() const;

  const Bytes& Serial() const { return serial_; }

  void Reset() const;
  void FixNextChallenge(ByteView challenge) const;
  void Inject(const Fault& fault) const;
  // How many faults have not yet hit a command.
  int WaitingFaults() const;
  // Returns how many faults had not yet hit a command.
  int ClearFaults() const;

  std::vector<LoggedCommand> Log() const;
  void ClearLog() const;

  int UserTriesLeft() const;
  int SoTriesLeft() const;
  int SecurityLevel() const;  // 0, 6 after the user PIN, 8 after the SO PIN

  // The files of the application DF, whatever their access bytes say.
  std::vector<uint16_t> FileIds() const;
  Bytes ReadFile(uint16_t id) const;
  void WriteFile(uint16_t id, size_t offset, ByteView data) const;
  // Any file, key files too: whatever tells it from another, as one string to compare.
  std::string FileImage(uint16_t id) const;
  Bytes SecretKey(uint8_t slot) const;

  // All that can be read without a PIN, file after file.
  Bytes ReadableWithoutPin() const;

  size_t FreeMemory() const;
  void SetFreeMemory(size_t bytes) const;

 private:
  explicit SimulatedCard(Bytes serial, std::nullptr_t) : serial_(std::move(serial)) {}

  Bytes serial_;
};

// A reader that is plugged in for as long as this object lives.
class SimulatedReader {
 public:
  // Without a name it is "ZORV-CA Token <n>", with the lowest number that this process has free.
  explicit SimulatedReader(std::string name = {});
  SimulatedReader(const SimulatedReader&) = delete;
  ~SimulatedReader();

  const std::string& Name() const { return name_; }  // UTF-8
  std::wstring WideName() const;

  // With a card in the reader this is a swap so quick that only the event counter shows it.
  void Insert(const SimulatedCard& card) const;
  void Remove() const;

  void Unplug() const;
  void Plug() const;

 private:
  std::string name_;
};

// The PC/SC calls on card handles that the service has answered so far, from every process.
uint64_t ServedCardCalls();

// Stopping makes every PC/SC context and handle useless, and resets the cards.
void StopSmartCardService();
void StartSmartCardService();

}  // namespace zorv::test
