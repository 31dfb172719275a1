#include "tests/core/slot_fixture.h"
#include "tests/support/card_layout.h"
#include "tests/support/cuts.h"
#include "tests/support/environment.h"
#include "tokmod/core/fs/journal_record.h"
#include "tokmod/core/store/card_keys.h"
#include "tokmod/core/store/object_file.h"
#include "tokmod/mechanisms/alg_factory.h"

namespace zorv::test {
namespace {

constexpr uint8_t kSelectFile = 0xA4, kReadBinary = 0xB0, kUpdateBinary = 0xD6;

class ObjectStore : public SlotTest {
 protected:
  CK_RV Add(const ObjPtr& object) { return Open()->GetObjectManager()->AddObject(object); }

  CK_RV SetValue(std::string_view label, ByteView value) {
    const LockedSlot slot = Open();
    const ObjPtr object = Labelled(*slot, label);
    object->SetAttribute(CKA_VALUE, value);
    return slot->GetObjectManager()->ModifyObject(object);
  }

  Bytes ValueOf(std::string_view label) {
    const ObjPtr object = Labelled(*Open(), label);
    return object ? ToBytes(object->Value(CKA_VALUE)) : Bytes();
  }

  bool IsExposed(ByteView secret) {
    bool shared = false;
    WithSharedCache([&](ByteView block) { shared = Contains(block, secret); });
    return shared || Contains(card.ReadableWithoutPin(), secret);
  }

  const OpenSslKey& Rsa() {
    static const OpenSslKey key = OpenSslKey::NewRsa();
    return key;
  }

  ObjectBuilder RsaKey() {
    return RsaKeyTemplate(CKO_PRIVATE_KEY, Rsa()).Value(CKA_LABEL, AsBytes("rsa"));
  }
};

ObjectBuilder AesKey(ByteView value) {
  return ObjectBuilder(CKO_SECRET_KEY)
      .ULong(CKA_KEY_TYPE, CKK_AES)
      .True({CKA_TOKEN})
      .Bool(CKA_EXTRACTABLE, false)
      .Value(CKA_LABEL, AsBytes("aes"))
      .Value(CKA_VALUE, value);
}

TEST_F(ObjectStore, ObjectsSurviveReinsertionAfterShrinkingAndGrowing) {
  const ObjPtr created = DataObject("note", Noise(1500));
  ASSERT_EQ(Add(created), CKR_OK);
  EXPECT_EQ(created->handle(), 2u);
  Reinsert();
  EXPECT_EQ(Labelled(*Open(), "note")->attributes(), created->attributes());
  for (const Bytes& value : {Noise(10, 1), Bytes(1200), Noise(3000, 2)}) {
    ASSERT_EQ(SetValue("note", value), CKR_OK);
    Reinsert();
    EXPECT_EQ(ValueOf("note"), value);
  }
  EXPECT_EQ(CommandsSentBy([&] { Open(); }), 0u);
}

TEST_F(ObjectStore, AFullCardRefusesAndKeepsTheOldValue) {
  ASSERT_EQ(Add(DataObject("note", Noise(100))), CKR_OK);
  card.SetFreeMemory(300);
  const auto files = card.FileIds();
  EXPECT_EQ(SetValue("note", Noise(500, 1)), CKR_DEVICE_MEMORY);
  EXPECT_EQ(Add(DataObject("more", Noise(500))), CKR_DEVICE_MEMORY);
  EXPECT_EQ(ValueOf("note"), Noise(100));
  EXPECT_EQ(card.FileIds(), files);
  Reinsert();
  EXPECT_EQ(ValueOf("note"), Noise(100));
}

TEST_F(ObjectStore, AFullIndexRefusesNewObjectsButLetsOldOnesGrow) {
  constexpr int kFreeRecords = 41;  // Of a formatted card, whose journal takes one.
  for (int i = 0; i < kFreeRecords; ++i) ASSERT_EQ(Add(DataObject(std::to_string(i), {})), CKR_OK);
  const auto files = card.FileIds();
  EXPECT_EQ(ImportKey(*Open(), RsaKey().Create()), CKR_DEVICE_MEMORY);
  EXPECT_EQ(card.FileIds(), files);
  EXPECT_EQ(SetValue("7", Noise(500)), CKR_OK);
  Reinsert();
  EXPECT_EQ(ValueOf("7"), Noise(500));
  EXPECT_EQ(Open()->GetObjectManager()->ListObjects().size(), size_t{kFreeRecords});
}

using InterruptedObjectStore = ObjectStore;

// Judged from the card as the next insertion finds it. Its settling takes away whatever the cut
// left, so that the card's files and free memory come back to where they began.
TEST_F(InterruptedObjectStore, AnObjectIsMadeOrDestroyedWhollyWhereverItIsCutOff) {
  enum Operation { kCreate, kImportKey, kDestroy, kDestroyKey };
  const Bytes value = Noise(1500);
  const auto cardUse = [&] { return std::pair(card.FileIds(), card.FreeMemory()); };
  const auto start = cardUse();
  for (Operation operation : {kCreate, kImportKey, kDestroy, kDestroyKey}) {
    const bool key = operation == kImportKey || operation == kDestroyKey;
    const char* label = key ? "rsa" : "note";
    const bool makes = operation == kCreate || operation == kImportKey;
    // Readies the card and runs the operation, cut by `fault` if there is one; the trace is the
    // operation's commands.
    const auto run = [&](const std::optional<Fault>& fault,
                         std::vector<LoggedCommand>* trace = nullptr) {
      if (operation == kDestroy) {
        EXPECT_EQ(Add(DataObject("note", value)), CKR_OK);
      } else if (operation == kDestroyKey) {
        EXPECT_EQ(ImportKey(*Open(), RsaKey().Create()), CKR_OK);
      }
      const LockedSlot slot = Open();
      IObjectManager& objects = *slot->GetObjectManager();
      const ObjPtr object = operation == kCreate      ? DataObject("note", value)
                            : operation == kImportKey ? RsaKey().Create()
                                                      : Labelled(*slot, label);
      card.ClearLog();
      if (fault) card.Inject(*fault);
      CK_RV result;
      if (operation == kCreate) {
        result = objects.AddObject(object);
      } else if (operation == kImportKey) {
        result = ImportKey(*slot, object);
      } else {
        result = objects.RemoveObject(object);
      }
      if (trace) *trace = card.Log();
      return result;
    };
    // What is wrong with the token put back in, once the next write has come and gone.
    const auto judge = [&](CK_RV result) {
      Reinsert();
      std::vector<std::string> found;
      const LockedSlot slot = Open();
      const ObjPtr object = Labelled(*slot, label);
      if (result == CKR_OK && (object != nullptr) != makes) found.push_back("answered success");
      if (object && key && !SignsFor(*slot, object, Rsa()))
        found.push_back("the key does not sign");
      if (object && !key && ToBytes(object->Value(CKA_VALUE)) != value)
        found.push_back("the object holds another value");
      if (slot->GetObjectManager()->ListObjects().size() != (object ? 1u : 0u))
        found.push_back("other objects are there");
      if (object && slot->GetObjectManager()->RemoveObject(object) != CKR_OK)
        found.push_back("the object cannot be destroyed");
      if (Add(DataObject("next", {})) != CKR_OK ||
          slot->GetObjectManager()->RemoveObject(Labelled(*slot, "next")) != CKR_OK) {
        found.push_back("the next write fails");
      }
      const auto use = cardUse();
      if (use.first != start.first || use.second != start.second)
        found.push_back("the card holds more than before");
      return found;
    };
    // The second clean run starts where each cut run does: after a judgement.
    std::vector<LoggedCommand> trace;
    for (int clean = 0; clean < 2; ++clean) {
      const CK_RV result = run({}, &trace);
      ASSERT_EQ(result, CKR_OK);
      ASSERT_THAT(judge(result), testing::IsEmpty());
    }
    const CutFindings findings =
        CutAtEveryCommand(trace, kCuts, [&](const Fault& fault, const CutPoint&) {
          const CK_RV result = run(fault);
          const bool missed = card.ClearFaults() != 0;
          std::vector<std::string> found = judge(result);
          if (missed) found.push_back("the operation sent fewer commands than its clean run");
          return found;
        });
    EXPECT_TRUE(findings.Empty()) << operation << "\n" << findings.Table();
  }
}

TEST_F(ObjectStore, ImportedKeysWorkWithoutTheirSecretsBeingReadable) {
  // FIPS 197, appendix B.
  const Bytes aes = Hex("2B7E151628AED2A6ABF7158809CF4F3C");
  ASSERT_EQ(ImportKey(*Open(), RsaKey().Create()), CKR_OK);
  ASSERT_EQ(ImportKey(*Open(), AesKey(aes).Create()), CKR_OK);
  for (int insertion = 0; insertion < 2; ++insertion) {
    if (insertion > 0) Reinsert();
    const LockedSlot slot = Open();
    EXPECT_TRUE(SignsFor(*slot, Labelled(*slot, "rsa"), Rsa()));
    AlgFactory::MultiPartPtr cipher;
    Bytes block;
    const ObjPtr aesKey = Labelled(*slot, "aes");
    ASSERT_EQ(slot->GetAlgFactory()->CreateEncrypt({CKM_AES_ECB}, aesKey, cipher), CKR_OK);
    ASSERT_EQ(cipher->ExecuteInto(Hex("3243F6A8885A308D313198A2E0370734"), block), CKR_OK);
    EXPECT_EQ(block, Hex("3925841D02DC09FBDC118597196A0B32"));
    EXPECT_EQ(aesKey->ULong(CKA_VALUE_LEN), 16u);

    EXPECT_TRUE(IsExposed(Rsa().Number("n")));
    EXPECT_FALSE(IsExposed(aes));
    for (const auto& [type, name] : kRsaPrivateNumbers) {
      EXPECT_FALSE(IsExposed(Rsa().Number(name))) << name;
    }
  }
  // A destroyed secret key does not stay behind in its slot.
  const LockedSlot slot = Open();
  const ObjPtr aesKey = Labelled(*slot, "aes");
  const auto keySlot = static_cast<uint8_t>(aesKey->ULong(CKA_KEY_FID).value());
  ASSERT_EQ(card.SecretKey(keySlot), aes);
  ASSERT_EQ(slot->GetObjectManager()->RemoveObject(aesKey), CKR_OK);
  EXPECT_NE(card.SecretKey(keySlot), aes);
}

TEST_F(ObjectStore, OnlySecretsThatSoftwareNeedsAreStored) {
  const Bytes value = Noise(32);
  const auto ecKey = [&] {
    return ObjectBuilder(CKO_PRIVATE_KEY).ULong(CKA_KEY_TYPE, CKK_EC).Value(CKA_VALUE, value);
  };
  const std::pair<ObjectBuilder, bool> cases[] = {
      {AesKey(value).ULong(CKA_KEY_FID, 0x511), true},
      {AesKey(value), false},
      {AesKey(value).ULong(CKA_KEY_FID, 0x511).True({CKA_SIGN}), false},
      {AesKey(value).ULong(CKA_KEY_FID, 0x511).True({CKA_EXTRACTABLE, CKA_SENSITIVE}), false},
      {ecKey().ULong(CKA_KEY_FID, 0xA020), true},
      {ecKey().ULong(CKA_KEY_FID, 0xA020).True({CKA_DECRYPT}), false}};
  for (const auto& [key, dropped] : cases) EXPECT_EQ(DropCardHeldSecrets(*key.Create()), dropped);
}

TEST_F(ObjectStore, AKeyThatBecomesSensitiveLeavesNoTraceInItsFile) {
  const ObjPtr key = RsaKey().Bool(CKA_SENSITIVE, false).True({CKA_EXTRACTABLE}).Create();
  ASSERT_EQ(ImportKey(*Open(), key), CKR_OK);
  ASSERT_TRUE(IsExposed(Rsa().Number("rsa-coefficient1")));
  key->SetAttributeBool(CKA_SENSITIVE, true);
  ASSERT_EQ(Open()->GetObjectManager()->ModifyObject(key), CKR_OK);
  EXPECT_FALSE(IsExposed(Rsa().Number("rsa-coefficient1")));
  EXPECT_TRUE(SignsFor(*Open(), key, Rsa()));
}

TEST_F(ObjectStore, AFailedWriteRemovesANewKeyButNeverAKnownOne) {
  const auto empty = card.FileIds();
  const Fault secondWrite{Effect::Status, Hex("6581"), {kUpdateBinary}, 1};
  card.Inject(secondWrite);
  EXPECT_EQ(ImportKey(*Open(), RsaKey().Create()), CKR_DEVICE_ERROR);
  EXPECT_EQ(card.FileIds(), empty);

  const ObjPtr key = RsaKey().Create();
  ASSERT_EQ(ImportKey(*Open(), key), CKR_OK);
  key->SetAttribute(CKA_ID, Noise(20));
  card.Inject(secondWrite);
  EXPECT_EQ(Open()->GetObjectManager()->ModifyObject(key), CKR_DEVICE_ERROR);
  EXPECT_TRUE(SignsFor(*Open(), key, Rsa()));
  EXPECT_TRUE(key->Value(CKA_ID).empty());
}

TEST_F(ObjectStore, DeletesOnlyTheKeyFileThatIsTheKeysOwn) {
  const ObjPtr key = RsaKey().Create();
  ASSERT_EQ(ImportKey(*Open(), key), CKR_OK);
  // Named files may move to other card files as they change; key files stay where they are.
  const auto keyFiles = [&] {
    std::vector<uint16_t> ids = card.FileIds();
    std::erase_if(ids, [](uint16_t id) { return id < 0x8000; });
    return std::pair(ids, card.FileIds().size());
  };
  const auto files = keyFiles();
  const ObjPtr impostors[] = {
      ObjectBuilder(CKO_DATA).True({CKA_TOKEN}).ULong(CKA_KEY_FID, KeyFidOf(*key)).Create(),
      RsaKey().ULong(CKA_KEY_FID, KeyFidOf(*key)).Create(),
      RsaKey().ULong(CKA_KEY_FID, 0x6F01).Create(),
      RsaKeyTemplate(CKO_PUBLIC_KEY, Rsa()).ULong(CKA_KEY_FID, 0x9F00).Create()};
  for (const ObjPtr& impostor : impostors) {
    ASSERT_EQ(Add(impostor), CKR_OK);
    ASSERT_EQ(Open()->GetObjectManager()->RemoveObject(impostor), CKR_OK);
    EXPECT_EQ(keyFiles(), files);
  }
  const LockedSlot slot = Open();
  slot->GetAuthManager()->LogoutAll();
  EXPECT_EQ(slot->GetObjectManager()->RemoveObject(key), CKR_USER_NOT_LOGGED_IN);
  LogInHolder(*slot);
  EXPECT_EQ(slot->GetObjectManager()->RemoveObject(key), CKR_OK);
  EXPECT_THAT(card.FileIds(), testing::Not(testing::Contains(KeyFidOf(*key))));
}

TEST_F(ObjectStore, AnUnreadableFileIsNotADeletion) {
  const ObjPtr key = RsaKey().Create();
  ASSERT_EQ(ImportKey(*Open(), key), CKR_OK);
  const LockedSlot slot = Open();
  IStore& store = *slot->GetToken()->GetStore();
  ASSERT_EQ(Files().ResetIndex(true), CKR_OK);
  uint16_t fileId = 0;
  card.Inject({Effect::Status, Hex("6F00"), {kReadBinary}});
  EXPECT_EQ(store.AllocKeyFID(CKO_PRIVATE_KEY, CKK_RSA, fileId), CKR_DEVICE_ERROR);
  card.Inject({Effect::Status, Hex("6A82"), {kSelectFile}});
  EXPECT_EQ(store.AllocKeyFID(CKO_PRIVATE_KEY, CKK_RSA, fileId), CKR_OK);
  EXPECT_EQ(fileId, 0xA040);
  EXPECT_EQ(Labelled(*Open(), "rsa"), key);
}

TEST_F(ObjectStore, AnotherKeyUnderTheSameFileNameGetsAnotherHandle) {
  const ObjPtr key = RsaKey().Create();
  ASSERT_EQ(ImportKey(*Open(), key), CKR_OK);
  const ObjPtr other = RsaKey().Value(CKA_MODULUS, Noise(128)).ULong(CKA_KEY_FID, 0xA020).Create();
  ASSERT_EQ(Files().RewriteFile({"pkcs11", "prvk0001"}, WriteTemplateFile(*other)), CKR_OK);
  const LockedSlot slot = Open();
  EXPECT_FALSE(slot->GetObjectManager()->GetObject(key->handle()));
  // Written with its secrets, as older versions did.
  EXPECT_EQ(Labelled(*slot, "rsa")->attributes(), other->attributes());
}

// Once a damaged record is mended, two records may hold one name: each holds an object of its own,
// which is rewritten and destroyed through its own record.
TEST_F(ObjectStore, TwoRecordsOfOneNameHoldTwoObjects) {
  ASSERT_EQ(Add(DataObject("first", Noise(40))), CKR_OK);
  ASSERT_EQ(Add(DataObject("second", Noise(50, 1))), CKR_OK);
  const Bytes index = card.ReadFile(0x6F01);
  const auto second = std::ranges::search(index, AsBytes("data0002"));
  ASSERT_FALSE(second.empty());
  card.WriteFile(0x6F01, second.begin() - index.begin(), AsBytes("data0001"));
  ASSERT_EQ(Files().ResetIndex(true), CKR_OK);
  Reinsert();

  EXPECT_EQ(ValueOf("first"), Noise(40));
  ASSERT_EQ(ValueOf("second"), Noise(50, 1));
  ASSERT_EQ(SetValue("second", Noise(60, 2)), CKR_OK);
  Reinsert();
  EXPECT_EQ(ValueOf("first"), Noise(40));
  EXPECT_EQ(ValueOf("second"), Noise(60, 2));
  {
    const LockedSlot slot = Open();
    ASSERT_EQ(slot->GetObjectManager()->RemoveObject(Labelled(*slot, "first")), CKR_OK);
  }
  Reinsert();
  EXPECT_FALSE(Labelled(*Open(), "first"));
  EXPECT_EQ(ValueOf("second"), Noise(60, 2));
}

// The journal on the card, as a cut would have left it. The shared cache is made to read it anew.
class Journal : public ObjectStore {
 protected:
  void Put(const JournalRecord& journal, std::optional<size_t> damaged = {}) {
    Bytes content = *EncodeJournal(journal);
    if (damaged) content[*damaged] ^= 0x10;
    card.WriteFile(CardFileId(card, kJournalFile), 0, content);
    ASSERT_EQ(Open()->GetToken()->GetStore()->Refresh(true), CKR_OK);
  }

  // The record that names the object's file, as a change would have staged it.
  JournalEntry StagedRecordOf(const ObjPtr& object) {
    const LockedSlot slot = Open();
    JournalEntry entry;
    const std::string name = slot->GetToken()->GetStore()->FileNameOf(object);
    EXPECT_EQ(Files().DescribeFile({"pkcs11", name}, entry), CKR_OK);
    entry.kind = JournalEntryKind::kNewRecord;
    return entry;
  }
};

// A card file that a cut left behind goes only when a whole journal names it; one that fails its
// checksum, or is of another format, names nothing.
TEST_F(Journal, OnlyAWholeJournalMakesAFileDeletable) {
  constexpr uint16_t kLeftOver = 0x3000;
  const struct {
    const char* what;
    std::optional<size_t> damaged;
    bool deleted;
  } rows[] = {{"a whole journal", {}, true},
              {"a flipped bit in an entry", 30, false},
              {"a flipped bit in the checksum", 5, false},
              {"another format", 8, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(Open()->GetToken()->CreateFile(kLeftOver, 100, 0x90, 0x96, 0x96), CKR_OK);
    JournalEntry made{.kind = JournalEntryKind::kNewRecord, .position = 49, .fileId = kLeftOver};
    Put({.sequence = 77, .open = true, .entries = {made}}, row.damaged);
    ASSERT_EQ(Add(DataObject("next", {})), CKR_OK);
    EXPECT_EQ(std::ranges::count(card.FileIds(), kLeftOver) == 0, row.deleted);
    ASSERT_EQ(Open()->GetObjectManager()->RemoveObject(Labelled(*Open(), "next")), CKR_OK);
    (void)Open()->GetToken()->DeleteFile(kLeftOver);
  }
}

// What a change staged before its commit stays out of sight while nobody can settle it, and goes
// once a PIN lets the index be written; the holder's other objects stay.
TEST_F(Journal, AStagedObjectIsHiddenUntilItsChangeIsSettled) {
  ASSERT_EQ(Add(DataObject("kept", Noise(50))), CKR_OK);
  const ObjPtr staged = DataObject("staged", Noise(50));
  ASSERT_EQ(Add(staged), CKR_OK);
  const JournalEntry entry = StagedRecordOf(staged);
  Put({.sequence = 9, .open = true, .commit = CommitKind::kNotYet, .entries = {entry}});
  Remove();
  reader.Insert(card);
  {
    const LockedSlot slot(AwaitToken(reader.WideName()));
    ASSERT_EQ(slot->RefreshObjects(), CKR_OK);
    EXPECT_EQ(Labelled(*slot, "staged"), nullptr);
    EXPECT_NE(Labelled(*slot, "kept"), nullptr);
    EXPECT_TRUE(std::ranges::count(card.FileIds(), entry.fileId));
  }
  Reinsert();
  EXPECT_EQ(Labelled(*Open(), "staged"), nullptr);
  EXPECT_EQ(ValueOf("kept"), Noise(50));
  EXPECT_FALSE(std::ranges::count(card.FileIds(), entry.fileId));
}

// On a card without room for a copy a value is overwritten where it is. Wherever that is cut off,
// the next look shows the old value, the new one, or no object at all while its file stays and
// holds neither whole: never a mix of the two.
TEST_F(Journal, AnOverwriteInPlaceIsOldNewOrHiddenWhereverItIsCutOff) {
  const struct {
    const char* what;
    size_t room, length, newLength;
  } changes[] = {
      {"same length", 1000, 1000, 1000}, {"shrink", 1000, 1000, 300}, {"regrow", 1000, 300, 1000}};
  for (const auto& change : changes) {
    const Bytes before = Noise(change.length, 1), after = Noise(change.newLength, 2);
    for (const auto& [name, fault] : kCuts) {
      for (int skip = 0;; ++skip) {
        SCOPED_TRACE(testing::Message() << change.what << ", " << name << " at " << skip);
        ASSERT_EQ(Add(DataObject("note", Noise(change.room, 3))), CKR_OK);
        ASSERT_EQ(SetValue("note", before), CKR_OK);
        const JournalEntry file = StagedRecordOf(Labelled(*Open(), "note"));
        card.SetFreeMemory(32);
        Fault cut = fault;
        cut.skip = skip;
        card.Inject(cut);
        const CK_RV result = SetValue("note", after);
        const bool missed = card.ClearFaults() != 0;
        card.SetFreeMemory(20000);
        Reinsert();
        const ObjPtr note = Labelled(*Open(), "note");
        const Bytes value = note ? ToBytes(note->Value(CKA_VALUE)) : Bytes();
        ASSERT_TRUE(!note || value == after || (value == before && result != CKR_OK));
        EXPECT_TRUE(std::ranges::count(card.FileIds(), file.fileId));
        if (!note) {
          const Bytes held = card.ReadFile(file.fileId);
          EXPECT_FALSE(Contains(held, before) || Contains(held, after));
        }
        // What stays hidden is taken away by hand, and the journal with it.
        if (note) {
          ASSERT_EQ(Open()->GetObjectManager()->RemoveObject(note), CKR_OK);
        } else {
          ASSERT_EQ(Files().DeleteFile({"pkcs11", std::string(file.name.data())}), CKR_OK);
          Put({.sequence = 1});
        }
        if (missed) {
          ASSERT_EQ(result, CKR_OK);
          break;
        }
      }
    }
  }
}

// A journal whose settling the card will not let finish keeps what it names out of sight, and is
// closed, so that the holder's writes go on.
TEST_F(Journal, AJournalThatCannotBeSettledKeepsWhatItNamesAndLetsWritesGoOn) {
  const auto recordOf = [&](const JournalEntry& entry) {
    return ReadCardLayout(card).RecordOffset("pkcs11/" + std::string(entry.name.data()));
  };
  const struct {
    const char* what;
    CommitKind commit;
    std::function<void(JournalEntry&)> damage;
  } rows[] = {
      {"the container map cannot be read", CommitKind::kContainerMap,
       [&](JournalEntry&) {
         const size_t at = ReadCardLayout(card).RecordOffset("internal/containermap");
         card.WriteFile(kIndexFile, at + kRecordFileId, Hex("FE33"));
       }},
      {"the file overwritten in place is shorter than its record says", CommitKind::kOnRecords,
       [&](JournalEntry& entry) {
         entry.kind = JournalEntryKind::kInPlace;
         entry.oldLength = entry.newLength = 2000;
         card.WriteFile(kIndexFile, recordOf(entry) + kRecordAllocated, Hex("D007"));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const ObjPtr staged = DataObject("staged", Noise(50));
    ASSERT_EQ(Add(staged), CKR_OK);
    JournalEntry entry = StagedRecordOf(staged);
    row.damage(entry);
    Put({.sequence = 5,
         .open = true,
         .commit = row.commit,
         .containerMapCrcs = {1},
         .entries = {entry}});
    EXPECT_EQ(Add(DataObject("next", Noise(20))), CKR_OK);
    Reinsert();
    EXPECT_NE(Labelled(*Open(), "next"), nullptr);
    EXPECT_EQ(Labelled(*Open(), "staged"), nullptr);
    EXPECT_EQ(CardFileId(card, {"pkcs11", entry.name.data()}), entry.fileId);
    const auto journal = DecodeJournal(card.ReadFile(CardFileId(card, kJournalFile)));
    ASSERT_TRUE(journal);
    EXPECT_FALSE(journal->open);
    const LockedSlot slot = Open();
    FormatToken(*slot);
    LogInHolder(*slot);
  }
}

// The journal has room for a change beside the damaged files that it carries: those whose records
// are gone make room, and those that are still there are never dropped for it.
TEST_F(Journal, DamagedFilesThatAreGoneMakeRoomAndTheOthersAreNeverDropped) {
  constexpr size_t kFullJournal = 26;
  for (const bool filesStay : {false, true}) {
    SCOPED_TRACE(filesStay ? "the damaged files stay" : "the damaged files are gone");
    std::vector<JournalEntry> marks;
    for (size_t i = 0; i < kFullJournal; ++i) {
      const ObjPtr object = DataObject("damaged " + std::to_string(i), Noise(10, i));
      ASSERT_EQ(Add(object), CKR_OK);
      JournalEntry mark = StagedRecordOf(object);
      mark.kind = JournalEntryKind::kDamaged;
      marks.push_back(mark);
      if (!filesStay) {
        ASSERT_EQ(Open()->GetObjectManager()->RemoveObject(object), CKR_OK);
      }
    }
    Put({.sequence = 3, .entries = marks});
    EXPECT_EQ(Add(DataObject("next", Noise(20))), filesStay ? CKR_DEVICE_MEMORY : CKR_OK);
    Reinsert();
    EXPECT_EQ(Labelled(*Open(), "next") != nullptr, !filesStay);
    const auto journal = DecodeJournal(card.ReadFile(CardFileId(card, kJournalFile)));
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->entries.size(), filesStay ? kFullJournal : 0);
    if (filesStay) {
      EXPECT_EQ(Labelled(*Open(), "damaged 0"), nullptr);
    }
    const LockedSlot slot = Open();
    FormatToken(*slot);
    LogInHolder(*slot);
  }
}

}  // namespace
}  // namespace zorv::test
