/*
 * Translates between the containers in memory and the two card files that describe them, where a
 * record's position is its container's id. Parsing joins record n of both files, fills in names,
 * flags, key file ids and sizes but no objects, and notes a nonzero record without the valid flag
 * as unexplained. Building writes the containers first and then copies unexplained records back
 * from the old contents, so that a save does not wipe what parsing could not account for.
 */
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
// 40 characters of two bytes, two single bytes and two sizes of two bytes make 86. The struct is
// copied to and from the file as it stands, so padding would shift every later record.
static_assert(sizeof(ContainerMapRecord) == kContainerMapRecordSize);

// The file begins with a header of the same size, whose first byte is 1.
struct ContainerObjectIdRecord {
  std::array<std::array<uint32_t, 2>, 2> keyFileIds;  // By key slot, private before public.
  std::array<uint8_t, 8> reserved;
};
static_assert(sizeof(ContainerObjectIdRecord) == 24);

// 0 when no public key is held or recorded. Nothing when one is held but neither it nor the
// private key tells a size, which makes the whole build fail.
std::optional<unsigned> SlotKeyBits(const KeySlotRecord& slot) {
  const ObjPtr& publicKey = slot.objects[kPublicKeyIndex];
  const ObjPtr& privateKey = slot.objects[kPrivateKeyIndex];
  // A public key that the card still records but that is out of sight keeps its size.
  if (!publicKey) return slot.keyFileIds[kPublicKeyIndex] != 0 ? slot.keyBits : 0;
  const auto bits = GetKeySizeBits(*publicKey);
  return bits || !privateKey ? bits : GetKeySizeBits(*privateKey);
}

CK_RV Describe(const ContainerRecord& container, ContainerMapRecord& record,
               ContainerObjectIdRecord& ids) {
  // Copies at most 39 characters and adds no terminator; the record must come in zeroed to end the
  // name.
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

bool IsZero(ByteView bytes) {
  return std::ranges::all_of(bytes, [](uint8_t byte) { return byte == 0; });
}

// The id is then passed over by LowestFreeId, and a key with one of these file ids is not given a
// container by ChooseLocation.
void Keep(ContainerId id, const ContainerObjectIdRecord& ids, UnexplainedRecords& unexplained) {
  unexplained.ids.insert(id);
  for (const auto& slot : ids.keyFileIds) {
    for (const uint32_t keyFileId : slot) {
      if (keyFileId != 0) unexplained.keyFileIds.insert(keyFileId);
    }
  }
}

// Puts what `old` holds of its bytes [at, at + size) into `content`, which grows to take them.
void KeepOld(ByteView old, size_t at, size_t size, Bytes& content) {
  // With 100 old bytes, at 86 and size 86, the 14 bytes that exist are kept and the content grows
  // to at least 100.
  if (at >= old.size()) return;
  const ByteView kept = old.subspan(at, std::min(size, old.size() - at));
  if (content.size() < at + kept.size()) content.resize(at + kept.size());
  std::ranges::copy(kept, content.begin() + at);
}

}  // namespace

CK_RV ParseContainerFiles(ByteView containerMap, ByteView keyFileMap, ContainerMap& containers,
                          UnexplainedRecords& unexplained) {
  ByteReader records(containerMap), idRecords(keyFileMap);
  // A file of 24 bytes is all header and fails here, before either output is touched.
  if (!idRecords.Skip(sizeof(ContainerObjectIdRecord)) || idRecords.Empty()) {
    return CKR_GENERAL_ERROR;
  }
  std::vector<ContainerObjectIdRecord> idsById;
  for (ContainerObjectIdRecord ids; idRecords.Record(ids);) idsById.push_back(ids);
  std::vector<ContainerMapRecord> recordsById;
  for (ContainerMapRecord record; records.Record(record);) recordsById.push_back(record);
  // The files may differ in length; a record that one of them lacks counts as zeros.
  for (ContainerId id = 0; id < std::max(idsById.size(), recordsById.size()); ++id) {
    const ContainerMapRecord record =
        id < recordsById.size() ? recordsById[id] : ContainerMapRecord{};
    const ContainerObjectIdRecord ids =
        id < idsById.size() ? idsById[id] : ContainerObjectIdRecord{};
    if (!(record.flags & kValidContainer)) {
      // An id is free only when its records are zero in both files; anything else is kept for the
      // next build.
      if (!IsZero(BytesOf(record)) || !IsZero(BytesOf(ids))) Keep(id, ids, unexplained);
      continue;
    }
    ContainerRecord& container = containers[id];
    container.name = UpToZero(record.name, std::size(record.name));
    container.isDefault = record.flags & kDefaultContainer;
    // The key file map alone says which keys a container holds; the sizes beside them in the
    // container map are for other software.
    for (KeySlot slot : kKeySlots) {
      container.slots[slot].keyFileIds = ids.keyFileIds[slot];
      container.slots[slot].keyBits = record.keyBits[slot];
    }
  }
  return CKR_OK;
}

CK_RV BuildContainerFiles(const ContainerMap& containers, const UnexplainedRecords& unexplained,
                          ByteView oldContainerMap, ByteView oldKeyFileMap, Bytes& containerMap,
                          Bytes& keyFileMap) {
  containerMap.clear();
  std::map<ContainerId, ContainerObjectIdRecord> idRecords;
  for (const auto& [id, container] : containers) {
    ContainerMapRecord record{};
    RETURN_IF_FAILED(Describe(container, record, idRecords[id] = {}));
    // Zeros fill the ids between containers: with ids 0 and 2, the map grows from 86 to 172 bytes
    // before record 2 is appended. Ids must ascend, or this would cut off records already written.
    containerMap.resize(id * sizeof record);
    Append(containerMap, BytesOf(record));
  }
  keyFileMap = {1};
  for (const auto& [id, ids] : idRecords) {
    // The header shifts each record by one place, so id 0 first pads the single byte to 24 and
    // then ends at 48.
    keyFileMap.resize((id + 1) * sizeof ids);
    Append(keyFileMap, BytesOf(ids));
  }
  for (const ContainerId id : unexplained.ids) {
    // A container placed at an unexplained id replaces the old record.
    if (containers.contains(id)) continue;
    KeepOld(oldContainerMap, id * sizeof(ContainerMapRecord), sizeof(ContainerMapRecord),
            containerMap);
    KeepOld(oldKeyFileMap, (id + 1) * sizeof(ContainerObjectIdRecord),
            sizeof(ContainerObjectIdRecord), keyFileMap);
  }
  return CKR_OK;
}

}  // namespace zorv::tokmod
