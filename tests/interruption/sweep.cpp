/*
 * Runs an operation on a simulated card in this process's reader, whole or with a fault, and packs
 * such runs into the callbacks that the cutting loop works with. RunOn inserts the card, lets the
 * operation prepare its step, arms the fault, runs the step and removes the card. Judged binds
 * RunOn to one operation and one judge.
 */
#include "tests/interruption/sweep.h"

namespace zorv::test {

const std::vector<NamedCut>& Interruptions() {
  static const std::vector<NamedCut> all = [] {
    std::vector<NamedCut> cuts{{"reset", {.effect = Effect::Reset}}};
    cuts.insert(cuts.end(), std::begin(kCuts), std::end(kCuts));
    return cuts;
  }();
  return all;
}

Outcome Interruption::RunOn(const SimulatedCard& card, const Operation& operation,
                            const std::optional<Fault>& fault,
                            std::vector<LoggedCommand>* trace) const {
  const std::string& readerName = token.reader().Name();
  token.reader().Insert(card);
  const CK_SLOT_ID slot = WaitForToken(readerName);
  Outcome outcome{Outcome::Api::Pkcs11, CKR_OK};
  {
    // The inner block ends the step's life, and with it the sessions and hosts it holds, before
    // the card is removed.
    const Step step =
        operation.prepare({.slot = slot, .readerName = readerName, .userPin = kUserPin});
    // The log is cleared and the fault armed only after the preparation, so logins and searches
    // made there are neither traced nor cut.
    card.ClearLog();
    if (fault) card.Inject(*fault);
    outcome = step();
    // A fault that is still pending must not hit the release of the step or the judge's later
    // reading of the card.
    card.ClearFaults();
    if (trace) *trace = card.Log();
  }
  token.reader().Remove();
  WaitForRemoval(readerName);
  return outcome;
}

JudgedOperation Interruption::Judged(const Operation& operation, Judge& judge) const {
  // The lambdas refer to the operation and the judge without copying them, so both must outlive
  // the returned value.
  return {.runWhole = [this, &operation](const SimulatedCard& card,
                                         std::vector<LoggedCommand>& trace) -> std::string {
            const Outcome outcome = RunOn(card, operation, {}, &trace);
            return outcome.ok() ? "" : outcome.Text();
          },
          .learn = [&judge](const SimulatedCard& before,
                            const SimulatedCard& after) { return judge.Learn(before, after); },
          .judgeCut =
              [this, &operation, &judge](const SimulatedCard& card, const Fault& fault) {
                // The run is an argument of Verdict, so it has finished, and the card is out of
                // the reader, before the judge looks at it.
                return judge.Verdict(card, RunOn(card, operation, fault));
              }};
}

}  // namespace zorv::test
