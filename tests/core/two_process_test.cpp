#include <mutex>

#include "base/hex.h"
#include "base/text.h"
#include "tests/core/slot_fixture.h"
#include "tests/support/child_process.h"
#include "tokmod/core/fs/file_cache_layout.h"
#include "tokmod/core/fs/journal_record.h"
#include "tokmod/core/objects/certificate.h"
#include "tokmod/core/platform/process_mutex.h"
#include "tokmod/core/platform/process_notifier.h"

namespace zorv::test {
namespace {

using enum SlotEventType;
using Arguments = std::vector<std::string>;

constexpr int kTurns = 10;
constexpr uint8_t kReadBinary = 0xB0;

LockedSlot Open(const Arguments& arguments) { return OpenSlot(Utf8ToWide(arguments.at(0))); }

LockedSlot OpenAsHolder(const Arguments& arguments) {
  LockedSlot slot = Open(arguments);
  LogInHolder(*slot);
  return slot;
}

class TwoProcesses : public SlotTest {
 protected:
  ChildProcess Start(std::string_view role, const std::string& more = "-") {
    return ChildProcess::StartRole(role, {reader.Name(), more});
  }

  void Run(std::string_view role) { ASSERT_EQ(Start(role).Wait(), 0u); }

  // The next event of that type; the deadline is the test's own.
  SlotEvent Await(SlotEventType type) {
    SlotEvent event;
    while (event.type != type && Slots()->WaitForSlotEventEx(true, event) == CKR_OK) continue;
    return event;
  }

  void SetUp() override {
    SlotTest::SetUp();
    for (SlotEvent event; Slots()->WaitForSlotEventEx(false, event) == CKR_OK;) continue;
    ASSERT_EQ(Open()->GetObjectManager()->AddObject(DataObject("old", Noise(900))), CKR_OK);
  }
};

CHILD_ROLE(Reader) {
  EXPECT_EQ(ToBytes(Labelled(*Open(arguments), "old")->Value(CKA_VALUE)), Noise(900));
}

TEST_F(TwoProcesses, TheSecondReadsNoFileThatTheFirstHasCached) {
  Reinsert();
  Open();
  card.ClearLog();
  Run("Reader");
  EXPECT_EQ(std::ranges::count(card.Log(), kReadBinary, &LoggedCommand::ins), 0);
}

CHILD_ROLE(Editor) {
  const Signal next("next");
  const auto key = OpenSslKey::NewRsa();
  {
    const LockedSlot slot = OpenAsHolder(arguments);
    ASSERT_EQ(slot->GetObjectManager()->AddObject(CertToTemplate(key.Certificate("Ada"), true)),
              0u);
    ASSERT_EQ(ImportKey(*slot, RsaKeyTemplate(CKO_PRIVATE_KEY, key).Create()), CKR_OK);
  }
  for (bool remove : {false, true}) {
    ASSERT_TRUE(next.Wait());
    const LockedSlot slot = Open(arguments);
    const ObjPtr old = Labelled(*slot, "old");
    old->SetAttribute(CKA_VALUE, Noise(2000, 1));
    IObjectManager& objects = *slot->GetObjectManager();
    ASSERT_EQ(remove ? objects.RemoveObject(old) : objects.ModifyObject(old), CKR_OK);
  }
}

TEST_F(TwoProcesses, CreationsChangesAndDeletionsArriveAsEventsWithHandles) {
  const ObjPtr old = Labelled(*Open(), "old");
  const Signal next("next");
  const ChildProcess editor = Start("Editor");
  EXPECT_EQ(Await(ObjectCreateBegin).value, CKO_CERTIFICATE);
  const CK_OBJECT_HANDLE key = Await(ObjectCreated).value, certificate = Await(ObjectCreated).value;
  const IContainerManager& containers = *Open()->GetContainerManager();
  EXPECT_EQ(containers.GetObject({0, kExchangeSlot}, kPrivateKeyIndex)->handle(), key);
  EXPECT_EQ(containers.GetObject({0, kExchangeSlot}, kCertificateIndex)->handle(), certificate);

  next.Set();
  EXPECT_EQ(Await(ObjectModified).value, old->handle());
  EXPECT_EQ(ToBytes(old->Value(CKA_VALUE)), Noise(2000, 1));
  next.Set();
  EXPECT_EQ(Await(ObjectDestroyed).value, old->handle());
  EXPECT_FALSE(Labelled(*Open(), "old"));
  EXPECT_EQ(editor.Wait(), 0u);
}

// Counts, from the messages themselves, the destructions that the other process tells between its
// marks.
class DestructionCounter final : public ProcessNotifyListener {
 public:
  static constexpr SlotEventType kMark = TokenNotice1;

  explicit DestructionCounter(std::wstring readerName) : readerName_(std::move(readerName)) {}

  void OnProcessNotify(const std::wstring& readerName, uint32_t code, uint32_t) override {
    if (readerName != readerName_) return;
    const std::lock_guard lock(mutex_);
    if (code == static_cast<uint32_t>(ObjectDestroyed)) ++counts_.back();
    if (code == static_cast<uint32_t>(kMark)) counts_.push_back(0);
  }

  std::vector<int> Counts() const {
    const std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  const std::wstring readerName_;
  mutable std::mutex mutex_;
  std::vector<int> counts_ = {0};
};

CHILD_ROLE(DestructionListener) {
  DestructionCounter counter(Utf8ToWide(arguments.at(0)));
  ProcessNotifier notifier;
  ASSERT_EQ(notifier.Start(counter), PlatformResult::kOk);
  Signal("listening").Set();
  EXPECT_TRUE(WaitUntil([&] { return counter.Counts().size() == 3; }));
  EXPECT_THAT(counter.Counts(), testing::ElementsAre(3, 2, 0));
}

TEST_F(TwoProcesses, AContainerDeletionAndADetachTellOfEachObjectThatWent) {
  const auto exchange = OpenSslKey::NewRsa(), signature = OpenSslKey::NewRsa();
  for (const bool isExchange : {true, false}) {
    for (const CK_OBJECT_CLASS half : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
      const ObjPtr key =
          RsaKeyTemplate(half, isExchange ? exchange : signature, isExchange).Create();
      ASSERT_EQ(ImportKey(*Open(), key), CKR_OK);
    }
  }
  ASSERT_EQ(
      Open()->GetObjectManager()->AddObject(CertToTemplate(exchange.Certificate("Ada"), true)),
      CKR_OK);
  // Each pair took the lowest free container, and the certificate joined its key.
  const KeyLocation exchangeKeys = {0, kExchangeSlot}, signatureKeys = {1, kSignatureSlot};
  ASSERT_TRUE(Open()->GetContainerManager()->GetObject(exchangeKeys, kCertificateIndex));

  const Signal listening("listening");
  const ChildProcess listener = Start("DestructionListener");
  ASSERT_TRUE(listening.Wait());
  {
    const LockedSlot slot = Open();
    ASSERT_EQ(slot->GetContainerManager()->DeleteContainer(exchangeKeys.id), CKR_OK);
    slot->Notify(DestructionCounter::kMark);
  }
  {
    const LockedSlot slot = Open();
    IContainerManager& containers = *slot->GetContainerManager();
    const ObjList keys = {containers.GetObject(signatureKeys, kPrivateKeyIndex),
                          containers.GetObject(signatureKeys, kPublicKeyIndex)};
    ASSERT_TRUE(keys[0] && keys[1]);
    ASSERT_EQ(containers.DetachObjects(keys, true), CKR_OK);
    slot->Notify(DestructionCounter::kMark);
  }
  EXPECT_EQ(listener.Wait(), 0u);
  EXPECT_THAT(Open()->GetContainerManager()->ListContainers(), testing::IsEmpty());
}

CHILD_ROLE(PinChanger) {
  const LockedSlot slot = Open(arguments);
  ASSERT_EQ(slot->GetAuthManager()->ChangePin(kUserPinId, HashPin(AsBytes(kHolderPin)),
                                              HashPin(AsBytes("new-secret"))),
            CKR_OK);
  slot->Notify(PinChanged);
}

TEST_F(TwoProcesses, APinChangeLogsTheOtherOutWithoutCostingATry) {
  Run("PinChanger");
  Await(PinChanged);
  const LockedSlot slot = Open();
  EXPECT_FALSE(IsUserLoggedIn(*slot->GetAuthManager()));
  EXPECT_EQ(slot->GetObjectManager()->AddObject(DataObject("", {})), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(card.UserTriesLeft(), 3);
}

CHILD_ROLE(Formatter) {
  const LockedSlot slot = Open(arguments);
  FormatToken(*slot);
  slot->Notify(TokenFormatDone);
}

TEST_F(TwoProcesses, FormattingLeavesTheOtherNoLoginAndNoObjects) {
  Run("Formatter");
  Await(TokenFormatDone);
  EXPECT_FALSE(IsUserLoggedIn(*Open()->GetAuthManager()));
  EXPECT_FALSE(Labelled(*Open(), "old"));
}

void SignInTurns(const std::wstring& readerName, const OpenSslKey& key, const char* mine,
                 const char* theirs) {
  const Signal myTurn(mine), theirTurn(theirs);
  for (int turn = 0; turn < kTurns; ++turn) {
    ASSERT_TRUE(myTurn.Wait());
    const LockedSlot slot = OpenSlot(readerName);
    EXPECT_TRUE(SignsFor(*slot, Labelled(*slot, "key"), key)) << turn;
    theirTurn.Set();
  }
}

CHILD_ROLE(Signer) {
  OpenAsHolder(arguments);
  SignInTurns(Utf8ToWide(arguments[0]), OpenSslKey::FromRsaPublicBlob(Hex(arguments[1])), "child",
              "parent");
}

TEST_F(TwoProcesses, TheySignInTurns) {
  const auto key = OpenSslKey::NewRsa();
  auto privateKey = RsaKeyTemplate(CKO_PRIVATE_KEY, key).Value(CKA_LABEL, AsBytes("key"));
  ASSERT_EQ(ImportKey(*Open(), privateKey.Create()), CKR_OK);
  const Signal childsTurn("child");
  childsTurn.Set();
  const ChildProcess signer = Start("Signer", BytesToHex(key.RsaPublicBlob(CALG_RSA_KEYX)));
  SignInTurns(reader.WideName(), key, "parent", "child");
  EXPECT_EQ(signer.Wait(), 0u);
  EXPECT_EQ(card.UserTriesLeft(), 3);
}

// Stops with every lock held, and the cache half changed.
CHILD_ROLE(Hog) {
  const LockedSlot slot = OpenAsHolder(arguments);
  const std::wstring guid = L"898EF222-E6A1-4f70-B9DE-CF40A132E835";
  const std::wstring token = Utf8ToWide(arguments[1] + "_" + arguments[0]);
  CProcessMutex storeMutex;
  ASSERT_EQ(storeMutex.Open(L"storeMk2_write_mutex_" + token), PlatformResult::kOk);
  const ProcessMutexHolder storeLock(storeMutex);
  SharedBlock block(guid + L"_dev_shm_" + token, guid + L"_dev_mtx_" + token,
                    sizeof(FileCacheLayout));
  auto& cache = *reinterpret_cast<FileCacheLayout*>(block.Lock().data());
  cache.initialised = 0;
  for (FileCacheEntry& entry : cache.entries) entry.length /= 2;
  Signal("holding").Set();
  Sleep(INFINITE);
}

TEST_F(TwoProcesses, KillingOneThatHoldsTheLocksDoesNotHangTheOther) {
  const Signal holding("holding");
  ChildProcess hog = Start("Hog", BytesToHex(card.Serial()));
  ASSERT_TRUE(holding.Wait());
  hog.Kill();
  EXPECT_EQ(Open()->GetObjectManager()->AddObject(DataObject("new", {})), CKR_OK);
  EXPECT_EQ(ToBytes(Labelled(*Open(), "old")->Value(CKA_VALUE)), Noise(900));
}

// Leaves the journal open over an object file that it staged, as a change cut off before its
// commit does.
CHILD_ROLE(ChangeCutOff) {
  const LockedSlot slot = OpenAsHolder(arguments);
  ASSERT_EQ(slot->GetObjectManager()->AddObject(DataObject("staged", Noise(50))), CKR_OK);
  IFileSystem& files = *slot->GetToken()->GetFileSystem();
  const std::string name = slot->GetToken()->GetStore()->FileNameOf(Labelled(*slot, "staged"));
  JournalEntry staged;
  ASSERT_EQ(files.DescribeFile({"pkcs11", name}, staged), CKR_OK);
  staged.kind = JournalEntryKind::kNewRecord;
  const JournalRecord open{
      .sequence = 1000, .open = true, .commit = CommitKind::kNotYet, .entries = {staged}};
  ASSERT_EQ(files.WriteFile(kJournalFile, 0, *EncodeJournal(open)), CKR_OK);
}

// This process has seen the journal closed before the other's change was cut off: its next look
// still keeps what was staged out of sight, and settles it once a PIN lets it write.
TEST_F(TwoProcesses, WhatAnotherProcessLeftOpenIsSettledBeforeItIsShown) {
  ASSERT_TRUE(Labelled(*Open(), "old"));
  Open()->LogoutAll();
  ASSERT_TRUE(Labelled(*Open(), "old"));
  const std::vector<uint16_t> before = card.FileIds();
  Run("ChangeCutOff");
  std::vector<uint16_t> staged = card.FileIds();
  std::erase_if(staged, [&](uint16_t id) { return std::ranges::count(before, id) != 0; });
  ASSERT_EQ(staged.size(), 1u);

  EXPECT_FALSE(Labelled(*Open(), "staged"));
  EXPECT_TRUE(std::ranges::count(card.FileIds(), staged[0]));
  LogInHolder(*Open());
  EXPECT_FALSE(Labelled(*Open(), "staged"));
  EXPECT_TRUE(Labelled(*Open(), "old"));
  EXPECT_FALSE(std::ranges::count(card.FileIds(), staged[0]));
  EXPECT_FALSE(DecodeJournal(CardFileContent(card, kJournalFile))->open);
}

}  // namespace
}  // namespace zorv::test
