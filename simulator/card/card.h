#pragma once

#include <filesystem>

#include "simulator/card/chip.h"
#include "simulator/card/fault.h"

namespace zorv::simulator {

struct LoggedCommand {
  Bytes wire;
  Bytes data;  // deciphered
  Bytes status;
  uint32_t handle;
};

// One card as its reader sees it: bytes in, bytes out.
class Card {
 public:
  // A factory-fresh card, or the one that `file` holds. A file follows every later change.
  Card(Profile profile, Bytes serial, size_t capacity, std::filesystem::path file = {});

  // The answer with its status word. Faults that concern the reader are the caller's.
  Bytes Transmit(const Bytes& wire, uint32_t handle, const std::optional<Fault>& fault);

  void Reset();

  Chip chip;
  FaultPlan faults;
  std::vector<LoggedCommand> log;

 private:
  Bytes Answer(const Bytes& wire, const std::optional<Fault>& fault);
  Command Receive(const Bytes& wire);
  void Save() const;

  std::filesystem::path file_;
  Bytes deferredAnswer_;
};

}  // namespace zorv::simulator
