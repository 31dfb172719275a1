#include <functional>
#include <span>

#include "tests/pkcs11/pkcs11_test.h"
#include "tests/support/child_process.h"
#include "tests/support/cuts.h"

namespace zorv::test {
namespace {

constexpr char kNewPin[] = "24681357";

// A PIN call that a fault may cut at any card command, and the user PIN that its result says is in
// force afterwards.
struct PinCall {
  const char* name;
  std::function<CK_RV(CK_SLOT_ID)> call;
  std::function<std::string(CK_RV)> userPinAfter;
  // Whether a call that succeeded leaves the user PIN marked as one to be changed; none for a call
  // that changes no PIN.
  std::optional<bool> toBeChanged;
};

// Cuts each call with each effect at every command that `trace` gives for it, that is at each of
// its commands that the faults count; `run` says whether the fault hit.
template <typename Call>
void AtEveryPosition(std::span<const Call> calls,
                     const std::function<std::vector<LoggedCommand>(const Call&)>& trace,
                     const std::function<bool(const Call&, const Fault&, int)>& run) {
  for (const Call& call : calls) {
    CutAtEveryCommand(trace(call), kCuts, [&](const Fault& fault, const CutPoint& at) {
      SCOPED_TRACE(testing::Message() << call.name << ", " << at.Text());
      EXPECT_TRUE(run(call, fault, static_cast<int>(at.position))) << "the fault missed";
      return std::vector<std::string>{};
    });
  }
}

CK_RV ChangeUserPin(CK_SLOT_ID slot) { return TokenSession(slot).SetPin(kUserPin, kNewPin); }

CK_RV SetUserPin(CK_SLOT_ID slot) {
  const TokenSession session(slot);
  if (const CK_RV login = session.Login(kSoPin, CKU_SO); login != CKR_OK) return login;
  return P11().C_InitPIN(session, In(kNewPin), strlen(kNewPin));
}

CK_RV LogIn(CK_SLOT_ID slot) { return TokenSession(slot).Login(); }

std::string NewPinIfDone(CK_RV result) { return result == CKR_OK ? kNewPin : kUserPin; }

class PinInterruption : public Pkcs11Test {
 protected:
  // Runs the call with the fault at its command `position`; false once the call has fewer.
  // The trace is the call's commands.
  bool RunCut(const PinCall& pinCall, Fault fault, int position,
              std::vector<LoggedCommand>* trace = nullptr) {
    fault.skip = position;
    token.card().ClearLog();
    token.card().Inject(fault);
    const CK_RV result = pinCall.call(token.slot());
    if (trace) *trace = token.card().Log();
    const bool hit = token.card().ClearFaults() == 0;
    if (fault.effect == Effect::Remove && hit) {
      WaitForRemoval(token.reader().Name());
      token.Insert();
    }
    EXPECT_THAT(result, testing::AnyOf(CKR_OK, CKR_DEVICE_ERROR, CKR_DEVICE_REMOVED));
    // Only the holder's own attempts may cost a try, and these made none that failed.
    EXPECT_EQ(token.card().UserTriesLeft(), 3);
    EXPECT_EQ(token.card().SoTriesLeft(), 3);
    const std::string pin = pinCall.userPinAfter(result);
    EXPECT_EQ(TokenSession(token.slot()).Login(pin), CKR_OK);
    // A token that stayed puts its flags right at the latest with that login.
    if (pinCall.toBeChanged && result == CKR_OK && fault.effect != Effect::Remove) {
      EXPECT_EQ((token.Info().flags & CKF_USER_PIN_TO_BE_CHANGED) != 0, *pinCall.toBeChanged);
    }
    // A new PIN that the card refused leaves the old one, which nobody asked to have changed.
    if (pinCall.toBeChanged && result != CKR_OK && fault.effect == Effect::Status) {
      EXPECT_EQ(token.Info().flags & CKF_USER_PIN_TO_BE_CHANGED, 0u);
    }
    // The next run starts from the first PIN, not marked to be changed, whatever this one left.
    if (pin != kUserPin || token.Info().flags & CKF_USER_PIN_TO_BE_CHANGED) {
      EXPECT_EQ(TokenSession(token.slot()).SetPin(pin, kUserPin), CKR_OK);
    }
    return hit;
  }
};

TEST_F(PinInterruption, ACutAtAnyCommandLeavesThePinThatTheResultSaysAndEveryTry) {
  // The commands of a call that no fault hits, from where a cut call leaves the token: after a
  // call like it.
  const auto trace = [&](const PinCall& pinCall) {
    const Fault never{.effect = Effect::Status, .bytes = {0x65, 0x81}};
    std::vector<LoggedCommand> commands;
    for (int run = 0; run < 2; ++run) static_cast<void>(RunCut(pinCall, never, 1000, &commands));
    return commands;
  };
  const PinCall calls[] = {
      {"C_SetPIN", ChangeUserPin, NewPinIfDone, false},
      {"C_InitPIN", SetUserPin, NewPinIfDone, true},
      {"C_Login", LogIn, [](CK_RV) { return std::string(kUserPin); }, std::nullopt},
  };
  AtEveryPosition<PinCall>(calls, trace, [&](const PinCall& call, const Fault& fault, int at) {
    return RunCut(call, fault, at);
  });
}

constexpr CK_FLAGS kUserWarnings =
    CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;
constexpr CK_FLAGS kSoWarnings = kUserWarnings << 4;
constexpr uint8_t kUpdateBinary = 0xD6;

// The warnings that a PIN with that many tries left calls for, of the three it starts with.
CK_FLAGS UserWarnings(int triesLeft) {
  return triesLeft == 0   ? CKF_USER_PIN_LOCKED
         : triesLeft == 1 ? CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY
         : triesLeft == 2 ? CKF_USER_PIN_COUNT_LOW
                          : 0;
}

// A process opens the token; the argument is the reader.
CHILD_ROLE(TokenOpener) {
  const CK_SLOT_ID slot = WaitForToken(arguments.at(0));
  CK_TOKEN_INFO info;
  ASSERT_EQ(P11().C_GetTokenInfo(slot, &info), CKR_OK);
}

// The card answers a tries query (GET CHALLENGE, then EXTERNAL AUTHENTICATE without data) with the
// tries left, and leaves its security level and its counters as they were. So an opening that
// asks for the tries ends no login of another process and costs no try. A card whose new channels
// keep the login shows that the query alone would have been to blame.
TEST(PinTriesQueries, AnOpeningThatAsksForTheTriesLeavesEveryLoginAndEveryTry) {
  const TestToken token(TokenSetup{}, {.newChannelKeepsLogin = true});
  token.AcceptUserPin();
  const SimulatedCard& card = token.card();
  const auto askedForTries = [&] {
    return std::ranges::any_of(card.Log(), [](const LoggedCommand& command) {
      return command.ins == 0x82 && command.p1 == 0x01 && command.data.empty();
    });
  };
  ASSERT_EQ(TokenSession(token.slot()).Login("00000000", CKU_SO), CKR_PIN_INCORRECT);
  const TokenSession user(token.slot());
  ASSERT_EQ(user.Login(), CKR_OK);
  // A process that opens the token for the first time asks, since its flags warn.
  ASSERT_TRUE(token.Info().flags & CKF_SO_PIN_COUNT_LOW);
  card.ClearLog();
  ASSERT_EQ(ChildProcess::StartRole("TokenOpener", {token.reader().Name()}).Wait(), 0u);
  EXPECT_TRUE(askedForTries());
  EXPECT_EQ(card.SecurityLevel(), 6);
  EXPECT_EQ(card.UserTriesLeft(), 3);
  EXPECT_EQ(card.SoTriesLeft(), 2);
  EXPECT_EQ(user.State(), CKS_RW_USER_FUNCTIONS);
}

// A process that has never seen the token reads its flags; the arguments are the reader, a mask
// and the flags that it must find under it.
CHILD_ROLE(PinFlagsReader) {
  const CK_SLOT_ID slot = WaitForToken(arguments.at(0));
  CK_TOKEN_INFO info;
  ASSERT_EQ(P11().C_GetTokenInfo(slot, &info), CKR_OK);
  EXPECT_EQ(info.flags & std::stoul(arguments.at(1)), std::stoul(arguments.at(2)))
      << "flags " << std::hex << info.flags;
}

// Another process changes the user PIN; the arguments are the reader, the old PIN and the new.
CHILD_ROLE(PinChanger) {
  const CK_SLOT_ID slot = WaitForToken(arguments.at(0));
  ASSERT_EQ(TokenSession(slot).SetPin(arguments.at(1), arguments.at(2)), CKR_OK);
}

// A PIN set here whose last flags write failed marks it to be changed at this process's next
// write, unless another process has written the flags since.
TEST_F(PinInterruption, AFlagsChangeThatFailedHereYieldsToAnotherProcesssChange) {
  ASSERT_EQ(TokenSession(token.slot()).Login("00000000"), CKR_PIN_INCORRECT);
  {
    const TokenSession so(token.slot());
    ASSERT_EQ(so.Login(kSoPin, CKU_SO), CKR_OK);
    // The mark goes first and is written; the write that clears the warning is refused.
    token.card().Inject({.effect = Effect::Status,
                         .bytes = {0x65, 0x81},
                         .match = {0xD6},
                         .skip = 1,
                         .times = Fault::kForever});
    ASSERT_EQ(P11().C_InitPIN(so, In(kNewPin), strlen(kNewPin)), CKR_OK);
    token.card().ClearFaults();
  }
  // Other processes look, so that this one writes nothing before the change.
  const std::string mark = std::to_string(CKF_USER_PIN_TO_BE_CHANGED);
  ASSERT_EQ(ChildProcess::StartRole("PinFlagsReader", {token.reader().Name(), mark, mark}).Wait(),
            0u);
  ASSERT_EQ(
      ChildProcess::StartRole("PinChanger", {token.reader().Name(), kNewPin, kUserPin}).Wait(), 0u);
  ASSERT_EQ(ChildProcess::StartRole("PinFlagsReader", {token.reader().Name(), mark, "0"}).Wait(),
            0u);

  EXPECT_EQ(TokenSession(token.slot()).Login(kUserPin), CKR_OK);
  EXPECT_EQ(token.Info().flags & (CKF_USER_PIN_TO_BE_CHANGED | kUserWarnings), 0u);
}

// A PIN call whose token-information write is cut, on a token where the holder had typed a wrong
// PIN before.
struct FlagsCut {
  const char* name;
  int wrongPins;
  std::function<CK_RV(CK_SLOT_ID)> call;
  // Whether a call that succeeded leaves the user PIN marked as one to be changed. The card keeps
  // no trace of who chose a PIN, so a change whose write was pulled leaves that mark behind, which
  // asks the holder for one change too many rather than one too few.
  std::optional<bool> toBeChanged;
};

// Each run takes a clone of one prepared token, in the prepared token's reader.
class PinFlagsInterruption : public testing::Test {
 protected:
  void SetUp() override {
    token.AcceptUserPin();
    token.Remove();
  }

  // The call's writes, uncut, on a clone of the prepared token.
  std::vector<LoggedCommand> Writes(const FlagsCut& cut) {
    const SimulatedCard card = token.card().Clone();
    const CK_SLOT_ID slot = Ready(cut, card);
    const ScopeExit remove([&] { token.Remove(); });
    return Matching(TraceOf(card, [&] { EXPECT_EQ(cut.call(slot), CKR_OK); }),
                    Bytes{kUpdateBinary});
  }

  // Cuts the call at its UPDATE BINARY `position`, puts a pulled token back, and has a second
  // process check the flags; false if the call did not write that often.
  bool RunCut(const FlagsCut& cut, Fault fault, int position) {
    const std::string& readerName = token.reader().Name();
    const SimulatedCard card = token.card().Clone();
    const CK_SLOT_ID slot = Ready(cut, card);
    fault.match = {kUpdateBinary};
    fault.skip = position;
    card.Inject(fault);
    const CK_RV result = cut.call(slot);
    const ScopeExit remove([&] { token.Remove(); });
    if (card.ClearFaults() != 0) return false;
    if (fault.effect == Effect::Remove) {
      WaitForRemoval(readerName);
      token.reader().Insert(card);
    }
    // The warnings are those of the card's counters, whatever the call answered.
    CK_FLAGS mask = kUserWarnings | kSoWarnings;
    CK_FLAGS expected = UserWarnings(card.UserTriesLeft()) | UserWarnings(card.SoTriesLeft()) << 4;
    if (cut.toBeChanged && result == CKR_OK) {
      mask |= CKF_USER_PIN_TO_BE_CHANGED;
      if (*cut.toBeChanged) expected |= CKF_USER_PIN_TO_BE_CHANGED;
    }
    const ChildProcess reader = ChildProcess::StartRole(
        "PinFlagsReader", {readerName, std::to_string(mask), std::to_string(expected)});
    EXPECT_EQ(reader.Wait(), 0u) << "the second process found other flags";
    return true;
  }

  // The card in the prepared token's reader, after the wrong PINs that the holder typed.
  CK_SLOT_ID Ready(const FlagsCut& cut, const SimulatedCard& card) {
    token.reader().Insert(card);
    const CK_SLOT_ID slot = WaitForToken(token.reader().Name());
    for (int wrong = 0; wrong < cut.wrongPins; ++wrong)
      static_cast<void>(TokenSession(slot).Login("00000000"));
    return slot;
  }

  TestToken token;
};

TEST_F(PinFlagsInterruption, ASecondProcessFindsTheFlagsThatTheCardsCountersCallFor) {
  const FlagsCut cuts[] = {
      {"C_Login", 1, LogIn, std::nullopt},
      {"C_SetPIN", 1, ChangeUserPin, std::nullopt},
      {"C_InitPIN on a blocked PIN", 3, SetUserPin, true},
  };
  AtEveryPosition<FlagsCut>(
      cuts, [&](const FlagsCut& cut) { return Writes(cut); },
      [&](const FlagsCut& cut, const Fault& fault, int at) { return RunCut(cut, fault, at); });
}

}  // namespace
}  // namespace zorv::test
