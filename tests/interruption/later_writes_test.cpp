#include <iostream>
#include <sstream>

#include "base/hex.h"
#include "tests/interruption/judge.h"
#include "tests/interruption/sweep.h"
#include "tests/support/cuts.h"

// What a cut left, met by the writes that come after it: another process's change of the
// containers alone, and a second cut in the next change of the same objects.
namespace zorv::test {
namespace {

const NamedCut kPulledOrLost[] = {kCuts[0], kCuts[1]};

std::filesystem::path Report(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("later-writes-" + name);
}

// A process that has never seen the card lists its objects by class and label into the report of
// that name, and then, if asked, runs an operation that changes the containers and nothing else of
// what was there.
CHILD_ROLE(ObjectLister) {
  const SimulatedReader reader("Lister reader");
  const SimulatedCard card = SimulatedCard::WithSerial(Hex(arguments.at(0)));
  reader.Insert(card);
  const CK_SLOT_ID slot = WaitForToken(reader.Name());
  std::string names;
  {
    const TokenSession session(slot);
    ASSERT_EQ(session.Login(), CKR_OK);
    for (const CK_OBJECT_HANDLE object : session.Find()) {
      const Bytes label = session.Get(object, CKA_LABEL);
      names += std::to_string(session.Get(object, CKA_CLASS).at(0)) + " " +
               std::string(label.begin(), label.end()) + "\n";
    }
  }
  WriteWholeFile(Report(arguments.at(1)), AsBytes(names));
  if (const std::string& change = arguments.at(2); !change.empty()) {
    const Outcome changed = FindOperation(change).prepare(
        {.slot = slot, .readerName = reader.Name(), .userPin = kUserPin})();
    EXPECT_TRUE(changed.ok()) << changed.Text();
  }
  reader.Remove();
  WaitForRemoval(reader.Name());
}

// What the lister found, before it ran `change` if there is one.
std::multiset<std::string> ListedBy(const SimulatedCard& card, const std::string& report,
                                    const std::string& change = {}) {
  const ChildProcess lister =
      ChildProcess::StartRole("ObjectLister", {BytesToHex(card.Serial()), report, change});
  if (lister.Wait() != 0u) throw std::runtime_error("the lister failed");
  const Bytes text = ReadWholeFile(Report(report));
  std::istringstream in(std::string(text.begin(), text.end()));
  std::multiset<std::string> names;
  for (std::string line; std::getline(in, line);) names.insert(line);
  return names;
}

class LaterWrites : public Interruption {
 protected:
  // Cuts the import at every command; a second process lists the objects and then changes the
  // containers alone; a third lists them again: it finds what the second found, and what the
  // change added.
  void ImportCutThen(const std::string& change) {
    const Operation& import = FindOperation("ImportRsaKey");
    std::vector<LoggedCommand> trace;
    ASSERT_TRUE(RunOn(prepared().Clone(), import, {}, &trace).ok());
    const SimulatedCard clean = prepared().Clone();
    const size_t before = ListedBy(clean, "second", change).size();
    const size_t added = ListedBy(clean, "third").size() - before;

    const CutFindings findings =
        CutAtEveryCommand(trace, kPulledOrLost, [&](const Fault& fault, const CutPoint&) {
          const SimulatedCard card = prepared().Clone();
          static_cast<void>(RunOn(card, import, fault));
          const auto second = ListedBy(card, "second", change);
          const auto third = ListedBy(card, "third");
          std::vector<std::string> found;
          if (!std::ranges::includes(third, second))
            found.push_back("a later process lost objects that the one before it showed");
          if (third.size() != second.size() + added) {
            found.push_back(std::to_string(third.size() - second.size()) +
                            " objects appeared where " + change + " added " +
                            std::to_string(added));
          }
          return found;
        });
    const std::string summary =
        CutSummary("ImportRsaKey, then " + change, trace.size(), kPulledOrLost, findings);
    std::cout << summary << "\n";
    EXPECT_TRUE(findings.Empty()) << summary << "\n" << findings.Table();
  }
};

// A stray that one process hides stays hidden after that process saves the containers alone.
TEST_F(LaterWrites, WhatACutImportLeftIsSeenAlikeBeforeAndAfterAContainerIsCreated) {
  ImportCutThen("CreateContainer");
}
TEST_F(LaterWrites, WhatACutImportLeftIsSeenAlikeBeforeAndAfterTheContainerMapIsWritten) {
  ImportCutThen("WriteContainerMap");
}

// A key pair whose generation was cut near its end but reported made, then its public key
// destroyed and cut at every command: the judge finds the pair, or its private key alone.
TEST_F(LaterWrites, APairReportedMadeSurvivesACutDestructionOfItsPublicKey) {
  const Operation& generation = FindOperation("GenerateRsa2048");
  const Operation& destruction = FindOperation("DestroyFreshPublicKey");
  std::vector<LoggedCommand> trace;
  ASSERT_TRUE(RunOn(prepared().Clone(), generation, {}, &trace).ok());
  size_t pairsReportedMade = 0;
  for (size_t position = trace.size(); position-- > trace.size() - 4;) {
    for (const auto& [effect, cut] : kPulledOrLost) {
      SCOPED_TRACE(std::string("the generation ") + effect + " at " + std::to_string(position));
      Fault first = cut;
      first.skip = static_cast<int>(position);
      const SimulatedCard made = prepared().Clone();
      if (!RunOn(made, generation, first).ok()) continue;
      ++pairsReportedMade;
      Judge judge(destruction.name);
      CutAndJudge(destruction.name, made, kPulledOrLost, Judged(destruction, judge));
    }
  }
  EXPECT_GT(pairsReportedMade, 0u) << "no cut near the end lets the generation succeed";
}

// On a card with room for the change twice, what a cut change left never keeps the same
// process's next attempt out, made as soon as the holder puts the token back.
TEST_F(LaterWrites, WhatACutLeftOnANearlyFullCardNeverKeepsTheNextWriteOut) {
  for (const auto& [name, freeBytes] :
       {std::pair{"GrowDataTo1500", 2000}, {"GenerateRsa2048", 4400}}) {
    const Operation& operation = FindOperation(name);
    const SimulatedCard full = prepared().Clone();
    full.SetFreeMemory(freeBytes);
    std::vector<LoggedCommand> trace;
    const SimulatedCard clean = full.Clone();
    ASSERT_TRUE(RunOn(clean, operation, {}, &trace).ok());
    ASSERT_TRUE(RunOn(clean, operation).ok()) << name << " does not fit twice";
    const CutFindings findings =
        CutAtEveryCommand(trace, kPulledOrLost, [&](const Fault& fault, const CutPoint&) {
          const SimulatedCard card = full.Clone();
          static_cast<void>(RunOn(card, operation, fault));
          const Outcome again = RunOn(card, operation);
          return again.ok() ? std::vector<std::string>{}
                            : std::vector<std::string>{"the next attempt answered " + again.Text()};
        });
    const std::string summary =
        CutSummary(std::string(name) + " with " + std::to_string(freeBytes) + " bytes free",
                   trace.size(), kPulledOrLost, findings);
    std::cout << summary << "\n";
    EXPECT_TRUE(findings.Empty()) << summary << "\n" << findings.Table();
  }
}

}  // namespace
}  // namespace zorv::test
