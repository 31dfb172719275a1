#pragma once

#include <string>
#include <vector>

#include "tests/interruption/operation.h"
#include "tests/support/child_process.h"

namespace zorv::test {

// A second process that is handed cards it has never seen, each in a reader of its own, and says
// what is wrong with what one operation left on them. It ends with this object.
class Judge {
 public:
  // How the operation rewrites a file: `kInPlace` where the card has no room for a copy, so that a
  // cut may leave the file neither old nor new. Only then may its object be hidden, and only where
  // the card's journal names its file as damaged and keeps it.
  enum class Rewrite { kCopied, kInPlace };

  explicit Judge(const std::string& operation, Rewrite rewrite = Rewrite::kCopied);
  Judge(const Judge&) = delete;
  ~Judge();

  // Shows it the prepared card and one on which the operation ran without interruption; it runs
  // the operation once more on the second. The answer is what went wrong there.
  std::vector<std::string> Learn(const SimulatedCard& before, const SimulatedCard& after);

  // What is wrong with a card that the operation left after answering `outcome`.
  std::vector<std::string> Verdict(const SimulatedCard& card, const Outcome& outcome);

 private:
  std::vector<std::string> Ask(const std::string& request);

  Signal asked_{"interruption-judge-asked"};
  Signal answered_{"interruption-judge-answered"};
  ChildProcess process_;
};

}  // namespace zorv::test
