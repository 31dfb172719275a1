#include "tests/core/slot_fixture.h"
#include "tests/support/environment.h"
#include "tokmod/core/objects/certificate.h"
#include "tokmod/core/objects/ec_params.h"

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

TEST_F(Containers, AChangeThatCannotBeSavedFailsAndIsForgotten) {
  IContainerManager& table = Table();
  card.Inject({Effect::Status, Hex("6581"), {0xD6}, 0, Fault::kForever});
  ContainerId id;
  EXPECT_EQ(table.CreateContainer(L"lost", id), CKR_DEVICE_ERROR);
  EXPECT_THAT(table.ListContainers(), IsEmpty());
  card.ClearFaults();
  EXPECT_THAT(Table().ListContainers(), IsEmpty());
}

}  // namespace
}  // namespace zorv::test
