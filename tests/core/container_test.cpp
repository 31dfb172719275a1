#include <set>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/hex.h"
#include "tests/core/slot_fixture.h"
#include "tests/support/card_layout.h"
#include "tests/support/cuts.h"
#include "tests/support/environment.h"
#include "tokmod/core/objects/certificate.h"
#include "tokmod/core/objects/ec_params.h"
#include "tokmod/core/store/container_files.h"

namespace zorv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr FilePath kCmapfile = {"mscp", "cmapfile"}, kContainermap = {"internal", "containermap"};

class Containers : public SlotTest {
 protected:
  IContainerManager& Table() { return *Open()->GetContainerManager(); }
  CK_RV Add(const ObjPtr& object) { return Open()->GetObjectManager()->AddObject(object); }

  void ImportPair(bool exchange) {
    for (CK_OBJECT_CLASS half : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
      ASSERT_EQ(ImportKey(*Open(), RsaKeyTemplate(half, rsa, exchange).Create()), CKR_OK);
    }
  }

  // The classes of what a key slot holds, in the order of its places.
  std::vector<CK_OBJECT_CLASS> Held(KeyLocation location) {
    std::vector<CK_OBJECT_CLASS> classes;
    for (KeyIndex index : kKeyIndexes) {
      if (const ObjPtr held = Table().GetObject(location, index)) classes.push_back(ClassOf(*held));
    }
    return classes;
  }

  Bytes OnCard(FilePath file, size_t offset, size_t size) {
    return ToBytes(ByteView(card.ReadFile(CardFileId(card, file))).subspan(offset, size));
  }

  const OpenSslKey rsa = OpenSslKey::NewRsa();
};

TEST_F(Containers, KeysAndCertificateMeetWhicheverComesFirst) {
  ASSERT_EQ(Add(CertToTemplate(rsa.Certificate("Ada"), true)), CKR_OK);
  EXPECT_THAT(Table().ListContainers(), IsEmpty());
  ImportPair(true);
  const auto name = Table().GetContainerName(0);
  EXPECT_THAT(Held({0, kExchangeSlot}),
              ElementsAre(CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE));
  EXPECT_EQ(OnCard(kCmapfile, 0, 72), ToBytes(AsBytes(name->data(), 72)));
  EXPECT_EQ(OnCard(kCmapfile, 80, 6), Hex("01 00 0000 0004"));
  EXPECT_EQ(OnCard(kContainermap, 0, 4), Hex("01000000"));
  EXPECT_EQ(OnCard(kContainermap, 24, 16), Hex("00000000 00000000 20A00000 00800000"));

  Reinsert();
  EXPECT_EQ(Table().GetContainerName(0), name);
  EXPECT_EQ(Held({0, kExchangeSlot}).size(), 3u);
  ASSERT_EQ(Table().DeleteContainer(0), CKR_OK);
  Reinsert();
  EXPECT_THAT(Table().ListContainers(), IsEmpty());
  EXPECT_THAT(Open()->GetObjectManager()->ListObjects(), IsEmpty());
}

TEST_F(Containers, AnEcCertificateFindsItsKeyAndAKeyWithoutAPlaceIsSkipped) {
  const auto ec = OpenSslKey::NewP256();
  const auto publicKey = [](CK_KEY_TYPE type) {
    return ObjectBuilder(CKO_PUBLIC_KEY).ULong(CKA_KEY_TYPE, type).True({CKA_TOKEN});
  };
  ASSERT_EQ(Add(publicKey(CKK_DH).Create()), CKR_OK);
  ASSERT_EQ(Add(publicKey(CKK_EC).Value(CKA_EC_PARAMS, Hex("06052B81040022")).Create()), CKR_OK);
  auto p256 = publicKey(CKK_EC).Value(CKA_EC_PARAMS, kP256Params).Bool(CKA_ENCRYPT, false);
  ASSERT_EQ(ImportKey(*Open(), p256.Value(CKA_EC_POINT, ec.Point()).Create()), CKR_OK);
  ASSERT_EQ(Add(CertToTemplate(ec.Certificate("Bob"), true)), CKR_OK);
  Reinsert();
  EXPECT_THAT(Table().ListContainers(), ElementsAre(0));
  EXPECT_THAT(Held({0, kSignatureSlot}), ElementsAre(CKO_PUBLIC_KEY, CKO_CERTIFICATE));
  EXPECT_EQ(OnCard(kCmapfile, 82, 2), Hex("0001"));
}

TEST_F(Containers, AKeyComesBackToTheSlotWhereItWasPut) {
  ImportPair(true);
  for (const ObjPtr& key : Open()->GetObjectManager()->ListObjects()) {
    ASSERT_EQ(Table().AttachObject(key, KeyLocation{3, kSignatureSlot}), CKR_OK);
  }
  Reinsert();
  EXPECT_THAT(Held({3, kSignatureSlot}), ElementsAre(CKO_PRIVATE_KEY, CKO_PUBLIC_KEY));
  EXPECT_THAT(Held({0, kExchangeSlot}), IsEmpty());
}

// A key whose index record makes no sense is out of sight, not gone: the container that records it
// stays when its other key is taken away, and holds it again once the record is mended.
TEST_F(Containers, AKeyOutOfSightKeepsItsContainerWhenTheOtherKeyGoes) {
  ImportPair(true);
  const auto name = Table().GetContainerName(0);
  const size_t nameByte = ReadCardLayout(card).RecordOffset("pkcs11/prvk0001") + kRecordFile;
  const Bytes original = {card.ReadFile(kIndexFile)[nameByte]};
  card.WriteFile(kIndexFile, nameByte, Hex("01"));
  Reinsert();
  ASSERT_THAT(Held({0, kExchangeSlot}), ElementsAre(CKO_PUBLIC_KEY));
  const ObjPtr publicKey = Table().GetObject({0, kExchangeSlot}, kPublicKeyIndex);
  ASSERT_EQ(Table().DetachObjects({publicKey}, true), CKR_OK);

  card.WriteFile(kIndexFile, nameByte, original);
  Reinsert();
  EXPECT_EQ(Table().GetContainerName(0), name);
  EXPECT_THAT(Held({0, kExchangeSlot}), ElementsAre(CKO_PRIVATE_KEY));
}

TEST_F(Containers, NamesCountFor39CharactersAndIdsAreReused) {
  const std::wstring longName(45, L'x');
  ContainerId id = 9;
  ASSERT_EQ(Table().CreateContainer(L"first", id), CKR_OK);
  ASSERT_EQ(Table().CreateContainer(longName, id), CKR_OK);
  ASSERT_EQ(Table().DeleteContainer(0), CKR_OK);
  EXPECT_EQ(OnCard(kCmapfile, 0, 86), Bytes(86));
  Reinsert();
  EXPECT_EQ(Table().CreateContainer(longName + L"y", id), kAlreadyExists);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(Table().FindContainer(longName.substr(0, 38)), std::nullopt);
  EXPECT_EQ(Table().CreateContainer(L"third", id), CKR_OK);
  EXPECT_EQ(id, 0u);
}

// Neither container file ever shrinks: the records of containers that came and went are zeros.
TEST_F(Containers, AContainerThatCameAndWentLeavesZerosInBothFiles) {
  ContainerId id;
  ASSERT_EQ(Table().CreateContainer(L"kept", id), CKR_OK);
  const auto content = [&](FilePath file) {
    size_t length = 0;
    EXPECT_EQ(Files().GetFileSize(file, length), CKR_OK);
    Bytes bytes = card.ReadFile(CardFileId(card, file));
    bytes.resize(length);
    return bytes;
  };
  Bytes containerMap = content(kCmapfile), keyFileMap = content(kContainermap);
  for (const wchar_t* name : {L"brief", L"briefer"}) {
    ASSERT_EQ(Table().CreateContainer(name, id), CKR_OK);
  }
  for (ContainerId brief : {2, 1}) ASSERT_EQ(Table().DeleteContainer(brief), CKR_OK);
  containerMap.resize(3 * 86);
  EXPECT_EQ(content(kCmapfile), containerMap);
  EXPECT_EQ(content(kContainermap), keyFileMap);
}

TEST_F(Containers, AChangeThatCannotBeSavedFailsAndIsForgotten) {
  IContainerManager& table = Table();
  card.Inject({Effect::Status, Hex("6581"), {0xD6}, 0, Fault::kForever});
  ContainerId id;
  EXPECT_EQ(table.CreateContainer(L"lost", id), CKR_DEVICE_ERROR);
  EXPECT_THAT(table.ListContainers(), IsEmpty());
  card.ClearFaults();
  EXPECT_THAT(Table().ListContainers(), IsEmpty());
}

// The key file map alone says which keys a container holds: neither a key size of 0 in "cmapfile",
// which a minidriver host may write, nor whatever lies in a record's spare bytes takes a key away.
// A record that is not a container and not all zeros is kept, and so are the keys that it names.
TEST(ContainerFiles, OnlyTheKeyFileMapSaysWhichKeysAContainerHolds) {
  constexpr uint16_t kPrivate = 0x8000, kPublic = 0xA020;
  struct Row {
    const char* what;
    bool valid;
    uint16_t keyBits;
    std::array<uint16_t, 4> spare;
    bool namesKeys = true;
    bool named = true;
  };
  const Row rows[] = {
      {"a pair with its key size", true, 2048, {}},
      {"a pair whose key size is 0", true, 0, {}},
      {"a pair with its own ids in the spare bytes", true, 0, {kPrivate, kPublic}},
      {"a pair with other ids in the spare bytes", true, 2048, {0x4001, 0x8020}},
      {"a pair whose valid flag is cleared", false, 2048, {}},
      {"a name without a flag and without keys", false, 0, {}, false},
      {"nothing at all", false, 0, {}, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes containerMap(86);
    containerMap[80] = row.valid;
    containerMap[84] = row.keyBits & 0xFF;  // The exchange slot's key size.
    containerMap[85] = row.keyBits >> 8;
    if (row.named) containerMap[0] = 'N';
    ByteWriter keyFileMap;
    keyFileMap.U8(1).Fill(23).Le32(0).Le32(0);
    keyFileMap.Le32(row.namesKeys ? kPrivate : 0).Le32(row.namesKeys ? kPublic : 0);
    for (const uint16_t id : row.spare) keyFileMap.Le16(id);

    ContainerMap containers;
    UnexplainedRecords unexplained;
    ASSERT_EQ(ParseContainerFiles(containerMap, keyFileMap.View(), containers, unexplained),
              CKR_OK);
    ASSERT_EQ(containers.contains(0), row.valid);
    EXPECT_EQ(unexplained.ids.contains(0), !row.valid && row.named);
    if (row.valid) {
      EXPECT_EQ(containers[0].slots[kExchangeSlot].keyFileIds,
                (std::array<uint32_t, 2>{kPrivate, kPublic}));
    }
    const std::set<uint32_t> keptKeys =
        !row.valid && row.namesKeys ? std::set<uint32_t>{kPrivate, kPublic} : std::set<uint32_t>{};
    EXPECT_EQ(unexplained.keyFileIds, keptKeys);
  }
}

// Each change runs on a copy of one prepared card, cut at each command of its clean run by each
// effect in turn, and is judged from the card put back in.
class InterruptedContainers : public Containers {
 protected:
  struct State {
    Bytes containerMap, keyFileMap;
    size_t containerMapLength = 0;
    std::vector<uint32_t> lostKeyFiles;  // What the container files name that no key has.
    std::vector<std::vector<CK_OBJECT_CLASS>> held;  // By container and key slot.
    std::multiset<CK_OBJECT_CLASS> objects;

    bool operator==(const State&) const = default;

    // What the front ends see, whatever the bytes that are still to be tidied.
    auto Seen() const { return std::tie(held, objects); }

    // A container that a change makes has a fresh name.
    State Unnamed() const {
      State unnamed = *this;
      for (size_t record = 0; record + 86 <= containerMap.size(); record += 86)
        std::fill_n(unnamed.containerMap.begin() + record, 80, 0);
      return unnamed;
    }

    friend void PrintTo(const State& state, std::ostream* out) {
      for (ByteView file : {ByteView(state.containerMap), ByteView(state.keyFileMap)}) {
        size_t used = file.size();
        while (used > 0 && file[used - 1] == 0) --used;
        *out << file.size() << " bytes: " << BytesToHex(file.first(used)) << "; ";
      }
      *out << state.containerMapLength << " bytes long; " << state.lostKeyFiles.size()
           << " lost key files; ";
      for (const auto& slot : state.held) *out << slot.size() << ' ';
      *out << "held; " << state.objects.size() << " objects";
    }
  };

  void SetUp() override {
    Containers::SetUp();
    ImportPair(true);
    ASSERT_EQ(Add(CertToTemplate(rsa.Certificate("Ada"), true)), CKR_OK);
    Remove();
  }

  static void PutBack(const SimulatedReader& drive, const SimulatedCard& copy) {
    const std::weak_ptr<Slot> slot = TokenSlot(drive.WideName());
    drive.Remove();
    ASSERT_TRUE(WaitUntil([&] { return slot.expired(); }));
    drive.Insert(copy);
    LogInHolder(*LockedSlot(AwaitToken(drive.WideName())));
  }

  static State StateOf(const SimulatedReader& drive, const SimulatedCard& copy) {
    PutBack(drive, copy);
    // The bytes as the holder's next process leaves them, once it has settled what a cut left.
    const LockedSlot slot = OpenSlot(drive.WideName());
    State state{copy.ReadFile(CardFileId(copy, kCmapfile)),
                copy.ReadFile(CardFileId(copy, kContainermap))};
    IContainerManager& containers = *slot->GetContainerManager();
    for (ContainerId id : containers.ListContainers()) {
      for (KeySlot keySlot : kKeySlots) {
        std::vector<CK_OBJECT_CLASS>& classes = state.held.emplace_back();
        for (KeyIndex index : kKeyIndexes) {
          if (const ObjPtr held = containers.GetObject({id, keySlot}, index))
            classes.push_back(ClassOf(*held));
        }
      }
    }
    std::set<uint32_t> keyFiles;
    for (const ObjPtr& object : slot->GetObjectManager()->ListObjects()) {
      state.objects.insert(ClassOf(*object));
      keyFiles.insert(KeyFidOf(*object));
    }
    EXPECT_EQ(slot->GetToken()->GetFileSystem()->GetFileSize(kCmapfile, state.containerMapLength),
              CKR_OK);
    // What lies beyond the length is nobody's.
    state.containerMap.resize(std::min(state.containerMap.size(), state.containerMapLength));
    // After its header, four key file ids and eight spare bytes for each container. Only the
    // records of the containers that the container map names valid count: no one reads the others.
    ByteReader records(ByteView(state.keyFileMap).subspan(24));
    const auto isValid = [&](size_t container) {
      const size_t flags = container * 86 + 80;
      return flags < state.containerMap.size() && (state.containerMap[flags] & 1) != 0;
    };
    size_t container = 0;
    for (std::array<uint32_t, 4> ids;
         records.Le32(ids[0]) && records.Le32(ids[1]) && records.Le32(ids[2]) &&
         records.Le32(ids[3]) && records.Skip(8);
         ++container) {
      for (uint32_t id : ids) {
        if (id != 0 && !keyFiles.contains(id) && isValid(container))
          state.lostKeyFiles.push_back(id);
      }
    }
    return state;
  }

  // A change that the card refuses leaves the container files byte for byte as they were. One that
  // was carried out but not answered, or cut by a pull, leaves what the front ends see as it was or
  // as it was to become.
  // A deletion that fails after its commit may leave some of what it was deleting: those objects
  // stay together in one key slot.
  void Sweep(const std::function<CK_RV(Slot&)>& change, bool deletes = false) {
    const SimulatedReader drive;
    const auto run = [&](const std::optional<Fault>& fault) {
      const SimulatedCard copy = card.Clone();
      PutBack(drive, copy);
      CK_RV result;
      {
        const LockedSlot slot = OpenSlot(drive.WideName());
        copy.ClearLog();
        if (fault) copy.Inject(*fault);
        result = change(*slot);
        copy.ClearFaults();
      }
      return std::tuple{result, copy.Log(), StateOf(drive, copy)};
    };
    const State before = StateOf(drive, card.Clone());
    const auto [cleanResult, trace, after] = run(std::nullopt);
    ASSERT_EQ(cleanResult, CKR_OK);
    ASSERT_NE(after.Seen(), before.Seen());
    CutAtEveryCommand(trace, kCuts, [&](const Fault& fault, const CutPoint& at) {
      SCOPED_TRACE(at.Text() + " of " + std::to_string(trace.size()));
      const auto [result, sent, left] = run(fault);
      EXPECT_THAT(left.lostKeyFiles, IsEmpty());
      if (result == CKR_OK) {
        EXPECT_EQ(left.Unnamed(), after.Unnamed());
      } else if (deletes && left.Seen() != before.Seen()) {
        EXPECT_TRUE(std::ranges::includes(before.objects, left.objects));
        EXPECT_THAT(left.held, testing::Each(testing::AnyOf(
                                   IsEmpty(), testing::UnorderedElementsAreArray(left.objects))));
      } else if (fault.effect == Effect::Status) {
        EXPECT_EQ(left, before);
      } else if (left.Seen() != after.Seen()) {
        EXPECT_EQ(left.Seen(), before.Seen());
      }
      return std::vector<std::string>{};
    });
  }
};

TEST_F(InterruptedContainers, ADeletedContainerGoesWithItsObjectsOrStays) {
  Sweep([](Slot& slot) { return slot.GetContainerManager()->DeleteContainer(0); }, true);
}

TEST_F(InterruptedContainers, ADestroyedKeyLeavesItsContainerOrStaysInIt) {
  Sweep(
      [](Slot& slot) {
        const ObjPtr key =
            slot.GetContainerManager()->GetObject({0, kExchangeSlot}, kPrivateKeyIndex);
        return slot.GetObjectManager()->RemoveObject(key);
      },
      true);
}

}  // namespace
}  // namespace zorv::test
