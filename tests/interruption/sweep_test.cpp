#include <iostream>
#include <map>

#include "base/hex.h"
#include "tests/interruption/judge.h"
#include "tests/interruption/sweep.h"

namespace zorv::test {
namespace {

struct Interruptions {
  const char* name;
  Effect effect;
  Bytes bytes;
};

const Interruptions kEffects[] = {
    {"Reset", Effect::Reset, {}},
    {"Remove", Effect::Remove, {}},
    {"LoseAnswer", Effect::LoseAnswer, {}},
    {"Status 6581", Effect::Status, {0x65, 0x81}},
};

// Every run that went wrong, gathered by what went wrong, with the positions where it did.
class Findings {
 public:
  void Add(const char* effect, size_t position, uint8_t instruction, const std::string& what) {
    auto& positions = groups_[{effect, what}];
    if (positions.empty() || positions.back().first != position)
      positions.emplace_back(position, instruction);
    harmed_[effect].insert(position);
  }

  bool Empty() const { return groups_.empty(); }

  std::string Harmed(const char* effect) const {
    const auto found = harmed_.find(effect);
    return std::to_string(found == harmed_.end() ? 0 : found->second.size());
  }

  std::string Table() const {
    std::string text;
    for (const auto& [key, positions] : groups_) {
      text += "  " + key.first + " at";
      for (const auto& [position, instruction] : positions)
        text += " " + std::to_string(position) + "(" + BytesToHex(Bytes{instruction}) + ")";
      text += ": " + key.second + "\n";
    }
    return text;
  }

 private:
  std::map<std::pair<std::string, std::string>, std::vector<std::pair<size_t, uint8_t>>> groups_;
  std::map<std::string, std::set<size_t>> harmed_;
};

class Sweep : public Interruption {
 protected:
  // Cuts the operation at every command of its uninterrupted trace with every effect, each on a
  // clone of the prepared card, and has the judge look at what each cut left.
  void Of(const std::string& name) {
    const Operation& operation = FindOperation(name);
    Judge judge(name);
    const SimulatedCard clean = prepared().Clone();
    std::vector<LoggedCommand> trace;
    const Outcome uninterrupted = RunOn(clean, operation, {}, &trace);
    ASSERT_TRUE(uninterrupted.ok()) << uninterrupted.Text();
    ASSERT_FALSE(trace.empty());
    const auto learned = judge.Learn(prepared().Clone(), clean);
    ASSERT_TRUE(learned.empty()) << testing::PrintToString(learned);

    Findings findings;
    std::string summary = name + ", " + std::to_string(trace.size()) + " commands, harmed:";
    for (const auto& [effect, kind, bytes] : kEffects) {
      for (size_t position = 0; position < trace.size(); ++position) {
        const SimulatedCard card = prepared().Clone();
        const Fault fault{.effect = kind, .bytes = bytes, .skip = static_cast<int>(position)};
        std::vector<std::string> verdict;
        try {
          verdict = judge.Verdict(card, RunOn(card, operation, fault));
        } catch (const std::exception& error) {
          verdict = {std::string("the run failed: ") + error.what()};
        }
        for (const std::string& what : verdict)
          findings.Add(effect, position, trace[position].ins, what);
      }
      summary += std::string(" ") + effect + " " + findings.Harmed(effect) + "/" +
                 std::to_string(trace.size());
    }
    std::cout << summary << "\n";
    EXPECT_TRUE(findings.Empty()) << summary << "\n" << findings.Table();
  }
};

TEST_F(Sweep, GeneratingAnRsaKeyPair) { Of("GenerateRsa2048"); }
TEST_F(Sweep, GeneratingAP256KeyPair) { Of("GenerateP256"); }
TEST_F(Sweep, CreatingACertificate) { Of("CreateCertificate"); }
TEST_F(Sweep, CreatingADataObject) { Of("CreateDataObject"); }
TEST_F(Sweep, GrowingADataObject) { Of("GrowData"); }
TEST_F(Sweep, ShrinkingADataObject) { Of("ShrinkData"); }
TEST_F(Sweep, RegrowingADataObjectWithinItsRoom) { Of("RegrowData"); }
TEST_F(Sweep, DestroyingAKeyPairWithItsCertificate) { Of("DestroyKeyPair"); }
TEST_F(Sweep, ChangingTheUserPin) { Of("SetPin"); }
TEST_F(Sweep, SettingTheUserPin) { Of("InitPin"); }
TEST_F(Sweep, LoggingIn) { Of("Login"); }
TEST_F(Sweep, Signing) { Of("Sign"); }

}  // namespace
}  // namespace zorv::test
