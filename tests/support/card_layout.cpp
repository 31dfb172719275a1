/*
 * Decodes a simulated card's files into a CardLayout and compares layouts. ReadCardLayout reads
 * the index first, since its records give the paths and lengths by which the other files are cut
 * and parsed; the object, container and journal parsers then work on those contents.
 * ContainerMismatches checks one layout against itself, while LostFrom checks a later layout
 * against an earlier one. Both return sentences for a test to print, and an empty list means that
 * nothing was found.
 */
#include "tests/support/card_layout.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "base/byte_reader.h"
#include "base/crc32.h"
#include "base/hex.h"
#include "include/cryptoki.h"
#include "include/tokmod_aux.h"

namespace zorv::test {
namespace {

// Checks no bounds: both bytes have to lie within the view, which callers ensure by cutting whole
// records first.
uint16_t Le16(ByteView bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; }

// A text that fills its field has no closing zero and is taken at full width.
std::string Field(ByteView record, size_t at, size_t width) {
  const auto begin = record.begin() + at, end = begin + width;
  return {begin, std::find(begin, end, 0)};
}

// High byte first, so 0x6F01 reads "6F01", although the card's records store the low byte first.
std::string IdText(uint16_t id) { return BytesToHex(Bytes{uint8_t(id >> 8), uint8_t(id)}); }

// Each attribute once: its type, its length and its value, with nothing after the last.
std::optional<ObjectAttributes> ParseObject(ByteView content) {
  ObjectAttributes attributes;
  for (ByteReader in(content); !in.Empty();) {
    uint32_t type, size;
    ByteView value;
    // A truncated header or value rejects the whole object, whereas empty content gives an object
    // without attributes.
    if (!in.Le32(type) || !in.Le32(size) || !in.Take(size, value)) return std::nullopt;
    attributes[type] = ToBytes(value);
  }
  return attributes;
}

std::vector<IndexRecord> ParseIndex(ByteView index) {
  std::vector<IndexRecord> records;
  // An incomplete record at the end is ignored: 95 bytes give records at 0, 30 and 60. Free
  // records are skipped but still counted in the offset, so it stays the true place in the file.
  for (size_t at = 0; at + kIndexRecordSize <= index.size(); at += kIndexRecordSize) {
    const ByteView record = index.subspan(at, kIndexRecordSize);
    if (Le16(record, kRecordFileId) == kFreeRecord) continue;
    records.push_back({at, Le16(record, kRecordFileId), Field(record, kRecordDirectory, 10),
                       Field(record, kRecordFile, 12), Le16(record, kRecordAccess),
                       Le16(record, kRecordLength), Le16(record, kRecordAllocated)});
  }
  return records;
}

// "ZJNL", a checksum of all that follows, the format, whether it is open, a sequence number, how
// the change commits, that many container map checksums, then the entries of 30 bytes each.
std::optional<CardJournal> ParseJournal(ByteView content) {
  // The bytes "ZJNL", 5A 4A 4E 4C, read as a little-endian number.
  constexpr uint32_t kMagic = 0x4C4E4A5A;
  constexpr size_t kEntrySize = 30, kNameAt = 6, kNameSize = 12;
  ByteReader in(content);
  uint32_t magic = 0, crc = 0, sequence = 0;
  uint8_t format = 0, open = 0, commit = 0, crcs = 0, entries = 0, patches = 0;
  // The order of these reads is the file format. The checksum is compared as soon as it is read,
  // because the rest of the input is then exactly what it covers. The number of patches is read
  // only to reach the entries.
  if (!in.Le32(magic) || magic != kMagic || !in.Le32(crc) || crc != Crc32(in.Rest()) ||
      !in.U8(format) || !in.U8(open) || !in.Le32(sequence) || !in.U8(commit) || !in.U8(crcs) ||
      !in.Skip(4 * crcs) || !in.U8(entries) || !in.U8(patches)) {
    return std::nullopt;
  }
  CardJournal journal{open == 1, {}};
  for (ByteView entry; entries-- > 0;) {
    if (!in.Take(kEntrySize, entry)) return std::nullopt;
    // The second byte is the number of an index record: 3 becomes offset 90.
    journal.entries.push_back(
        {entry[0], entry[1] * kIndexRecordSize, Le16(entry, 2), Field(entry, kNameAt, kNameSize)});
  }
  return journal;
}

std::vector<ContainerRecord> ParseContainers(ByteView map, ByteView keyFileMap) {
  std::vector<ContainerRecord> containers;
  for (size_t number = 0; (number + 1) * kCmapRecordSize <= map.size(); ++number) {
    const ByteView record = map.subspan(number * kCmapRecordSize, kCmapRecordSize);
    if (!(record[kCmapFlags] & kValidContainer)) continue;
    // The first 24 bytes belong to no container, so container 0 starts at 24 and container 2 at
    // 72. If the file ends too early the record stays empty, and KeyFileId then gives 0.
    const size_t keyFiles = (number + 1) * kKeyFileRecordSize;
    containers.push_back({number, ToBytes(record),
                          keyFiles + kKeyFileRecordSize <= keyFileMap.size()
                              ? ToBytes(keyFileMap.subspan(keyFiles, kKeyFileRecordSize))
                              : Bytes()});
  }
  return containers;
}

// The size that the container map gives a key: its modulus in bits, or 256 for a P-256 key.
std::optional<unsigned> KeySize(const ObjectAttributes& key) {
  // Counts the stored bytes, so 256 of them give 2048 bits.
  if (const auto modulus = key.find(CKA_MODULUS); modulus != key.end())
    return 8 * static_cast<unsigned>(modulus->second.size());
  if (key.contains(CKA_EC_PARAMS)) return 256;
  return std::nullopt;
}

// The public key object whose key file id is that one.
const ObjectAttributes* KeyObject(const CardLayout& layout, uint32_t keyFileId) {
  for (const auto& [path, object] : layout.objects) {
    if (path.find("/pubk") == std::string::npos) continue;
    if (!object || !object->contains(CKA_KEY_FID)) continue;
    ByteReader id(object->at(CKA_KEY_FID));
    uint32_t value = 0;
    // The attribute has to be exactly four bytes long; a longer or shorter one never matches. The
    // pointer returned below points into the layout and lives no longer than it.
    if (!id.Le32(value) || !id.Empty() || value != keyFileId) continue;
    return &*object;
  }
  return nullptr;
}

// Whether a private key object of the card has that public key's modulus.
bool HasPrivateHalf(const CardLayout& layout, const ObjectAttributes& publicKey) {
  const auto modulus = publicKey.find(CKA_MODULUS);
  // A key without a modulus, such as an elliptic curve key, gives false, so ContainerMismatches
  // reports no missing private key for it.
  if (modulus == publicKey.end()) return false;
  return std::ranges::any_of(layout.objects, [&](const auto& entry) {
    const auto& [path, object] = entry;
    return path.find("/prvk") != std::string::npos && object && object->contains(CKA_MODULUS) &&
           object->at(CKA_MODULUS) == modulus->second;
  });
}

}  // namespace

std::optional<size_t> AttributeOffset(ByteView content, uint32_t type) {
  for (ByteReader in(content); !in.Empty();) {
    uint32_t found, size;
    ByteView value;
    if (!in.Le32(found) || !in.Le32(size) || !in.Take(size, value)) return std::nullopt;
    // The offset can be taken by subtraction because the value is a view into the content, not a
    // copy. The search stops at the first match, so damage behind it goes unnoticed.
    if (found == type) return value.data() - content.data();
  }
  return std::nullopt;
}

std::vector<JournalFileEntry> CardJournal::Damaged() const {
  std::vector<JournalFileEntry> damaged;
  std::ranges::copy_if(entries, std::back_inserter(damaged),
                       [](const JournalFileEntry& entry) { return entry.kind == kJournalDamaged; });
  return damaged;
}

uint16_t ContainerRecord::KeyBits(size_t slot) const {
  // Slot 0 is at 82 and slot 1 at 84, where the 86-byte record ends; there is no third slot.
  return Le16(mapRecord, kCmapKeyBits + 2 * slot);
}

uint32_t ContainerRecord::KeyFileId(size_t slot, size_t half) const {
  if (keyFileRecord.empty()) return 0;
  // Four ids of four bytes: slot 1's public key is at 8 + 4 = 12. They fill the first 16 bytes, up
  // to kKeyFileTransit.
  const size_t at = 8 * slot + 4 * half;
  return Le16(keyFileRecord, at) | uint32_t{Le16(keyFileRecord, at + 2)} << 16;
}

const IndexRecord* CardLayout::Find(std::string_view path) const {
  const auto found = std::ranges::find_if(
      records, [&](const IndexRecord& record) { return record.Path() == path; });
  return found == records.end() ? nullptr : &*found;
}

size_t CardLayout::RecordOffset(std::string_view path) const {
  const IndexRecord* record = Find(path);
  if (!record) throw std::runtime_error("the index names no " + std::string(path));
  return record->offset;
}

const Bytes& CardLayout::Content(std::string_view path) const {
  const auto found = contents.find(std::string(path));
  if (found == contents.end()) throw std::runtime_error("the card holds no " + std::string(path));
  return found->second;
}

CardLayout ReadCardLayout(const SimulatedCard& card) {
  CardLayout layout;
  // Filled first, because the loop over the records looks here to see whether a record's card file
  // exists.
  for (const uint16_t id : card.FileIds()) layout.cardFiles[id] = card.FileImage(id);
  layout.index = card.ReadFile(kIndexFile);
  layout.records = ParseIndex(layout.index);
  for (const IndexRecord& record : layout.records) {
    if (!record.NamesCardFile() || !layout.cardFiles.contains(record.fileId)) continue;
    if (layout.contents.contains(record.Path())) continue;  // The library sees the first only.
    Bytes content = card.ReadFile(record.fileId);
    // Cuts off what lies beyond the recorded length. The minimum keeps a record that claims 100
    // bytes of an 80-byte file from adding 20 zeros.
    content.resize(std::min<size_t>(content.size(), record.length));
    // Parsed before the content is moved away on the next line.
    if (record.directory == "pkcs11") layout.objects[record.Path()] = ParseObject(content);
    layout.contents[record.Path()] = std::move(content);
  }
  const auto contentOf = [&](const char* path) {
    const auto found = layout.contents.find(path);
    return found == layout.contents.end() ? Bytes() : found->second;
  };
  layout.containers =
      ParseContainers(contentOf("mscp/cmapfile"), contentOf("internal/containermap"));
  if (layout.contents.contains("internal/journal"))
    layout.journal = ParseJournal(layout.contents.at("internal/journal"));
  return layout;
}

std::vector<std::string> ContainerMismatches(const CardLayout& layout) {
  std::vector<std::string> mismatches;
  for (const ContainerRecord& container : layout.containers) {
    const std::string name = "container " + std::to_string(container.number);
    for (size_t slot = 0; slot < 2; ++slot) {
      for (const size_t half : {0, 1}) {
        // Card files have 16-bit ids, so the lower half of the stored number is what the card is
        // searched for.
        const auto id = static_cast<uint16_t>(container.KeyFileId(slot, half));
        if (id != 0 && !layout.cardFiles.contains(id)) {
          mismatches.push_back(name + " names key file " + IdText(id) +
                               ", which the card does not hold");
        }
      }
      // The size is the public key's; a slot without one gives 0.
      const uint32_t publicKey = container.KeyFileId(slot, 1);
      const ObjectAttributes* key = publicKey != 0 ? KeyObject(layout, publicKey) : nullptr;
      if (key && container.KeyFileId(slot, 0) == 0 && HasPrivateHalf(layout, *key)) {
        mismatches.push_back(name + " names slot " + std::to_string(slot) +
                             "'s public key but not its private key, which the card holds");
      }
      // A public key id without a matching object also counts as 0 bits, so a "cmapfile" that
      // gives 2048 for that slot is reported.
      const unsigned held = key ? KeySize(*key).value_or(0) : 0;
      if (const unsigned named = container.KeyBits(slot); named != held) {
        mismatches.push_back(name + "'s cmapfile gives slot " + std::to_string(slot) + " " +
                             std::to_string(named) + " bits, its public key has " +
                             std::to_string(held));
      }
    }
  }
  return mismatches;
}

std::vector<std::string> LostFrom(const CardLayout& before, const CardLayout& after) {
  std::vector<std::string> lost;
  // The write rewrites the container files; every change rewrites the library's journal.
  const std::set<std::string> containerFiles = {"mscp/cmapfile", "internal/containermap",
                                                "internal/journal"};
  // Card files whose raw bytes may differ in the last loop; the index is always among them, the
  // container files and the journal are added as their records are met.
  std::set<uint16_t> rewritable = {kIndexFile};
  for (const IndexRecord& record : before.records) {
    const std::string path = record.Path();
    const IndexRecord* now = after.Find(path);
    if (!now) {
      lost.push_back("the index no longer names " + path);
      continue;
    }
    if (containerFiles.contains(path)) rewritable.insert(record.fileId);
    const auto content = before.contents.find(path);
    if (content == before.contents.end() || containerFiles.contains(path)) continue;
    const auto still = after.contents.find(path);
    if (still == after.contents.end()) {
      lost.push_back(path + " lost its card file " + IdText(record.fileId));
    } else if (still->second != content->second) {
      lost.push_back(path + " changed");
    }
  }
  for (const auto& [path, object] : before.objects) {
    const auto now = after.objects.find(path);
    // An object that did not parse before is not compared; one that no longer parses counts as
    // changed.
    if (object && (now == after.objects.end() || now->second != object))
      lost.push_back("the object of " + path + " is gone or changed");
  }
  for (const ContainerRecord& container : before.containers) {
    const auto now =
        std::ranges::find(after.containers, container.number, &ContainerRecord::number);
    // Only the key file ids are compared. The minimum allows for a container without a key file
    // record, whose bytes are empty.
    const auto keyFileIds = [](const Bytes& record) {
      return ByteView(record).first(std::min(record.size(), kKeyFileTransit));
    };
    if (now == after.containers.end() || now->mapRecord != container.mapRecord ||
        !std::ranges::equal(keyFileIds(now->keyFileRecord), keyFileIds(container.keyFileRecord))) {
      lost.push_back("container " + std::to_string(container.number) + " is gone or changed");
    }
  }
  // Compares whole card files, which also covers key files that no path names and bytes beyond a
  // record's length. One changed file can therefore be reported here and by its path.
  for (const auto& [id, image] : before.cardFiles) {
    if (rewritable.contains(id)) continue;
    const auto now = after.cardFiles.find(id);
    if (now == after.cardFiles.end()) {
      lost.push_back("card file " + IdText(id) + " is gone");
    } else if (now->second != image) {
      lost.push_back("card file " + IdText(id) + " changed");
    }
  }
  return lost;
}

}  // namespace zorv::test
