/*
 * Exercises a PKCS#11 library, with its E_ extension calls, against a test card that can be
 * pulled, made to fail and inspected. Many checks look from two sides: what the library answers
 * through P11() or Aux(), and what the card itself holds or has logged. Logins belong to the
 * token, not to a session, so the order in which sessions open, close and log out is part of
 * nearly every test. The child roles run in processes of their own, to show what one process
 * learns of another's changes.
 */
#include "base/unique_resource.h"
#include "tests/pkcs11/pkcs11_test.h"
#include "tests/support/child_process.h"

namespace zorv::test {
namespace {

// Asks the library afresh at each call, so a test can read the counters again after every login
// attempt.
E_PIN_INFO PinInfo(CK_SLOT_ID slot) {
  E_PIN_INFO info;
  Require(Aux().E_GetPinInfo(slot, &info));
  return info;
}

// MEM_RELEASE takes a size of 0 and the very address that VirtualAlloc returned, and then frees
// both pages at once.
void ReleasePages(void* pages) { VirtualFree(pages, 0, MEM_RELEASE); }

// Room for `size` bytes that end where readable memory does, so that reading one more faults.
class BytesAtAGuardPage {
 public:
  // The size must not exceed one page, since the bytes are counted back from the end of the first
  // page.
  explicit BytesAtAGuardPage(size_t size) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    // One allocation of two pages makes them adjacent, so the second can serve as the guard right
    // behind the first.
    pages_.Reset(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    // Never read, but VirtualProtect fails without somewhere to put the former protection.
    DWORD old;
    if (!pages_ ||
        !VirtualProtect(static_cast<uint8_t*>(pages_.Get()) + page, page, PAGE_NOACCESS, &old))
      throw std::runtime_error("no guard page");
    // With pages of 4096 bytes and a size of 32, the bytes start at offset 4064 and end at 4095;
    // offset 4096 is the first that faults.
    bytes_ = static_cast<uint8_t*>(pages_.Get()) + page - size;
  }

  uint8_t* Get() const { return bytes_; }

 private:
  // Keeps the base address, which the release needs; bytes_ points into the same block and owns
  // nothing.
  UniqueResource<void*, ReleasePages> pages_;
  uint8_t* bytes_ = nullptr;
};

// Succeeds only while the SO is logged in. The length goes along with the PIN, so no terminator is
// needed.
CK_RV InitPin(const TokenSession& session, std::string_view pin) {
  return P11().C_InitPIN(session, In(pin), pin.size());
}

TEST(TokenFormat, ABlankCardIsFormattedWithItsLabelTriesAndPins) {
  TestToken token(std::nullopt);
  CK_SESSION_HANDLE session;
  // The two try counts differ, so that a mix-up of user and SO would show in the checks below.
  EXPECT_EQ(
      FormatToken(token.slot(), {.label = "Formatted by the test", .userTries = 5, .soTries = 4}),
      CKR_OK);

  const CK_TOKEN_INFO info = token.Info();
  EXPECT_EQ(FieldText(info.label), "Formatted by the test");
  EXPECT_TRUE(info.flags & CKF_TOKEN_INITIALIZED);
  EXPECT_TRUE(info.flags & CKF_USER_PIN_TO_BE_CHANGED);
  const E_PIN_INFO tries = PinInfo(token.slot());
  EXPECT_EQ(tries.userMaxRetries, 5);
  EXPECT_EQ(tries.userRemainingRetries, 5);
  EXPECT_EQ(tries.soMaxRetries, 4);
  EXPECT_EQ(tries.soRemainingRetries, 4);
  // Both calls must report the same flags, though they are separate functions.
  EXPECT_EQ(tries.flags, info.flags);

  // Without CKF_RW_SESSION the session is read-only, which is enough for a user login.
  ASSERT_EQ(P11().C_OpenSession(token.slot(), CKF_SERIAL_SESSION, nullptr, nullptr, &session),
            CKR_OK);
  EXPECT_EQ(P11().C_Login(session, CKU_USER, In(kUserPin), strlen(kUserPin)), CKR_OK);
  EXPECT_EQ(P11().C_CloseSession(session), CKR_OK);
}

TEST(TokenFormat, BadParametersFormatNothing) {
  TestToken token(std::nullopt);
  EXPECT_EQ(Aux().E_PrivateInitToken(token.slot(), nullptr), CKR_ARGUMENTS_BAD);
  // A PIN that is too short is a general error here, whereas C_InitPIN and C_SetPIN answer
  // CKR_PIN_LEN_RANGE for one.
  EXPECT_EQ(FormatToken(token.slot(), {.soPin = "short"}), CKR_GENERAL_ERROR);
  EXPECT_EQ(FormatToken(999, {}), CKR_SLOT_ID_INVALID);
}

class TokenPins : public Pkcs11Test {};

TEST_F(TokenPins, WrongPinsCountDownAndLockThenTheSoUnblocks) {
  const TokenSession session(token.slot());
  // The attempt that uses up the last try already answers CKR_PIN_LOCKED, not CKR_PIN_INCORRECT.
  const struct {
    CK_RV result;
    int triesLeft;
  } attempts[] = {{CKR_PIN_INCORRECT, 2}, {CKR_PIN_INCORRECT, 1}, {CKR_PIN_LOCKED, 0}};
  for (const auto& [result, triesLeft] : attempts) {
    EXPECT_EQ(session.Login("not-the-pin"), result);
    EXPECT_EQ(PinInfo(token.slot()).userRemainingRetries, triesLeft);
    // The card's own counter is compared too, so a count kept only in the library would not pass.
    EXPECT_EQ(token.card().UserTriesLeft(), triesLeft);
  }
  EXPECT_TRUE(token.Info().flags & CKF_USER_PIN_LOCKED);
  // Once no tries are left, even the right PIN is turned away.
  EXPECT_EQ(session.Login(kUserPin), CKR_PIN_LOCKED);

  EXPECT_EQ(InitPin(session, "new-user-pin"), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(session.Login(kSoPin, CKU_SO), CKR_OK);
  // Seven characters, one short of the minimum of eight.
  EXPECT_EQ(InitPin(session, "1234567"), CKR_PIN_LEN_RANGE);
  ASSERT_EQ(InitPin(session, "new-user-pin"), CKR_OK);
  // The SO has to leave first, because the token takes one kind of user at a time.
  ASSERT_EQ(P11().C_Logout(session), CKR_OK);
  // Setting a new PIN also refills the counter, from 0 back to 3.
  EXPECT_EQ(PinInfo(token.slot()).userRemainingRetries, 3);
  // The SO chose this PIN, so the token asks the user to change it, although it already works for
  // a login.
  EXPECT_TRUE(token.Info().flags & CKF_USER_PIN_TO_BE_CHANGED);
  EXPECT_EQ(session.Login("new-user-pin"), CKR_OK);
}

TEST_F(TokenPins, TheUserChangesThePinInAReadWriteSessionOnly) {
  {
    // Flags of 0 make the session read-only; the helper's default is a read/write one.
    const TokenSession readOnly(token.slot(), 0);
    EXPECT_EQ(readOnly.SetPin(kUserPin, "another-pin"), CKR_SESSION_READ_ONLY);
  }
  const TokenSession session(token.slot());
  // None of these changes follows a login: the old PIN passed along is the proof.
  EXPECT_EQ(session.SetPin("not-the-pin", "another-pin"), CKR_PIN_INCORRECT);
  EXPECT_EQ(session.SetPin(kUserPin, "short"), CKR_PIN_LEN_RANGE);
  ASSERT_EQ(session.SetPin(kUserPin, "another-pin"), CKR_OK);
  // The change is proved from both sides: the old PIN fails and the new one works.
  EXPECT_EQ(session.Login(kUserPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(session.Login("another-pin"), CKR_OK);
  EXPECT_EQ(session.Login("another-pin"), CKR_USER_ALREADY_LOGGED_IN);
}

TEST_F(TokenPins, LoginsBelongToTheTokenAndEndWithItsLastSession) {
  // Held by pointer so that it can be closed while the second session stays open.
  auto first = std::make_unique<TokenSession>(token.slot());
  const TokenSession second(token.slot());
  EXPECT_EQ(P11().C_Logout(*first), CKR_USER_NOT_LOGGED_IN);
  // 5 is not a user type that PKCS#11 defines.
  EXPECT_EQ(first->Login(kUserPin, 5), CKR_ARGUMENTS_BAD);
  // A context-specific login only confirms an operation already begun in the session, and none has
  // been.
  EXPECT_EQ(first->Login(kUserPin, CKU_CONTEXT_SPECIFIC), CKR_OPERATION_NOT_INITIALIZED);
  ASSERT_EQ(first->Login(), CKR_OK);
  // The login was made through the first session, yet the second has its rights at once.
  EXPECT_EQ(second.State(), CKS_RW_USER_FUNCTIONS);
  EXPECT_EQ(second.Login(kSoPin, CKU_SO), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
  // Closing the session that logged in does not end the login while another session is open.
  first.reset();
  EXPECT_EQ(second.State(), CKS_RW_USER_FUNCTIONS);
  // This closes the second session, the last one, and the login goes with it; a new session
  // therefore starts out public.
  ASSERT_EQ(P11().C_CloseAllSessions(token.slot()), CKR_OK);
  EXPECT_EQ(TokenSession(token.slot()).State(), CKS_RW_PUBLIC_SESSION);
}

TEST_F(TokenPins, TheSoNeedsEveryReadOnlySessionClosed) {
  const TokenSession readWrite(token.slot());
  {
    // A read-only session cannot take the SO's state, so the login is refused until this scope
    // closes it.
    const TokenSession readOnly(token.slot(), 0);
    EXPECT_EQ(readWrite.Login(kSoPin, CKU_SO), CKR_SESSION_READ_ONLY_EXISTS);
  }
  ASSERT_EQ(readWrite.Login(kSoPin, CKU_SO), CKR_OK);
  EXPECT_EQ(readWrite.State(), CKS_RW_SO_FUNCTIONS);
  CK_SESSION_HANDLE readOnly;
  // The same rule the other way round: while the SO is logged in, no read-only session can be
  // opened.
  EXPECT_EQ(P11().C_OpenSession(token.slot(), CKF_SERIAL_SESSION, nullptr, nullptr, &readOnly),
            CKR_SESSION_READ_WRITE_SO_EXISTS);
  EXPECT_EQ(readWrite.Login(), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
}

// The label is written at one command, which leaves the flags and the time-out after it as they
// were; a card that goes or refuses answers as such, and the old name stays.
TEST(TokenRename, TheLabelChangesAtOneWriteOrNotAtAll) {
  TestToken token(TokenSetup{.label = "Before", .loginTimeoutMs = 90000});
  const auto& aux = Aux();
  const CK_FLAGS flags = token.Info().flags;
  const auto rename = [&](const char* label) {
    return aux.E_SetTokenLabel(token.slot(), CKU_USER, nullptr, 0, label);
  };
  constexpr uint8_t kUpdateBinary = 0xD6;
  const struct {
    const char* name;
    Fault fault;
    CK_RV result;
  } cuts[] = {
      {"refused",
       {.effect = Effect::Status, .bytes = Hex("6581"), .match = {kUpdateBinary}},
       CKR_DEVICE_ERROR},
      {"pulled", {.effect = Effect::Remove, .match = {kUpdateBinary}}, CKR_DEVICE_REMOVED},
  };
  // Both cuts strike the one write, so the old label must survive each of them.
  for (const auto& [name, fault, result] : cuts) {
    SCOPED_TRACE(name);
    token.card().Inject(fault);
    EXPECT_EQ(rename("Refused"), result);
    ASSERT_EQ(token.card().ClearFaults(), 0);
    // The removal must have been noticed before the card goes back in.
    if (fault.effect == Effect::Remove) {
      WaitForRemoval(token.reader().Name());
      token.Insert();
    }
    EXPECT_EQ(FieldText(token.Info().label), "Before");
  }

  // Empties the log, so that the count below covers the successful rename alone.
  token.card().ClearLog();
  ASSERT_EQ(rename("After"), CKR_OK);
  const std::vector<LoggedCommand> log = token.card().Log();
  // A single write is what makes the change all or nothing; with two, a cut between them could
  // leave half a label.
  EXPECT_EQ(std::ranges::count(log, kUpdateBinary, &LoggedCommand::ins), 1);
  EXPECT_EQ(FieldText(token.Info().label), "After");
  // Compared with the flags read before the cuts, so neither the failed renames nor this one may
  // alter them.
  EXPECT_EQ(token.Info().flags, flags);
  CK_ULONG timeout = 0;
  ASSERT_EQ(aux.E_GetLoginTimeout(token.slot(), &timeout), CKR_OK);
  EXPECT_EQ(timeout, 90000u);
}

// Another process renames the token; the arguments are the reader and the label.
CHILD_ROLE(Renamer) {
  const CK_SLOT_ID slot = WaitForToken(arguments.at(0));
  ASSERT_EQ(Aux().E_SetTokenLabel(slot, CKU_USER, nullptr, 0, arguments.at(1).c_str()), CKR_OK);
}

// This process keeps what it read of the token's record only while the index says that nobody has
// written it since.
TEST(TokenRename, AnotherProcesssLabelShowsAtTheNextCall) {
  TestToken token(TokenSetup{.label = "Before"});
  token.AcceptUserPin();
  // This read matters: it gives the process something to keep, which the other process then makes
  // stale.
  ASSERT_EQ(FieldText(token.Info().label), "Before");
  // The second round shows that the record read again after the first change is dropped in its
  // turn.
  for (const char* label : {"After", "Again"}) {
    // Waiting for the child to end makes sure that its write is complete before the label is read.
    ASSERT_EQ(ChildProcess::StartRole("Renamer", {token.reader().Name(), label}).Wait(), 0u);
    EXPECT_EQ(FieldText(token.Info().label), label);
  }
}

class TokenReissue : public Pkcs11Test {};

TEST_F(TokenReissue, InitTokenEmptiesTheTokenAndLeavesTheUserPinToTheSo) {
  {
    // An open session alone blocks the initialisation, even with the right SO PIN.
    const auto session = UserSession();
    session->Create(Attributes(CKO_DATA).True({CKA_TOKEN}).Text(CKA_LABEL, "old"));
    const auto label = std::string("Reissued").append(32, ' ');
    EXPECT_EQ(P11().C_InitToken(token.slot(), In(kSoPin), strlen(kSoPin), In(label)),
              CKR_SESSION_EXISTS);
  }
  // 50 bytes long, of which the token keeps the first 32: "Reissued with a label that is lo".
  std::string label = "Reissued with a label that is longer than 32 bytes";
  EXPECT_EQ(P11().C_InitToken(token.slot(), In("wrong-so-pin"), 12, In(label)), CKR_PIN_INCORRECT);
  // The wrong SO PIN must leave the old object in place. The session lasts for this statement
  // only, so it does not block the next C_InitToken.
  EXPECT_EQ(UserSession()->Find(Attributes().Text(CKA_LABEL, "old")).size(), 1u);

  ASSERT_EQ(P11().C_InitToken(token.slot(), In(kSoPin), strlen(kSoPin), In(label)), CKR_OK);
  EXPECT_EQ(FieldText(token.Info().label), label.substr(0, 32));
  const TokenSession session(token.slot());
  EXPECT_TRUE(session.Find().empty());
  // No login was made here: the initialisation leaves the SO logged in, and a new session finds it
  // so.
  EXPECT_EQ(session.State(), CKS_RW_SO_FUNCTIONS);
  ASSERT_EQ(P11().C_Logout(session), CKR_OK);
  // The old user PIN is gone too; the user gets in again only after the SO has set a new one.
  EXPECT_EQ(session.Login(kUserPin), CKR_PIN_INCORRECT);

  ASSERT_EQ(session.Login(kSoPin, CKU_SO), CKR_OK);
  ASSERT_EQ(InitPin(session, "issued-pin"), CKR_OK);
  ASSERT_EQ(P11().C_Logout(session), CKR_OK);
  EXPECT_EQ(session.Login("issued-pin"), CKR_OK);
}

// The card lets only the user write token objects, and remembers a login that the library has
// ended: so the library asks for the user itself, and answers the same whether or not the card
// still remembers one.
TEST_F(TokenReissue, PublicTokenObjectsChangeOnlyForTheUser) {
  // 8 letters and 24 spaces make exactly the 32 bytes that C_InitToken reads, padded with blanks
  // and without a terminator.
  const auto label = std::string("Reissued").append(24, ' ');
  ASSERT_EQ(P11().C_InitToken(token.slot(), In(kSoPin), strlen(kSoPin), In(label)), CKR_OK);
  CK_OBJECT_HANDLE object;
  {
    const TokenSession session(token.slot());
    // Works without a login of its own, as the SO is still logged in from C_InitToken.
    ASSERT_EQ(InitPin(session, kUserPin), CKR_OK);
    ASSERT_EQ(P11().C_Logout(session), CKR_OK);
    ASSERT_EQ(session.Login(kUserPin), CKR_OK);
    object = session.Create(Attributes(CKO_DATA).True({CKA_TOKEN}).Text(CKA_LABEL, "public"));
  }
  const Attributes data = Attributes(CKO_DATA).True({CKA_TOKEN}).Text(CKA_LABEL, "new");
  const Attributes renamed = Attributes().Text(CKA_LABEL, "renamed");
  // The first round follows the user's login above, which ended with its session; the reinsertion
  // at the end of that round gives the second a card that remembers none.
  for (const char* round : {"the card still remembers a login", "after a reinsertion"}) {
    SCOPED_TRACE(round);
    const TokenSession session(token.slot());
    ASSERT_EQ(session.State(), CKS_RW_PUBLIC_SESSION);
    // Looked up again in each round, since the token has been out in between. That it is found
    // shows that reading needs no login.
    object = session.FindOne(Attributes().Text(CKA_LABEL, "public"));
    CK_OBJECT_HANDLE created;
    EXPECT_EQ(P11().C_CreateObject(session, data.Data(), data.Count(), &created),
              CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(P11().C_SetAttributeValue(session, object, renamed.Data(), renamed.Count()),
              CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(P11().C_DestroyObject(session, object), CKR_USER_NOT_LOGGED_IN);
    // Exactly one object: nothing was created and nothing destroyed.
    EXPECT_EQ(session.Find(Attributes(CKO_DATA)).size(), 1u);
    token.Remove();
    token.Insert();
  }
}

// A cut while the objects go leaves a token that says it is not initialised, whatever the card
// still holds; a refused deletion does not stop the initialisation. Either way the next one leaves
// the card as bare as a clean run does.
TEST_F(TokenReissue, ACutInitialisationSaysSoAndTheNextLeavesNothingBehind) {
  // The measure for every round, taken before any object exists.
  const std::vector<uint16_t> bareFiles = token.card().FileIds();
  const size_t bareMemory = token.card().FreeMemory();
  const std::string label = std::string("Renewed").append(25, ' ');
  constexpr uint8_t kUpdateBinary = 0xD6, kDeleteFile = 0xE4;
  // A skip of 2 lets two matching commands pass and strikes the third, which is the write of the
  // second object's record. By then the first object has been dealt with, so the cut falls in the
  // middle of the work.
  const struct {
    const char* name;
    Fault fault;
    CK_RV result;
  } cuts[] = {
      {"pulled before the second object's record goes",
       {.effect = Effect::Remove, .match = {kUpdateBinary}, .skip = 2},
       CKR_DEVICE_REMOVED},
      {"the answer to the second object's record lost, which the card then shows written",
       {.effect = Effect::LoseAnswer, .match = {kUpdateBinary}, .skip = 2},
       CKR_OK},
      {"the second object's record refused",
       {.effect = Effect::Status, .bytes = Hex("6581"), .match = {kUpdateBinary}, .skip = 2},
       CKR_DEVICE_ERROR},
      {"the first object's card file kept",
       {.effect = Effect::Status, .bytes = Hex("6581"), .match = {kDeleteFile}},
       CKR_OK},
  };
  const auto initToken = [&] {
    return P11().C_InitToken(token.slot(), In(kSoPin), strlen(kSoPin), In(label));
  };
  for (const auto& [name, fault, result] : cuts) {
    SCOPED_TRACE(name);
    {
      const auto session = UserSession();
      for (const char* object : {"first", "second", "third"}) {
        session->Create(Attributes(CKO_DATA)
                            .True({CKA_TOKEN})
                            .Text(CKA_LABEL, object)
                            .Value(CKA_VALUE, Bytes(600)));
      }
    }
    // Set only after the objects are written and their session closed, so that the fault meets the
    // initialisation and not the preparation.
    token.card().Inject(fault);
    EXPECT_EQ(initToken(), result);
    ASSERT_EQ(token.card().ClearFaults(), 0);
    if (fault.effect == Effect::Remove) {
      WaitForRemoval(token.reader().Name());
      token.Insert();
    }
    // The flag must agree with the answer: set after CKR_OK, and clear after an initialisation
    // that failed.
    EXPECT_EQ((token.Info().flags & CKF_TOKEN_INITIALIZED) != 0, result == CKR_OK);
    // Only a failed run is repeated; one that answered CKR_OK must have left the card bare by
    // itself.
    if (result != CKR_OK) {
      ASSERT_EQ(initToken(), CKR_OK);
    }
    EXPECT_TRUE(token.Info().flags & CKF_TOKEN_INITIALIZED);
    EXPECT_EQ(FieldText(token.Info().label), "Renewed");
    // Equal file lists and free memory show that no file and no space is lost, which an empty
    // object search could not tell.
    EXPECT_EQ(token.card().FileIds(), bareFiles);
    EXPECT_EQ(token.card().FreeMemory(), bareMemory);

    const TokenSession so(token.slot());
    ASSERT_EQ(so.State(), CKS_RW_SO_FUNCTIONS);
    EXPECT_TRUE(so.Find().empty());
    // The next round opens a user session first, so the user PIN that the initialisation removed
    // has to be set again.
    ASSERT_EQ(InitPin(so, kUserPin), CKR_OK);
    ASSERT_EQ(P11().C_Logout(so), CKR_OK);
    token.AcceptUserPin();
  }
}

TEST_F(TokenReissue, ALabelIsReadNoFurtherThanItsThirtyTwoBytes) {
  // The label has no terminator, and a read of a 33rd byte would hit the guard page and crash the
  // test.
  const BytesAtAGuardPage label(32);
  std::fill_n(label.Get(), 32, 'L');
  ASSERT_EQ(P11().C_InitToken(token.slot(), In(kSoPin), strlen(kSoPin), label.Get()), CKR_OK);
  EXPECT_EQ(FieldText(token.Info().label), std::string(32, 'L'));
}

TEST(TokenIdleTime, AnIdleLoginRunsOutAndTheNextCallFindsItGone) {
  TestToken token(TokenSetup{.loginTimeoutMs = 1000});
  token.AcceptUserPin();
  const auto& aux = Aux();
  // A size of 2 is too small for a CK_ULONG, which has at least 4 bytes.
  CK_ULONG timeout = 0, state = 9, size = 2;
  ASSERT_EQ(aux.E_GetLoginTimeout(token.slot(), &timeout), CKR_OK);
  EXPECT_EQ(timeout, 1000u);
  EXPECT_EQ(aux.E_GetLoginTimeoutState(token.slot(), CK_FALSE, &state, &size), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(aux.E_GetLoginTimeoutState(token.slot(), CK_TRUE, &state, &size), CKR_BUFFER_TOO_SMALL);
  // The refused call has put the needed size here, and stateNow relies on it for its own calls.
  EXPECT_EQ(size, sizeof state);

  const TokenSession session(token.slot());
  const auto stateNow = [&] {
    Require(aux.E_GetLoginTimeoutState(token.slot(), CK_TRUE, &state, &size));
    return state;
  };
  ASSERT_EQ(session.Login(), CKR_OK);
  EXPECT_EQ(stateNow(), E_LOGIN_NOT_EXPIRED);
  // Polls until the second has passed; if asking counted as activity, the login would never run
  // out.
  EXPECT_TRUE(WaitUntil([&] { return stateNow() == E_LOGIN_EXPIRED; }));
  // Asking did not count as activity, and the next call logs out.
  EXPECT_EQ(session.State(), CKS_RW_PUBLIC_SESSION);
  // With the login gone there is no time-out left to report.
  EXPECT_EQ(stateNow(), E_LOGIN_NO_TIMEOUT);
}

// In the order in which the parent test causes them, as the waiter compares the sequence and not
// just the set.
constexpr CK_ULONG kAnnounced[] = {
    E_EVENT_LOGIN_FAILED,      E_EVENT_PIN_CHANGED,    E_EVENT_KEY_PAIR_GEN_BEGIN,
    E_EVENT_KEY_PAIR_GEN_DONE, E_EVENT_TOKEN_NOTICE_1, E_EVENT_TOKEN_NOTICE_2,
};

CHILD_ROLE(EventWaiter) {
  const CK_SLOT_ID slot = WaitForToken(arguments.at(0));
  CK_SLOT_ID from;
  CK_ULONG type, value;
  // A thread sees only what happens after its first call.
  EXPECT_EQ(Aux().E_WaitForSlotEventEx(CKF_DONT_BLOCK, &from, &type, &value, nullptr),
            CKR_NO_EVENT);
  // Set only after the first call above, so that everything the parent does from now on is seen.
  Signal(arguments.at(1)).Set();
  std::vector<CK_ULONG> seen;
  // The second notice is the last event expected, so it ends the loop.
  while (seen.empty() || seen.back() != E_EVENT_TOKEN_NOTICE_2) {
    // Flags of 0 make the call block until something happens.
    ASSERT_EQ(Aux().E_WaitForSlotEventEx(0, &from, &type, &value, nullptr), CKR_OK);
    EXPECT_EQ(from, slot);
    // Other kinds of event are passed over, so they do not disturb the comparison.
    if (std::ranges::count(kAnnounced, type)) seen.push_back(type);
  }
  EXPECT_THAT(seen, testing::ElementsAreArray(kAnnounced));
}

class TokenEvents : public Pkcs11Test {};

TEST_F(TokenEvents, AWaitingSecondProcessHearsWhatHappensToTheToken) {
  const std::string ready = "pkcs11-waiter-ready";
  const Signal waiting(ready);
  const ChildProcess waiter =
      ChildProcess::StartRole("EventWaiter", {token.reader().Name(), ready});
  // Without this wait, the failed login could come before the child listens and be missed.
  ASSERT_TRUE(waiting.Wait());

  const TokenSession session(token.slot());
  EXPECT_EQ(session.Login("not-the-pin"), CKR_PIN_INCORRECT);
  // Setting the same PIN again still counts as a change and raises the event.
  ASSERT_EQ(session.SetPin(kUserPin, kUserPin), CKR_OK);
  ASSERT_EQ(session.Login(), CKR_OK);
  GenerateRsa(session);
  int unread;
  ASSERT_EQ(Aux().E_NotifyTokenEvent(token.slot(), &unread, &unread), CKR_OK);
  // The child's checks reach this test only through its exit code.
  EXPECT_EQ(waiter.Wait(), 0u);
}

}  // namespace
}  // namespace zorv::test
