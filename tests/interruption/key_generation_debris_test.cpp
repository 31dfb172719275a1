#include "tests/interruption/sweep.h"
#include "tests/interruption/token_view.h"
#include "tests/support/cuts.h"

namespace zorv::test {
namespace {

class KeyGenerationDebris : public Interruption {
 protected:
  // Runs `work` in a logged-in session of the card, in this process's reader, and takes the card
  // out again, so that the next insertion never finds the slot of one that is about to go.
  void WithUserSession(const SimulatedCard& card,
                       const std::function<void(const TokenSession&)>& work) const {
    token.reader().Insert(card);
    {
      const TokenSession session(WaitForToken(token.reader().Name()));
      Require(session.Login());
      work(session);
    }
    token.reader().Remove();
    WaitForRemoval(token.reader().Name());
  }

  // Destroys the whole key pairs that generations made, as their owner would, and leaves a half
  // pair where it is.
  void DestroyWholePairs(const SimulatedCard& card) const {
    WithUserSession(card, [](const TokenSession& session) {
      const auto privateKeys = session.Find(Attributes(CKO_PRIVATE_KEY).Text(CKA_LABEL, "fresh"));
      const auto publicKeys = session.Find(Attributes(CKO_PUBLIC_KEY).Text(CKA_LABEL, "fresh"));
      for (size_t pair = 0; pair < std::min(privateKeys.size(), publicKeys.size()); ++pair) {
        Require(P11().C_DestroyObject(session, privateKeys[pair]));
        Require(P11().C_DestroyObject(session, publicKeys[pair]));
      }
    });
  }

  // Creates a small object and destroys it again.
  void WriteOnce(const SimulatedCard& card) const {
    WithUserSession(card, [](const TokenSession& session) {
      const CK_OBJECT_HANDLE probe = session.Create(Attributes(CKO_DATA)
                                                        .True({CKA_TOKEN})
                                                        .Text(CKA_LABEL, "probe")
                                                        .Value(CKA_VALUE, Bytes(8)));
      Require(P11().C_DestroyObject(session, probe));
    });
  }
};

// Interruptions must never fill a card: whatever a cut generation left is reclaimed. The cuts
// pile up on one card, each effect at every command in turn.
TEST_F(KeyGenerationDebris, CutGenerationsAtEveryCommandLeaveNothingBehind) {
  const Operation& generation = FindOperation("GenerateRsa2048");
  std::vector<LoggedCommand> trace;
  ASSERT_TRUE(RunOn(prepared().Clone(), generation, {}, &trace).ok());

  const SimulatedCard card = prepared().Clone();
  const CardFigures before = Figures(card);
  CutAtEveryCommand(trace, Interruptions(), [&](const Fault& fault, const CutPoint&) {
    RunOn(card, generation, fault);
    DestroyWholePairs(card);
    return std::vector<std::string>{};
  });
  WriteOnce(card);
  const CardFigures after = Figures(card);
  EXPECT_EQ(after.freeMemory, before.freeMemory);
  EXPECT_EQ(after.freeRecords, before.freeRecords);
  EXPECT_EQ(after.files, before.files);
}

}  // namespace
}  // namespace zorv::test
