#pragma once

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tests/support/simulator.h"

// Cutting an operation at every card command of its uninterrupted run.
namespace zorv::test {

// What went wrong, gathered by effect and finding, with the positions at which it did.
class CutFindings {
 public:
  void Add(const std::string& effect, size_t position, uint8_t instruction,
           const std::string& what);

  bool Empty() const { return groups_.empty(); }
  // How many positions of that effect gave any finding.
  size_t Harmed(const std::string& effect) const;

  // One line for each effect and finding: "pulled at 3(A4)-7(D6) 9(E4): ...", each position with
  // the instruction of the command that it cut.
  std::string Table() const;

 private:
  using Cut = std::pair<size_t, uint8_t>;

  std::map<std::pair<std::string, std::string>, std::vector<Cut>> groups_;
  std::map<std::string, std::set<size_t>> harmed_;
};

// The commands that `step` sends to the card, and only those.
std::vector<LoggedCommand> TraceOf(const SimulatedCard& card, const std::function<void()>& step);

// The commands of `trace` that a fault with this match counts; all for an empty one.
std::vector<LoggedCommand> Matching(const std::vector<LoggedCommand>& trace, ByteView match);

// Where a run is cut: "pulled at 3(A4)".
struct CutPoint {
  std::string effect;
  size_t position;
  uint8_t instruction;

  std::string Text() const;
};

// Runs `run` once for each cut and each position of `trace`, with the cut's fault set to hit the
// command at that position (the cut's own match, if any, counts only its commands, which `trace`
// is then to hold alone), and gathers what each run reports. A run that throws reports that.
using CutRun = std::function<std::vector<std::string>(const Fault& fault, const CutPoint& at)>;
CutFindings CutAtEveryCommand(const std::vector<LoggedCommand>& trace,
                              std::span<const NamedCut> cuts, const CutRun& run);

// An operation that a judge first sees run whole, and then cut.
struct JudgedOperation {
  // Runs it on `card` without a fault and gives the commands that it sent; what it answered, if it
  // failed.
  std::function<std::string(const SimulatedCard& card, std::vector<LoggedCommand>& trace)> runWhole;
  // Shows the judge the card as the operation found it and as the whole run left it: what is wrong.
  std::function<std::vector<std::string>(const SimulatedCard& before, const SimulatedCard& after)>
      learn;
  // Runs it on `card` with `fault`, and asks the judge what is wrong with what it left.
  std::function<std::vector<std::string>(const SimulatedCard& card, const Fault& fault)> judgeCut;
};

// Runs the operation whole on a clone of `from`, has the judge learn from it, and then cuts it at
// every command of that run (those of the first cut's match) with every cut, each on a clone of
// `from`; a test failure lists what the judge found, as `title`.
void CutAndJudge(const std::string& title, const SimulatedCard& from,
                 std::span<const NamedCut> cuts, const JudgedOperation& operation);

// "name, 12 commands, harmed: pulled 0/12 answer lost 1/12 ..."
std::string CutSummary(const std::string& name, size_t commands, std::span<const NamedCut> cuts,
                       const CutFindings& findings);

}  // namespace zorv::test
