#include "tokmod/core/store/container_files.h"

#include "base/byte_reader.h"
#include "base/text.h"
#include "tokmod/core/store/container_keys.h"

namespace zorv::tokmod {
namespace {

constexpr uint8_t kValidContainer = 1, kDefaultContainer = 2;

struct ContainerMapRecord {
  wchar_t name[kMaxContainerNameLength + 1];
  uint8_t flags;
  uint8_t reserved;
  std::array<uint16_t, 2> keyBits;  // By key slot.
};
static_assert(sizeof(ContainerMapRecord) == kContainerMapRecordSize);

// The file begins with a header of the same size, whose first byte is 1. The ids in transit take
// what earlier versions wrote as zeros and never read.
struct ContainerObjectIdRecord {
  std::array<std::array<uint32_t, 2>, 2> keyFileIds;  // By key slot, private before public.
  TransitIds inTransit;
};
static_assert(sizeof(ContainerObjectIdRecord) == 24);

std::optional<unsigned> SlotKeyBits(const KeySlotRecord& slot) {
  const ObjPtr& publicKey = slot.objects[kPublicKeyIndex];
  const ObjPtr& privateKey = slot.objects[kPrivateKeyIndex];
  if (!publicKey) return 0;
  const auto bits = GetKeySizeBits(*publicKey);
  return bits || !privateKey ? bits : GetKeySizeBits(*privateKey);
}

CK_RV Describe(const ContainerRecord& container, ContainerMapRecord& record,
               ContainerObjectIdRecord& ids) {
  container.name.copy(record.name, kMaxContainerNameLength);
  record.flags = kValidContainer | (container.isDefault ? kDefaultContainer : 0);
  for (KeySlot slot : kKeySlots) {
    const auto bits = SlotKeyBits(container.slots[slot]);
    if (!bits) return CKR_GENERAL_ERROR;
    record.keyBits[slot] = *bits;
    ids.keyFileIds[slot] = container.slots[slot].keyFileIds;
  }
  return CKR_OK;
}

bool Holds(const TransitIds& ids, uint32_t id) {
  return id != 0 && std::ranges::count(ids, id) != 0;
}

}  // namespace

CK_RV ParseContainerFiles(ByteView containerMap, ByteView keyFileMap, ContainerMap& containers,
                          std::set<uint16_t>& inTransit) {
  ByteReader records(containerMap), idRecords(keyFileMap);
  if (!idRecords.Skip(sizeof(ContainerObjectIdRecord)) || idRecords.Empty()) {
    return CKR_GENERAL_ERROR;
  }
  std::vector<ContainerObjectIdRecord> idsById;
  for (ContainerObjectIdRecord ids; idRecords.Record(ids);) {
    idsById.push_back(ids);
    // Keys may be in transit to a container that the container map does not name yet.
    AddTransitIds(inTransit, ids.inTransit);
  }
  ContainerMapRecord record;
  for (ContainerId id = 0; records.Record(record); ++id) {
    const ContainerObjectIdRecord ids =
        id < idsById.size() ? idsById[id] : ContainerObjectIdRecord{};
    if (!(record.flags & kValidContainer)) continue;
    ContainerRecord& container = containers[id];
    container.name = UpToZero(record.name, std::size(record.name));
    container.isDefault = record.flags & kDefaultContainer;
    for (KeySlot slot : kKeySlots) {
      KeySlotRecord& loaded = container.slots[slot];
      loaded.keyFileIds = ids.keyFileIds[slot];
      // The container map has the last word on a public key: it leaves there first. A key pair in
      // transit comes and goes there as a whole.
      loaded.namesNoPublicKey = record.keyBits[slot] == 0;
      if (loaded.namesNoPublicKey) {
        uint32_t& privateKey = loaded.keyFileIds[kPrivateKeyIndex];
        uint32_t& publicKey = loaded.keyFileIds[kPublicKeyIndex];
        if (Holds(ids.inTransit, publicKey) && Holds(ids.inTransit, privateKey)) privateKey = 0;
        publicKey = 0;
      }
    }
  }
  return CKR_OK;
}

CK_RV BuildContainerFiles(const ContainerMap& containers, const TransitMap& inTransit,
                          Bytes& containerMap, Bytes& keyFileMap) {
  containerMap.clear();
  std::map<ContainerId, ContainerObjectIdRecord> idRecords;
  for (const auto& [id, container] : containers) {
    ContainerMapRecord record{};
    RETURN_IF_FAILED(Describe(container, record, idRecords[id]));
    containerMap.resize(id * sizeof record);
    Append(containerMap, BytesOf(record));
  }
  for (const auto& [id, ids] : inTransit) idRecords[id].inTransit = ids;
  keyFileMap = {1};
  for (const auto& [id, ids] : idRecords) {
    keyFileMap.resize((id + 1) * sizeof ids);
    Append(keyFileMap, BytesOf(ids));
  }
  return CKR_OK;
}

}  // namespace zorv::tokmod
