/*
 * Replays a card operation once for each pairing of a cut and a command, and gathers what the
 * broken runs left wrong. CutAndJudge first runs the operation whole on a clone to get its command
 * trace and lets the judge learn from that clone. It then hands the trace to CutAtEveryCommand,
 * which aims a fault at each position in turn. The results collect in a CutFindings, from which
 * the summary line and the table are made.
 */
#include "tests/support/cuts.h"

#include <algorithm>
#include <iostream>

#include <gtest/gtest.h>

#include "base/hex.h"

namespace zorv::test {
namespace {

std::string Position(size_t position, uint8_t instruction) {
  return std::to_string(position) + "(" + BytesToHex(Bytes{instruction}) + ")";
}

// The match is a prefix of INS, P1 and P2: {A4} takes all commands with that instruction, {A4, 00}
// fixes P1 too, and an empty one takes everything. A match longer than three bytes takes nothing;
// its length is tested first because first() may not reach past the header.
bool Counts(const LoggedCommand& command, ByteView match) {
  const uint8_t header[] = {command.ins, command.p1, command.p2};
  return match.size() <= std::size(header) &&
         std::ranges::equal(match, ByteView(header).first(match.size()));
}

}  // namespace

std::string CutPoint::Text() const { return effect + " at " + Position(position, instruction); }

void CutFindings::Add(const std::string& effect, size_t position, uint8_t instruction,
                      const std::string& what) {
  auto& positions = groups_[{effect, what}];
  // Relies on positions arriving in rising order for an effect: comparing with the last entry is
  // then enough to list a position once when a run reports the same text twice.
  if (positions.empty() || positions.back().first != position)
    positions.emplace_back(position, instruction);
  // A set, because one position can give several different findings and still counts as one harmed
  // position.
  harmed_[effect].insert(position);
}

size_t CutFindings::Harmed(const std::string& effect) const {
  const auto found = harmed_.find(effect);
  return found == harmed_.end() ? 0 : found->second.size();
}

std::string CutFindings::Table() const {
  std::string text;
  for (const auto& [key, positions] : groups_) {
    text += "  " + key.first + " at";
    // Joins neighbouring positions into ranges. Positions 3, 4, 5 and 9 give first=0 and last=2,
    // printed as 3-5, and then first=last=3, printed as 9 alone; each number carries its
    // instruction in brackets.
    for (size_t first = 0, last; first < positions.size(); first = last + 1) {
      for (last = first;
           last + 1 < positions.size() && positions[last + 1].first == positions[last].first + 1;) {
        ++last;
      }
      text += " " + Position(positions[first].first, positions[first].second);
      if (last != first) text += "-" + Position(positions[last].first, positions[last].second);
    }
    text += ": " + key.second + "\n";
  }
  return text;
}

std::vector<LoggedCommand> TraceOf(const SimulatedCard& card, const std::function<void()>& step) {
  card.ClearLog();
  step();
  return card.Log();
}

std::vector<LoggedCommand> Matching(const std::vector<LoggedCommand>& trace, ByteView match) {
  std::vector<LoggedCommand> matching;
  std::ranges::copy_if(trace, std::back_inserter(matching),
                       [&](const LoggedCommand& command) { return Counts(command, match); });
  return matching;
}

CutFindings CutAtEveryCommand(const std::vector<LoggedCommand>& trace,
                              std::span<const NamedCut> cuts, const CutRun& run) {
  CutFindings findings;
  for (const auto& [effect, cut] : cuts) {
    for (size_t position = 0; position < trace.size(); ++position) {
      Fault fault = cut;
      // Positions count from zero, so the position is also the number of counted commands to let
      // through: 3 hits the fourth.
      fault.skip = static_cast<int>(position);
      std::vector<std::string> found;
      try {
        found = run(fault, {effect, position, trace[position].ins});
      } catch (const std::exception& error) {
        // A throw becomes a finding of this position, so the remaining positions still get their
        // runs.
        found = {std::string("the run failed: ") + error.what()};
      }
      for (const std::string& what : found)
        findings.Add(effect, position, trace[position].ins, what);
    }
  }
  return findings;
}

void CutAndJudge(const std::string& title, const SimulatedCard& from,
                 std::span<const NamedCut> cuts, const JudgedOperation& operation) {
  const SimulatedCard whole = from.Clone();
  std::vector<LoggedCommand> trace;
  const std::string failure = operation.runWhole(whole, trace);
  ASSERT_TRUE(failure.empty()) << title << " answered " << failure;
  // The first cut's match filters the trace for all of them, so the cuts of one call must share a
  // match, or positions would not line up with what a fault counts. The list must hold at least
  // one cut.
  trace = Matching(trace, cuts.front().fault.match);
  ASSERT_FALSE(trace.empty()) << title << " sent no command that the cuts count";
  const std::vector<std::string> learned = operation.learn(from.Clone(), whole);
  ASSERT_TRUE(learned.empty()) << testing::PrintToString(learned);

  const CutFindings findings = CutAtEveryCommand(
      trace, cuts,
      [&](const Fault& fault, const CutPoint&) { return operation.judgeCut(from.Clone(), fault); });
  const std::string summary = CutSummary(title, trace.size(), cuts, findings);
  std::cout << summary << "\n";
  EXPECT_TRUE(findings.Empty()) << summary << "\n" << findings.Table();
}

std::string CutSummary(const std::string& name, size_t commands, std::span<const NamedCut> cuts,
                       const CutFindings& findings) {
  std::string summary = name + ", " + std::to_string(commands) + " commands, harmed:";
  for (const auto& [effect, cut] : cuts) {
    summary += std::string(" ") + effect + " " + std::to_string(findings.Harmed(effect)) + "/" +
               std::to_string(commands);
  }
  return summary;
}

}  // namespace zorv::test
