#pragma once

#include <gtest/gtest.h>

#include "tests/interruption/judge.h"
#include "tests/interruption/operation.h"
#include "tests/support/cuts.h"

namespace zorv::test {

// The shared cuts, and a reset just before the command, which the library is to ride out.
const std::vector<NamedCut>& Interruptions();

// A prepared token (see Prepare) in a reader of its own, which each run replaces by a clone.
class Interruption : public testing::Test {
 protected:
  void SetUp() override {
    Prepare(token);
    token.Remove();
  }

  // Runs the operation on a clone of the prepared card in this process's reader, with the fault
  // injected after its preparation; the trace is the commands of the step.
  Outcome RunOn(const SimulatedCard& card, const Operation& operation,
                const std::optional<Fault>& fault = {},
                std::vector<LoggedCommand>* trace = nullptr) const;

  // The operation as CutAndJudge runs it, each time on a clone that this process's reader holds,
  // with `judge` to learn from it and to judge its cuts.
  JudgedOperation Judged(const Operation& operation, Judge& judge) const;

  const SimulatedCard& prepared() const { return token.card(); }
  // The card that the operation starts from, of which each run takes a clone.
  const SimulatedCard& start(const Operation& operation) const {
    return operation.startsBlank ? blank : prepared();
  }

  TestToken token{TokenSetup{}, CardProfile{}, "Sweep reader"};
  const SimulatedCard blank{CardProfile{}};
};

}  // namespace zorv::test
