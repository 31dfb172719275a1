#pragma once

#include <algorithm>
#include <list>
#include <optional>

#include "simulator/card/bytes.h"

namespace zorv::simulator {

// tests/support/simulator.h describes each, and numbers them alike.
enum class Effect {
  Status,
  RawAnswer,
  Data,
  BadPadding,
  Reset,
  Remove,
  Swap,
  FailTransport,
  LoseAnswer,
  DamageAnswer,
  DeferAnswer,
};

struct Fault {
  Effect effect;
  Bytes bytes;
  Bytes match;  // the command's bytes from INS on
  int skip = 0;
  int times = 1;  // negative: for ever
  bool hasHit = false;
};

class FaultPlan {
 public:
  void Add(Fault fault) { faults_.push_back(std::move(fault)); }

  // The fault that hits this command, if any.
  std::optional<Fault> Next(const Bytes& wire) {
    for (Fault& fault : faults_) {
      if (fault.times == 0 || wire.size() <= fault.match.size() ||
          Slice(wire, 1, fault.match.size()) != fault.match || fault.skip-- > 0) {
        continue;
      }
      if (fault.times > 0) --fault.times;
      fault.hasHit = true;
      return fault;
    }
    return {};
  }

  // How many never hit.
  size_t Waiting() const { return std::ranges::count(faults_, false, &Fault::hasHit); }

  // Returns how many never hit.
  size_t Clear() {
    const size_t unused = Waiting();
    faults_.clear();
    return unused;
  }

 private:
  std::list<Fault> faults_;
};

}  // namespace zorv::simulator
