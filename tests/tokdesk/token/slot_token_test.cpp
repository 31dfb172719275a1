/*
 * Drives CSlotToken against a test token of its own in each test. The usual path is to open a
 * session, log in, enumerate the objects into an inventory, and hand its containers to a check or
 * a deletion. An inventory is a snapshot, so a test enumerates again to see what a deletion did.
 * Where it matters that a change reached the token itself, a separate TokenSession looks at the
 * same slot.
 */
#include "tokdesk/token/slot_token.h"

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tests/support/token_fixture.h"
#include "tokdesk/common/token_library.h"

namespace zorv::tokdesk {
namespace {

using test::TestToken;
using test::TokenSetup;

// Answers every question with one answer, and counts what it was asked.
class RecordingUi : public ContainerDeletionUi {
 public:
  explicit RecordingUi(bool agree) : agree_(agree) {}

  bool ConfirmDeletion(ByteView) override {
    ++questions;
    return agree_;
  }
  // Adds 1 for true and 0 for false, so showing and then hiding the busy state counts once.
  void ShowBusy(bool busy) override { busyCalls += busy; }

  int questions = 0, busyCalls = 0;

 private:
  bool agree_;
};

class SlotTokenTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(desk::CTokenLibrary::Instance().Bind()); }

  // Gives the fixture's own slotToken_, so a test may use either name for the same object. The
  // check is an EXPECT because ASSERT needs a function that returns void.
  CSlotToken& OpenToken() {
    EXPECT_EQ(slotToken_.OpenSession(), CKR_OK);
    return slotToken_;
  }

  CTokenInventory Inventory() const {
    CTokenInventory inventory;
    EXPECT_EQ(slotToken_.EnumObjects(inventory), CKR_OK);
    return inventory;
  }

  // Declared before slotToken_, which takes its slot from it, and so destroyed after it.
  const TestToken token_{TokenSetup{.label = "Alpha", .userTries = 3}};
  CSlotToken slotToken_{token_.slot()};
};

// A wrong old PIN leaves the session open for another attempt; a refused new PIN and a successful
// change both close it.
TEST_F(SlotTokenTest, ChangingThePinReportsTheTriesLeftOrClosesTheSession) {
  CSlotToken& token = OpenToken();
  // The fixture allows three tries, so one wrong PIN leaves two.
  const PinAttempt wrong = token.ChangePin(CKU_USER, "00000000", "11112222");
  EXPECT_EQ(wrong.result, CKR_PIN_INCORRECT);
  EXPECT_TRUE(wrong.oldPinRefused);
  EXPECT_EQ(wrong.triesLeft, 2);
  EXPECT_TRUE(token.HasSession());

  // The old PIN is right here and only the new one is too short, which oldPinRefused has to tell
  // apart from the case above.
  const PinAttempt refused = token.ChangePin(CKU_USER, "12345678", "1");
  EXPECT_EQ(refused.result, CKR_PIN_LEN_RANGE);
  EXPECT_FALSE(refused.oldPinRefused);
  EXPECT_FALSE(token.HasSession()) << "a refused new PIN closes the session too";
  EXPECT_FALSE(token.IsLoggedIn());
  // The refused change closed the session, so the next attempt needs a new one.
  ASSERT_EQ(token.OpenSession(), CKR_OK);

  const PinAttempt right = token.ChangePin(CKU_USER, "12345678", "11112222");
  EXPECT_EQ(right.result, CKR_OK);
  EXPECT_FALSE(right.oldPinRefused);
  EXPECT_FALSE(token.HasSession()) << "a PIN change closes the session";
  EXPECT_FALSE(token.IsLoggedIn());
  // Logging in through another session shows that the token holds the new PIN.
  EXPECT_EQ(test::TokenSession(token_.slot()).Login("11112222"), CKR_OK);
}

TEST_F(SlotTokenTest, WithoutASessionOrLoginNothingReachesTheToken) {
  EXPECT_EQ(slotToken_.Login(CKU_USER, "12345678"), kNoSession);
  CSlotToken& token = OpenToken();
  // The handle belongs to no object made here; the missing login is what gets reported.
  EXPECT_EQ(token.DestroyObject(1), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(token.Login(CKU_USER, "12345678"), CKR_OK);
  // PKCS #11 itself has CKR_USER_ALREADY_LOGGED_IN for this, which callers of Login do not see.
  EXPECT_EQ(token.Login(CKU_USER, "12345678"), CKR_OK) << "already logged in counts as done";
  EXPECT_TRUE(token.IsLoggedIn());
}

// A PKCS #11 label is a field of 32 bytes padded with blanks, without a terminator. "Short" is
// therefore stored with 27 blanks after it, which must not show when it is read back.
TEST_F(SlotTokenTest, TheLabelIsWrittenWholeAndReadBackTrimmed) {
  const std::string longest(32, 'L');
  EXPECT_EQ(OpenToken().SetLabel(longest), CKR_OK);
  EXPECT_EQ(slotToken_.GetLabel(), std::wstring(32, L'L'));
  // 33 bytes are refused rather than cut to 32.
  EXPECT_EQ(slotToken_.SetLabel(longest + "L"), CKR_ARGUMENTS_BAD);
  // Written over the longest label, so any of the old letters left behind would show.
  EXPECT_EQ(slotToken_.SetLabel("Short"), CKR_OK);
  EXPECT_EQ(slotToken_.GetLabel(), L"Short");
  EXPECT_TRUE(slotToken_.HasLabel());
}

TEST_F(SlotTokenTest, TheInventoryGroupsCertificatesAndKeysByContainer) {
  const test::Identity identity = token_.AddIdentity();
  const test::Identity other = token_.AddIdentity({.commonName = "Other Holder"});
  CSlotToken& token = OpenToken();
  // Without the login the private keys would stay hidden, and the container would not be complete.
  EXPECT_EQ(token.Login(CKU_USER, "12345678"), CKR_OK);
  const CTokenInventory inventory = Inventory();
  // An ASSERT, since front() and back() below need containers to be there.
  ASSERT_EQ(inventory.Containers().size(), 2u);
  const CTokenContainer& first = inventory.Containers().front();
  EXPECT_EQ(AsText(first.Name()), identity.containerName);
  EXPECT_EQ(first.Certificate()->m_handle, identity.certificate);
  EXPECT_EQ(first.PublicKey()->m_handle, identity.publicKey);
  EXPECT_EQ(first.PrivateKey()->m_handle, identity.privateKey);
  EXPECT_TRUE(first.IsComplete());
  EXPECT_EQ(AsText(inventory.Containers().back().Name()), other.containerName);
}

// A token hides private objects until the user logs in, so a missing private key proves nothing
// yet. The check must answer that a login is needed and must not offer the container for deletion.
TEST_F(SlotTokenTest, WithoutALoginPrivateKeysAreMissingButNotReported) {
  token_.AddIdentity();
  OpenToken();
  const CTokenInventory inventory = Inventory();
  ASSERT_EQ(inventory.Containers().size(), 1u);
  EXPECT_FALSE(inventory.Containers().front().PrivateKey());
  RecordingUi ui(true);
  EXPECT_EQ(slotToken_.CheckContainers(inventory.Containers(), true, false, true, ui),
            CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(slotToken_.CheckContainers(inventory.Containers(), false, true, true, ui),
            CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(ui.questions, 0);
}

TEST_F(SlotTokenTest, DeletingAContainerAsksAndDestroysItsObjects) {
  const test::Identity identity = token_.AddIdentity();
  CSlotToken& token = OpenToken();
  EXPECT_EQ(token.Login(CKU_USER, "12345678"), CKR_OK);
  const CTokenInventory inventory = Inventory();
  const ByteView name = AsBytes(identity.containerName);

  RecordingUi declining(false);
  EXPECT_EQ(token.DeleteContainer(inventory.Containers(), name, true, declining),
            TOKEN_NOTHING_DELETED);
  EXPECT_EQ(declining.questions, 1);
  // An unknown name gives the same result as a refusal, but without a question: the count stays at
  // 1.
  EXPECT_EQ(token.DeleteContainer(inventory.Containers(), AsBytes("no such"), true, declining),
            TOKEN_NOTHING_DELETED);
  EXPECT_EQ(declining.questions, 1);

  RecordingUi agreeing(true);
  EXPECT_EQ(token.DeleteContainer(inventory.Containers(), name, true, agreeing), CKR_OK);
  EXPECT_EQ(agreeing.busyCalls, 1);
  // Enumerates again, because the inventory above still lists the deleted container.
  EXPECT_TRUE(Inventory().Containers().empty());
  EXPECT_TRUE(test::TokenSession(token_.slot()).Find().empty()) << "seen by another session";
}

TEST_F(SlotTokenTest, AFailedDeletionIsReported) {
  const test::Identity identity = token_.AddIdentity();
  CSlotToken& token = OpenToken();
  EXPECT_EQ(token.Login(CKU_USER, "12345678"), CKR_OK);
  const CTokenInventory inventory = Inventory();
  // Refused at the index, before anything is gone: a refused DELETE FILE after that is tidying.
  token_.card().Inject({.effect = test::Effect::Status,
                        .bytes = test::Hex("6581"),
                        .match = {0xD6},
                        .times = test::Fault::kForever});
  RecordingUi ui(true);
  EXPECT_NE(
      token.DeleteContainer(inventory.Containers(), AsBytes(identity.containerName), false, ui),
      CKR_OK);
  // The fault would last for good, so it is lifted before the fixture takes the token down.
  token_.card().ClearFaults();
}

}  // namespace
}  // namespace zorv::tokdesk
