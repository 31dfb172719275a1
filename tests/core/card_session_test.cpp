/*
 * Drives the token library against simulated cards and checks both sides: what a call returns, and
 * what the card logged, stored and counted. A test locks the slot of a reader, works through its
 * token and its managers for PINs, objects and containers, then looks at the card's commands,
 * files and remaining PIN tries. Many tests inject a fault, make a call, and clear the fault
 * before they judge what is left. Taking the card out and putting it back makes the library read
 * it anew, so what it shows then comes from the card and not from memory.
 */
#include "base/hex.h"
#include "base/text.h"
#include "tests/core/slot_fixture.h"
#include "tests/support/environment.h"
#include "tokmod/core/card/auth_manager.h"
#include "tokmod/core/card/command_apdu.h"

namespace zorv::test {
namespace {

// Instruction bytes, looked for in the card's log and used to aim faults at commands.
constexpr uint8_t kGetData = 0xCA, kAuthenticate = 0x82, kUpdateBinary = 0xD6, kSelectFile = 0xA4;
constexpr CK_FLAGS kFormatted = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED |
                                CKF_TOKEN_INITIALIZED | CKF_USER_PIN_TO_BE_CHANGED |
                                CKF_SO_PIN_TO_BE_CHANGED;
constexpr CK_FLAGS kUserPinWarnings =
    CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;

// The flags as the token object gives them; GetTokenInfo may report others, which
// ATokenReportsItselfInitialisedAndAPinChangeSetsTheFlag relies on. A failed read fails the test
// and yields 0.
CK_FLAGS FlagsOf(Slot& slot) {
  CK_FLAGS flags = 0;
  EXPECT_EQ(slot.GetToken()->GetTokenFlags(flags), CKR_OK);
  return flags;
}

CK_RV LogIn(Slot& slot, CK_USER_TYPE type, std::string_view pin) {
  return LoginWithPin(*slot.GetAuthManager(), type, AsBytes(pin));
}

// Without a p1, a command with any P1 counts.
bool SentAny(const SimulatedCard& card, uint8_t instruction, std::optional<uint8_t> p1 = {}) {
  return std::ranges::any_of(card.Log(), [&](const LoggedCommand& command) {
    return command.ins == instruction && (!p1 || command.p1 == *p1);
  });
}

// The channel's opening uses the same instruction with P1 3.
bool SentPin(const SimulatedCard& card) { return SentAny(card, kAuthenticate, 0x01); }

// Whatever the card answers: the call's own result, or the lock's.
CK_RV FreeMemory(const std::wstring& readerName, CK_ULONG& memory) {
  const LockedSlot slot(AwaitToken(readerName));
  return slot.Result() != CKR_OK ? slot.Result() : slot->GetToken()->GetFreeMemory(memory);
}

// A blank card of the chosen kind in a reader of its own.
class BlankCard : public testing::Test {
 protected:
  explicit BlankCard(const CardProfile& profile = {}) : card(profile) { reader.Insert(card); }

  LockedSlot Open() const { return OpenSlot(reader.WideName()); }
  // Waits until nobody owns the old Slot, so that the next opening can't be served from its
  // memory. A caller that still holds a pointer to the slot makes this wait fail, which is why
  // tests keep theirs in an inner scope.
  void Reinsert() const {
    const std::weak_ptr<Slot> slot = TokenSlot(reader.WideName());
    reader.Remove();
    ASSERT_TRUE(WaitUntil([&] { return slot.expired(); }));
    reader.Insert(card);
  }

  const SimulatedReader reader;
  const SimulatedCard card;
};

// Runs each test on three cards, which differ in the secure channel that they offer; Channel::None
// is the card without one.
class EveryChannel : public BlankCard, public testing::WithParamInterface<Channel> {
 protected:
  EveryChannel() : BlankCard({.channel = GetParam()}) {}
};

TEST_P(EveryChannel, FormatsLogsInAndKeepsItsObjects) {
  // More than the 255 data bytes of a short command, so the value can't pass through a single one
  // of those.
  const Bytes value = Noise(2000);
  {
    const LockedSlot slot(AwaitToken(reader.WideName()));
    FormatToken(*slot);
    LogInHolder(*slot);
    ASSERT_EQ(slot->RefreshObjects(), CKR_OK);
    ASSERT_EQ(slot->GetObjectManager()->AddObject(DataObject("note", value)), CKR_OK);
  }
  // The object must now come from the card: the slot that wrote it is gone.
  Reinsert();
  const LockedSlot slot = Open();
  LogInHolder(*slot);
  const ObjPtr note = Labelled(*slot, "note");
  ASSERT_TRUE(note);
  EXPECT_EQ(ToBytes(note->Value(CKA_VALUE)), value);
  // The same level is expected of the three kinds of card, Channel::None included.
  EXPECT_EQ(card.SecurityLevel(), 6);
}

TEST_P(EveryChannel, EachOpeningOfTheChannelBringsAFreshHostChallenge) {
  std::vector<Bytes> challenges;
  const LockedSlot slot(AwaitToken(reader.WideName()));
  for (int opening = 0; opening < 4; ++opening) {
    card.ClearLog();
    // The reset ends the card's session, so the query below has to open a new one. The log was
    // cleared first and holds this round's commands alone.
    card.Reset();
    CK_ULONG memory = 0;
    ASSERT_EQ(slot->GetToken()->GetFreeMemory(memory), CKR_OK);
    for (const LoggedCommand& command : card.Log()) {
      // The data of this command is the host challenge; a repeated one would take the freshness
      // out of the session that it opens.
      if (command.ins == kInitializeUpdate.ins) challenges.push_back(command.data);
    }
  }
  if (GetParam() == Channel::None) {
    EXPECT_LE(challenges.size(), 4u);  // asked once or each time, and refused
    return;
  }
  ASSERT_EQ(challenges.size(), 4u);
  for (size_t i = 0; i < challenges.size(); ++i) {
    EXPECT_EQ(challenges[i].size(), 8u);
    // Compares each pair once, six for the four challenges.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(challenges[i], challenges[j]);
  }
}

INSTANTIATE_TEST_SUITE_P(CardSession, EveryChannel,
                         testing::Values(Channel::Aes, Channel::TripleDes, Channel::None));

using Formatting = BlankCard;

TEST_F(Formatting, LaysOutTheCardAndMarksBothPinsToBeChanged) {
  const LockedSlot slot(AwaitToken(reader.WideName()));
  card.ClearLog();
  EXPECT_EQ(slot->InitToken({.label = "Test",
                             .soPin = "87654321",
                             .userPin = "1234567",
                             .soMaxRetries = 3,
                             .userMaxRetries = 3}),
            CKR_ARGUMENTS_BAD);
  // The user PIN above has seven characters. The refusal has to come before the first command,
  // since formatting wipes what the card held.
  EXPECT_TRUE(card.Log().empty());

  FormatToken(*slot);
  EXPECT_EQ(FlagsOf(*slot), kFormatted);
  EXPECT_EQ(card.ReadFile(0x9F00), Hex("0303"));
  // The index file: 1500 bytes are 50 records of the 30 bytes that IndexRecordOf steps by.
  EXPECT_EQ(card.ReadFile(0x6F01).size(), 1500u);
  EXPECT_EQ(card.UserTriesLeft(), 3);
  EXPECT_EQ(card.SoTriesLeft(), 3);
}

using PinTries = SlotTest;

// Walks the user PIN through its whole life: three wrong tries lock it, the right PIN no longer
// helps, and the SO sets a new one, which restores the count.
TEST_F(PinTries, WrongPinsCountDownAndLockThenTheSoUnblocks) {
  const LockedSlot slot = Open();
  slot->GetAuthManager()->LogoutAll();
  const struct {
    CK_RV result;
    int triesLeft;
    CK_FLAGS warnings;
  } attempts[] = {{CKR_PIN_INCORRECT, 2, CKF_USER_PIN_COUNT_LOW},
                  {CKR_PIN_INCORRECT, 1, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY},
                  {CKR_PIN_LOCKED, 0, CKF_USER_PIN_LOCKED}};
  for (const auto& [result, triesLeft, warnings] : attempts) {
    EXPECT_EQ(LogIn(*slot, CKU_USER, "not-the-pin"), result);
    EXPECT_EQ(card.UserTriesLeft(), triesLeft);
    EXPECT_EQ(FlagsOf(*slot) & kUserPinWarnings, warnings);
  }
  // The right PIN, but the lock must hold against it too.
  EXPECT_EQ(LogIn(*slot, CKU_USER, kHolderPin), CKR_PIN_LOCKED);

  ASSERT_EQ(LogIn(*slot, CKU_SO, "87654321"), CKR_OK);
  ASSERT_EQ(slot->GetAuthManager()->SetPin(kUserPinId, HashPin(AsBytes("24681357"))), CKR_OK);
  // A PIN set by the SO clears the three warnings and asks the holder for a change, as after
  // formatting.
  EXPECT_EQ(FlagsOf(*slot) & (kUserPinWarnings | CKF_USER_PIN_TO_BE_CHANGED),
            CKF_USER_PIN_TO_BE_CHANGED);
  slot->GetAuthManager()->LogoutAll();
  EXPECT_EQ(LogIn(*slot, CKU_USER, "24681357"), CKR_OK);
  EXPECT_EQ(card.UserTriesLeft(), 3);
}

// After a reset the library logs in again by itself, as the signatures in CardResets show. A
// logout must end that for the SO and the user alike, or a PIN would go out for someone who has
// left.
TEST_F(PinTries, AfterLogoutAndAResetNobodyIsLoggedInAgain) {
  const LockedSlot slot = Open();
  ASSERT_EQ(LogIn(*slot, CKU_SO, "87654321"), CKR_OK);
  slot->GetAuthManager()->Logout(kSoPinId);
  ASSERT_EQ(LogIn(*slot, CKU_USER, kHolderPin), CKR_OK);
  slot->GetAuthManager()->Logout(kUserPinId);
  card.Reset();
  // Cleared after the reset, so the log shows just what the query sends to open the card again.
  card.ClearLog();
  CK_ULONG memory = 0;
  EXPECT_EQ(slot->GetToken()->GetFreeMemory(memory), CKR_OK);
  EXPECT_FALSE(SentPin(card));
  // Nobody's rights came back with the new session.
  EXPECT_EQ(card.SecurityLevel(), 0);
  EXPECT_EQ(card.SoTriesLeft(), 3);
  EXPECT_EQ(card.UserTriesLeft(), 3);
}

// Other software may format a card whose record lacks CKF_TOKEN_INITIALIZED; the token is
// initialised all the same, and a PIN change writes the flag.
TEST_F(PinTries, ATokenReportsItselfInitialisedAndAPinChangeSetsTheFlag) {
  const LockedSlot slot = Open();
  // What an application is told, as opposed to FlagsOf, which gives the token's record.
  const auto reported = [&] {
    CK_TOKEN_INFO info{};
    EXPECT_EQ(slot->GetTokenInfo(info), CKR_OK);
    return info.flags;
  };
  constexpr CK_FLAGS kAlways =
      CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
  ASSERT_EQ(slot->GetToken()->SetTokenFlags(0), CKR_OK);
  // The record holds 0, yet these four flags are reported.
  EXPECT_EQ(reported(), kAlways);
  ASSERT_EQ(slot->GetAuthManager()->ChangePin(kUserPinId, HashPin(AsBytes(kHolderPin)),
                                              HashPin(AsBytes("24681357"))),
            CKR_OK);
  // The change started from a record of 0 and wrote these three flags; CKF_RNG is reported but not
  // written.
  EXPECT_EQ(FlagsOf(*slot), CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED);

  // Only a re-issue of this library's own, cut off, takes the flag away from the report.
  ASSERT_EQ(slot->GetToken()->SetTokenFlags(FlagsOf(*slot) | kReissueUnderway), CKR_OK);
  // The record still has CKF_TOKEN_INITIALIZED from the PIN change, and kReissueUnderway overrides
  // it in the report.
  EXPECT_EQ(reported(), kAlways & ~CKF_TOKEN_INITIALIZED);
}

// The holder is logged in with an imported RSA key and a 2000-byte object on the card.
class CardResets : public SlotTest {
 protected:
  void SetUp() override {
    SlotTest::SetUp();
    const LockedSlot slot = Open();
    ASSERT_EQ(ImportKey(*slot, RsaKeyTemplate(CKO_PRIVATE_KEY, Rsa()).Create()), CKR_OK);
    ASSERT_EQ(slot->GetObjectManager()->AddObject(DataObject("note", Noise(2000))), CKR_OK);
  }

  // Made once and shared by the tests, since generating an RSA key is slow. SetUp imports this
  // same key, so signatures can be checked against it.
  static const OpenSslKey& Rsa() {
    static const OpenSslKey rsa = OpenSslKey::NewRsa();
    return rsa;
  }

  // Returns the result unjudged, because a reset may make the write succeed or fail. The object in
  // memory has the new value either way, so a caller has to reinsert the card to learn what was
  // stored.
  CK_RV Rewrite(const Bytes& value) {
    const LockedSlot slot = Open();
    const ObjPtr note = Labelled(*slot, "note");
    note->SetAttribute(CKA_VALUE, value);
    return slot->GetObjectManager()->ModifyObject(note);
  }

  static ObjPtr PrivateKey(Slot& slot) {
    for (const ObjPtr& object : slot.GetObjectManager()->ListObjects()) {
      if (ClassOf(*object) == CKO_PRIVATE_KEY) return object;
    }
    return nullptr;
  }
};

// Moves the reset one command further each round: skip 0 strikes the first command, skip 13 the
// fourteenth. The card must end with the whole new value if the write reported success and the
// whole old one if not, never a mixture. No round may cost a PIN try.
TEST_F(CardResets, AResetBeforeAnyCommandOfAWriteOrASignatureCostsNothing) {
  Bytes before = ToBytes(Labelled(*Open(), "note")->Value(CKA_VALUE));
  for (int skip = 0; skip < 14; ++skip) {
    SCOPED_TRACE(skip);
    // Another seed each round, so that a value left from an earlier round can't pass for the new
    // one.
    const Bytes value = Noise(2000, skip + 1);
    card.Inject({.effect = Effect::Reset, .skip = skip});
    const CK_RV result = Rewrite(value);
    // A fault that the write didn't reach would otherwise strike the reading below.
    card.ClearFaults();
    Reinsert();
    const Bytes stored = ToBytes(Labelled(*Open(), "note")->Value(CKA_VALUE));
    EXPECT_EQ(stored, result == CKR_OK ? value : before);
    EXPECT_EQ(card.UserTriesLeft(), 3);
    // A failed round leaves the older value, which the next round must then find.
    before = stored;
  }
  for (int skip = 0; skip < 6; ++skip) {
    SCOPED_TRACE(skip);
    // Set before the slot is opened, so that commands sent by the opening count towards skip as
    // well.
    card.Inject({.effect = Effect::Reset, .skip = skip});
    const LockedSlot slot = Open();
    // Unlike a write, a signature has to succeed in spite of the reset, which takes a new session
    // and a new login behind the caller's back.
    EXPECT_TRUE(SignsFor(*slot, PrivateKey(*slot), Rsa()));
    card.ClearFaults();
    EXPECT_EQ(card.UserTriesLeft(), 3);
  }
}

TEST_F(CardResets, AQuickSwapSendsNoWriteAndNoPinToTheNewCard) {
  const SimulatedCard stranger;
  // Holding the pointer keeps the old slot alive through the swap, with its login and its objects.
  const SlotPtr old = AwaitToken(reader.WideName());
  const ObjPtr note = Labelled(*Open(), "note");
  // Put in without a Remove, so the library may not have noticed the change yet.
  reader.Insert(stranger);
  {
    const LockedSlot slot(old);
    // Either the lock already fails or the write must; which of them depends on how soon the swap
    // is noticed.
    if (slot.Result() == CKR_OK) {
      note->SetAttribute(CKA_VALUE, Noise(2000, 9));
      EXPECT_NE(slot->GetObjectManager()->ModifyObject(note), CKR_OK);
    }
  }
  EXPECT_FALSE(SentAny(stranger, kUpdateBinary));
  EXPECT_FALSE(SentPin(stranger));
  // The stranger is destroyed when this test returns, before the fixture's reader, so the first
  // card takes its place.
  reader.Insert(card);
}

using HostileCard = SlotTest;

// Where the index names that file: a directory and a file name, each padded with zeros.
size_t IndexRecordOf(const Bytes& index, std::string_view directory, std::string_view file) {
  // A record has 30 bytes: the file id at 0, the directory's name at 2, the file's at 12, and its
  // length at 26. A tail shorter than a record is not looked at.
  for (size_t offset = 0; offset + 30 <= index.size(); offset += 30) {
    const auto field = [&](size_t at, size_t width) {
      return UpToZero(reinterpret_cast<const char*>(&index[offset + at]), width);
    };
    if (field(2, 10) == directory && field(12, 12) == file) return offset;
  }
  // Throwing stops the test before it damages the wrong place.
  throw std::runtime_error("no such record");
}

TEST_F(HostileCard, AnswersOutOfShapeGiveAnErrorAndTheNextCommandWorks) {
  // INS, P1 and P2 of the command that a fault strikes. A shorter list strikes more: {kSelectFile}
  // hits any SELECT, and "endless 61xx" names no command at all.
  const Bytes memoryQuery = {kGetData, 0x01, 0x82};
  const struct {
    const char* name;
    Fault fault;
  } cases[] = {
      {"short", {Effect::Data, {}, memoryQuery}},
      {"long", {Effect::Data, Noise(3000), memoryQuery}},
      {"badly padded", {Effect::BadPadding, {}, memoryQuery}},
      {"damaged", {Effect::DamageAnswer, {}, memoryQuery}},
      {"plain", {Effect::RawAnswer, Hex("9000"), memoryQuery}},
      {"one byte", {Effect::RawAnswer, Hex("01"), memoryQuery}},
      {"endless 61xx", {Effect::DeferAnswer, {}, {}, 0, Fault::kForever}},
      {"I/O size 0", {Effect::Data, Hex("00"), {kGetData, 0x01, 0x84}, 0, Fault::kForever}},
      {"short serial", {Effect::Data, Hex("01"), {kGetData, 0x01, 0x81}, 0, Fault::kForever}},
      {"no channel profile",
       {Effect::Status, Hex("6A88"), {kGetData, 0x01, 0x86}, 0, Fault::kForever}},
  };
  // Measured before the first fault, to show later that no bad answer was taken for the value or
  // remembered.
  CK_ULONG expected = 0;
  ASSERT_EQ(FreeMemory(reader.WideName(), expected), CKR_OK);
  for (const auto& [name, fault] : cases) {
    SCOPED_TRACE(name);
    // The last three hit only a card session that opens anew.
    card.Reset();
    card.Inject(fault);
    CK_ULONG memory = 0;
    // The bad answer may be refused or survived. What counts is that the call returns and that the
    // next one, with the fault gone, works.
    [[maybe_unused]] const CK_RV ignored = FreeMemory(reader.WideName(), memory);
    card.ClearFaults();
    ASSERT_EQ(FreeMemory(reader.WideName(), memory), CKR_OK);
    EXPECT_EQ(memory, expected);
    EXPECT_EQ(card.UserTriesLeft(), 3);
  }
}

TEST_F(HostileCard, ASerialNumberOfTheWrongLengthFailsOnlyTheOpeningThatReadIt) {
  const Bytes serialQuery = {kGetData, 0x01, 0x81};
  CK_ULONG expected = 0;
  ASSERT_EQ(FreeMemory(reader.WideName(), expected), CKR_OK);
  for (const size_t size : {11u, 13u, 40u}) {
    SCOPED_TRACE(size);
    // The card is out while the fault is set, so that the opening after the insertion is the one
    // to read the bad serial number.
    Remove();
    card.Inject({Effect::Data, Noise(size, static_cast<unsigned>(size)), serialQuery});
    reader.Insert(card);
    {
      const LockedSlot slot(AwaitToken(reader.WideName()));
      if (slot) static_cast<void>(slot->RefreshObjects());  // Whatever it answers.
    }
    card.ClearFaults();
    card.Reset();  // A session bound to a serial number that is not the card's fails from here.
    CK_ULONG memory = 0;
    EXPECT_EQ(FreeMemory(reader.WideName(), memory), CKR_OK);
    EXPECT_EQ(memory, expected);
    // A login sends the PIN through the new session, so this also shows that nothing of the wrong
    // serial number is left in it.
    LogInHolder(*OpenSlot(reader.WideName()));
  }
}

// A card that answers that it has no serial number holds no store of ours; one that failed to give
// it, or whose answer was lost, may hold one.
TEST_F(HostileCard, WithoutASerialNumberTheTokenIsNotRecognizedUnlessTheReadFailed) {
  const Bytes serialQuery = {kGetData, 0x01, 0x81};
  // In ISO 7816-4, 6A82 says that the thing asked for was not found and 6581 that the memory
  // failed. The first is a plain no; the other two cases leave the question open.
  const struct {
    const char* name;
    Fault fault;
    CK_RV result;
  } answers[] = {
      {"said to be missing",
       {Effect::Status, Hex("6A82"), serialQuery, 0, Fault::kForever},
       CKR_TOKEN_NOT_RECOGNIZED},
      {"refused", {Effect::Status, Hex("6581"), serialQuery, 0, Fault::kForever}, CKR_DEVICE_ERROR},
      {"lost", {Effect::LoseAnswer, {}, serialQuery, 0, Fault::kForever}, CKR_DEVICE_ERROR},
  };
  for (const auto& [name, fault, result] : answers) {
    SCOPED_TRACE(name);
    Remove();
    card.Inject(fault);
    reader.Insert(card);
    {
      const LockedSlot slot(AwaitToken(reader.WideName()));
      ASSERT_TRUE(slot);
      // Reading the objects, reporting on the token and writing the label have to agree on the
      // reason.
      EXPECT_EQ(slot->RefreshObjects(), result);
      CK_TOKEN_INFO info;
      EXPECT_EQ(slot->GetTokenInfo(info), result);
      EXPECT_EQ(slot->SetLabel("Unreadable"), result);
    }
    card.ClearFaults();
  }
  Reinsert();
}

TEST_F(HostileCard, AMechanismListOutOfShapeOffersNoCardMechanism) {
  for (const Bytes& list :
       {Hex("FFFF"), Concat({Hex("FFFF"), Noise(600)}), Concat({Hex("0002"), Noise(12)})}) {
    // Set before the reinsertion, so that the new slot never sees a good list.
    card.Inject({Effect::Data, list, {kGetData, 0x01, 0x85}, 0, Fault::kForever});
    Reinsert();
    const LockedSlot slot = Open();
    std::vector<CK_MECHANISM_TYPE> types;
    EXPECT_NE(slot->GetToken()->GetMechanismTypes(types), CKR_OK);
    EXPECT_FALSE(slot->GetToken()->HasMechanism(CKM_RSA_PKCS_KEY_PAIR_GEN));
    card.ClearFaults();
  }
  // The card was not reinserted after the last fault was cleared, so a refused list must not be
  // remembered: the token asks again.
  EXPECT_TRUE(Open()->GetToken()->HasMechanism(CKM_RSA_PKCS_KEY_PAIR_GEN));
}

// A write goes to whichever file is selected, so the library must be sure of the SELECT before it.
// These answers report success but don't properly name the wanted file, and no UPDATE BINARY may
// follow.
TEST_F(HostileCard, ASelectAnsweredWithoutTheFileLetsNothingBeWritten) {
  const auto addObject = [&](std::string_view label, ByteView value) {
    return Open()->GetObjectManager()->AddObject(DataObject(label, value));
  };
  ASSERT_EQ(addObject("note", Noise(50)), CKR_OK);
  const Bytes index = card.ReadFile(kIndexFileId);
  const uint16_t note = CardFileId(card, {"pkcs11", "data0001"});
  // The right answer for this file: template 62 with 12 bytes, which are the size 0x0032, or 50,
  // the descriptor, and the file id with its high byte first. The last case below adds three bytes
  // after the template, and that alone must spoil it.
  const Bytes noteControl =
      Concat({Hex("620C 8002 0032 8202 0100 8302"), Bytes{uint8_t(note >> 8), uint8_t(note)}});
  const struct {
    const char* name;
    Bytes answer;
  } answers[] = {{"nothing", {}},
                 {"no file id", Hex("6208 8002 05DC 8202 0100")},
                 {"the index's", Hex("620C 8002 05DC 8202 0100 8302 6F01")},
                 {"the file's, with more after it", Concat({noteControl, Hex("8A01 05")})}};
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    const LockedSlot slot = Open();
    const ObjPtr note = Labelled(*slot, "note");
    note->SetAttribute(CKA_VALUE, Noise(50, 1));
    card.ClearLog();
    card.Inject({Effect::Data, answer, {kSelectFile}, 0, Fault::kForever});
    EXPECT_EQ(slot->GetObjectManager()->ModifyObject(note), CKR_DEVICE_ERROR);
    EXPECT_NE(ImportKey(*slot, RsaKeyTemplate(CKO_PRIVATE_KEY, OpenSslKey::NewRsa()).Create()),
              CKR_OK);
    card.ClearFaults();
    // Covers both the changed object and the imported key, since the log was cleared before
    // either.
    EXPECT_TRUE(std::ranges::none_of(
        card.Log(), [](const LoggedCommand& command) { return command.ins == kUpdateBinary; }));
    // The index is as it was, so no half-made entry was left for a later reader.
    EXPECT_EQ(card.ReadFile(kIndexFileId), index);
  }
  Reinsert();
  EXPECT_EQ(ToBytes(Labelled(*Open(), "note")->Value(CKA_VALUE)), Noise(50));
  EXPECT_EQ(addObject("more", Noise(50)), CKR_OK);
}

// One record that makes no sense, or that clashes with another, hides itself and nothing else; its
// card file is neither reclaimed nor reused.
TEST_F(HostileCard, ADamagedIndexRecordHidesOnlyItself) {
  for (const char* label : {"first", "second", "third"}) {
    ASSERT_EQ(Open()->GetObjectManager()->AddObject(DataObject(label, Noise(40))), CKR_OK);
  }
  const Bytes index = card.ReadFile(kIndexFileId);
  const auto positionOf = [&](std::string_view directory, std::string_view file) {
    return IndexRecordOf(index, directory, file);
  };
  // The library names the files in the order of creation, so these two belong to "first" and
  // "second".
  const size_t first = positionOf("pkcs11", "data0001"), second = positionOf("pkcs11", "data0002");
  // A directory has a record of its own, with an empty file name.
  const size_t directory = positionOf("pkcs11", "");
  // Offsets are from the start of a record: 14 is the third letter of the file name, and 22 lies
  // in the zeros after the eight letters of "data0002". Damage to the directory's own record hides
  // no object.
  const struct {
    const char* name;
    size_t offset;
    Bytes bytes;
    const char* hidden;
  } damages[] = {
      {"a name byte", second + 14, Hex("01"), "second"},
      {"a name byte after its end", second + 22, Hex("41"), "second"},
      {"a length beyond the allocation", second + 26, Hex("FFFF"), "second"},
      {"the directory's name", directory + 2, Hex("01"), nullptr},
      // Last: the record that it damaged named a file that then belongs to nobody.
      {"another record's file id", second, Bytes(&index[first], &index[first + 2]), "second"},
  };
  for (const auto& [name, offset, bytes, hidden] : damages) {
    SCOPED_TRACE(name);
    // Restores the whole index first, so that each round has one damage and not those of earlier
    // rounds as well.
    card.WriteFile(kIndexFileId, 0, index);
    card.WriteFile(kIndexFileId, offset, bytes);
    const Bytes damaged = card.ReadFile(kIndexFileId);
    Reinsert();
    for (const char* label : {"first", "second", "third"}) {
      const bool shown = Labelled(*Open(), label) != nullptr;
      EXPECT_EQ(shown, !hidden || std::string_view(label) != hidden) << label;
    }
    // Adding and removing a large object makes the library allocate and free files, which is when
    // it might take the damaged record's file for an unused one.
    ASSERT_EQ(Open()->GetObjectManager()->AddObject(DataObject("more", Noise(3000))), CKR_OK);
    const ObjPtr more = Labelled(*Open(), "more");
    ASSERT_TRUE(more);
    ASSERT_EQ(Open()->GetObjectManager()->RemoveObject(more), CKR_OK);
    const auto files = card.FileIds();
    for (size_t at = 0; at < damaged.size(); at += 30) {
      // The index keeps a file id with its low byte first: bytes 01 24 are 0x2401.
      const uint16_t fileId = damaged[at] | damaged[at + 1] << 8;
      if (fileId >= 0x2400 && fileId < 0x3400) {
        // Each file in this range that the damaged index names must still exist, once.
        EXPECT_EQ(std::ranges::count(files, fileId), 1) << at;
      }
    }
    const Bytes now = card.ReadFile(kIndexFileId);
    // Rounds the offset down to its record: an offset 14 into a record gives that record's start.
    // The library must leave those 30 bytes alone, neither mending nor reusing them.
    EXPECT_TRUE(std::equal(&damaged[offset - offset % 30], &damaged[offset - offset % 30 + 30],
                           &now[offset - offset % 30]));
  }
}

// The container files' records, damaged, hide the containers but not the objects: every key is
// still there and signs, and nothing is deleted.
TEST_F(HostileCard, ADamagedContainerFileRecordHidesOnlyTheContainers) {
  const OpenSslKey rsa = OpenSslKey::NewRsa();
  // The two halves of one RSA key share a container, hence the single one expected below.
  for (CK_OBJECT_CLASS half : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
    ASSERT_EQ(ImportKey(*Open(), RsaKeyTemplate(half, rsa).Create()), CKR_OK);
  }
  ASSERT_EQ(Open()->GetObjectManager()->AddObject(DataObject("note", Noise(40))), CKR_OK);
  ASSERT_THAT(Open()->GetContainerManager()->ListContainers(), testing::SizeIs(1));
  const Bytes index = card.ReadFile(kIndexFileId);
  const auto recordOf = [&](std::string_view directory, std::string_view file) {
    return IndexRecordOf(index, directory, file);
  };
  const struct {
    const char* name;
    size_t offset;
    Bytes bytes;
  } damages[] = {
      {"cmapfile's length", recordOf("mscp", "cmapfile") + 26, Hex("FFFF")},
      {"cmapfile's name", recordOf("mscp", "cmapfile") + 14, Hex("01")},
      {"containermap's name", recordOf("internal", "containermap") + 14, Hex("01")},
  };
  for (const auto& [name, offset, bytes] : damages) {
    SCOPED_TRACE(name);
    card.WriteFile(kIndexFileId, 0, index);
    card.WriteFile(kIndexFileId, offset, bytes);
    // Listed before the library meets the damage, so that a file it then deletes or creates shows
    // up as a difference.
    const auto files = card.FileIds();
    Reinsert();
    const LockedSlot slot = Open();
    EXPECT_TRUE(Labelled(*slot, "note"));
    std::vector<CK_OBJECT_CLASS> keys;
    ObjPtr privateKey;
    for (const ObjPtr& object : slot->GetObjectManager()->ListObjects()) {
      if (IsKey(*object)) keys.push_back(ClassOf(*object));
      if (ClassOf(*object) == CKO_PRIVATE_KEY) privateKey = object;
    }
    EXPECT_THAT(keys, testing::UnorderedElementsAre(CKO_PRIVATE_KEY, CKO_PUBLIC_KEY));
    // A signature proves that the key file itself is usable, not merely listed.
    EXPECT_TRUE(privateKey && SignsFor(*slot, privateKey, rsa));
    EXPECT_EQ(card.FileIds(), files);
  }
  card.WriteFile(kIndexFileId, 0, index);
  Reinsert();
  // With the index mended the container is back, so its files had been kept while it was hidden.
  EXPECT_THAT(Open()->GetContainerManager()->ListContainers(), testing::SizeIs(1));
}

// Guards the speed of the two most common steps. The counts are exact, so a change that saves a
// command has to lower them here.
TEST_F(PinTries, OpeningAndLoggingInTakeFewCommands) {
  Remove();
  reader.Insert(card);
  const SlotPtr slot = AwaitToken(reader.WideName());
  CK_ULONG memory = 0;
  // Five commands open the card and one asks for the memory. FreeMemory takes the lock itself, so
  // the test locks the slot only afterwards.
  EXPECT_EQ(CommandsSentBy([&] { EXPECT_EQ(FreeMemory(reader.WideName(), memory), CKR_OK); }),
            5u + 1);
  const LockedSlot locked(slot);
  LogInHolder(*locked);
  locked->GetAuthManager()->LogoutAll();
  // Counts a repeated login: the channel is open, and the first login has already read what it
  // needed.
  EXPECT_EQ(CommandsSentBy([&] { LogInHolder(*locked); }), 2u);
}

}  // namespace
}  // namespace zorv::test
