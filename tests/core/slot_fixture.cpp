#include "tests/core/slot_fixture.h"

#include <cstring>
#include <optional>
#include <random>

#include "base/text.h"
#include "tests/support/environment.h"
#include "tests/support/shared_cache.h"
#include "tokmod/core/base/string_helpers.h"
#include "tokmod/library/registrations.h"
#include "tokmod/mechanisms/alg_factory.h"

namespace zorv::test {
namespace {

void Require(CK_RV result, const std::string& step) {
  if (result != CKR_OK) throw std::runtime_error(step + " failed with " + std::to_string(result));
}

}  // namespace

std::shared_ptr<SlotManager> Slots() {
  LoadTimeRegistrations();
  return GetSlotManager();
}

SlotPtr TokenSlot(const std::wstring& readerName) {
  const SlotPtr slot = Slots()->GetSlot(Slots()->FindSlotByReader(readerName));
  return slot && slot->HasToken() && slot->GetReaderName() == readerName ? slot : nullptr;
}

SlotPtr AwaitToken(const std::wstring& readerName) {
  SlotPtr slot;
  if (!WaitUntil([&] { return (slot = TokenSlot(readerName)) != nullptr; }))
    throw std::runtime_error("no token arrived");
  return slot;
}

LockedSlot OpenSlot(const std::wstring& readerName) {
  LockedSlot slot(AwaitToken(readerName));
  Require(slot.Result(), "locking");
  Require(slot->RefreshObjects(), "refreshing");
  return slot;
}

void LogInHolder(Slot& slot, std::string_view pin) {
  Require(LoginWithPin(*slot.GetAuthManager(), CKU_USER, AsBytes(pin)), "logging in");
}

void FormatToken(Slot& slot) {
  Require(slot.InitToken({.label = "Test",
                          .soPin = "87654321",
                          .userPin = kHolderPin.data(),
                          .soMaxRetries = 3,
                          .userMaxRetries = 3}),
          "formatting");
}

ObjPtr DataObject(std::string_view label, ByteView value) {
  return ObjectBuilder(CKO_DATA)
      .True({CKA_TOKEN})
      .Value(CKA_LABEL, AsBytes(label))
      .Value(CKA_VALUE, value)
      .Create();
}

ObjPtr Labelled(Slot& slot, std::string_view label) {
  for (const ObjPtr& object : slot.GetObjectManager()->ListObjects()) {
    if (AsText(object->Value(CKA_LABEL)) == label) return object;
  }
  return nullptr;
}

CK_RV ImportKey(Slot& slot, const ObjPtr& key) {
  AlgFactory::AlgPtr import;
  RETURN_IF_FAILED(slot.GetAlgFactory()->CreateImport({CKM_IMPORT_KEY}, key, import));
  RETURN_IF_FAILED(import->Execute());
  return slot.GetObjectManager()->AddObject(key);
}

ObjectBuilder RsaKeyTemplate(CK_OBJECT_CLASS keyClass, const OpenSslKey& key, bool exchange) {
  ObjectBuilder object(keyClass);
  object.ULong(CKA_KEY_TYPE, CKK_RSA)
      .True({CKA_TOKEN})
      .Value(CKA_MODULUS, key.Number("n"))
      .Value(CKA_PUBLIC_EXPONENT, key.Number("e"));
  if (keyClass == CKO_PUBLIC_KEY) return object.Bool(CKA_ENCRYPT, exchange);
  object.Bool(CKA_DECRYPT, exchange);
  for (const auto& [type, name] : kRsaPrivateNumbers) object.Value(type, key.Number(name));
  return object;
}

bool SignsFor(Slot& slot, const ObjPtr& privateKey, const OpenSslKey& peer) {
  const Bytes data = Noise(32, GetTickCount());
  AlgFactory::MultiPartPtr signer;
  Bytes signature;
  return slot.GetAlgFactory()->CreateSign({CKM_RSA_PKCS}, privateKey, signer) == CKR_OK &&
         signer->ExecuteInto(data, signature) == CKR_OK && peer.Verifies(nullptr, data, signature);
}

namespace {

std::optional<CardFileIndexRecord> CardFileRecord(const SimulatedCard& card, FilePath path) {
  CardFileIndex index;
  const Bytes onCard = card.ReadFile(kIndexFileId);
  if (onCard.size() != sizeof index) return std::nullopt;
  std::memcpy(&index, onCard.data(), sizeof index);
  for (const CardFileIndexRecord& record : index) {
    const FilePath named = {UpToZero(record.directory.data(), record.directory.size()),
                            UpToZero(record.file.data(), record.file.size())};
    if (record.IsFile() && named == path) return record;
  }
  return std::nullopt;
}

}  // namespace

uint16_t CardFileId(const SimulatedCard& card, FilePath path) {
  const auto record = CardFileRecord(card, path);
  return record ? record->fileId : 0;
}

Bytes CardFileContent(const SimulatedCard& card, FilePath path) {
  const auto record = CardFileRecord(card, path);
  if (!record || !record->HasCardFile()) return {};
  Bytes content = card.ReadFile(record->fileId);
  content.resize(std::min<size_t>(content.size(), record->length));
  return content;
}

Bytes Noise(size_t size, unsigned seed) {
  Bytes bytes(size);
  std::ranges::generate(bytes, std::mt19937(seed));
  return bytes;
}

bool Contains(ByteView haystack, ByteView needle) {
  return !std::ranges::search(haystack, needle).empty();
}

void SlotTest::SetUp() {
  reader.Insert(card);
  const LockedSlot slot(AwaitToken(reader.WideName()));
  FormatToken(*slot);
  LogInHolder(*slot);
}

IFileSystem& SlotTest::Files() const {
  return *LockedSlot(AwaitToken(reader.WideName()))->GetToken()->GetFileSystem();
}

void SlotTest::Remove() const {
  const std::weak_ptr<Slot> slot = TokenSlot(reader.WideName());
  reader.Remove();
  ASSERT_TRUE(WaitUntil([&] { return slot.expired(); }));
}

void SlotTest::Reinsert() const {
  Remove();
  reader.Insert(card);
  LogInHolder(*LockedSlot(AwaitToken(reader.WideName())));
}

size_t SlotTest::CommandsSentBy(const std::function<void()>& work) const {
  card.ClearLog();
  work();
  return card.Log().size();
}

void SlotTest::WithSharedCache(const std::function<void(MutableByteView)>& work) const {
  test::WithSharedCache(card.Serial(), reader.WideName(), [&](MutableByteView block) {
    ASSERT_TRUE(Contains(block, AsBytes("tokeninfo"))) << "not the cache";
    work(block);
  });
}

}  // namespace zorv::test
