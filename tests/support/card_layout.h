#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/simulator.h"

// The token's layout read straight from the simulated card's memory, never through the library,
// so that what a test compares does not depend on what the library understood.
namespace zorv::test {

inline constexpr uint16_t kIndexFile = 0x6F01;
inline constexpr size_t kIndexRecordSize = 30;
inline constexpr uint16_t kFreeRecord = 0, kDirectoryRecord = 0xFFFF, kNoCardFile = 0xFFFE;

// The index record's fields, at their offsets in the record.
inline constexpr size_t kRecordFileId = 0, kRecordDirectory = 2, kRecordFile = 12,
                        kRecordAccess = 24, kRecordLength = 26, kRecordAllocated = 28;

inline constexpr size_t kCmapRecordSize = 86, kCmapFlags = 80, kCmapKeyBits = 82;
inline constexpr size_t kKeyFileRecordSize = 24, kKeyFileTransit = 16;
inline constexpr uint8_t kValidContainer = 1;

// One record of the index file that is not free.
struct IndexRecord {
  size_t offset;  // in the index file
  uint16_t fileId;
  std::string directory, file;  // up to the first zero of their fields
  uint16_t access, length, allocated;

  std::string Path() const { return directory + "/" + file; }
  bool NamesCardFile() const { return fileId != kDirectoryRecord && fileId != kNoCardFile; }
};

// The library's journal, "internal/journal": a change under way names in it the files that it makes
// and takes away, and a file that a cut left neither old nor new stays named there as damaged.
inline constexpr uint8_t kJournalDamaged = 7;

struct JournalFileEntry {
  uint8_t kind;
  size_t recordOffset;  // of the index record that it names
  uint16_t fileId;
  std::string name;  // the record's file name
};

struct CardJournal {
  bool open;
  std::vector<JournalFileEntry> entries;

  // The entries that name a file as damaged.
  std::vector<JournalFileEntry> Damaged() const;
};

// An object file's attributes by type.
using ObjectAttributes = std::map<uint32_t, Bytes>;
// Where an attribute's value starts in an object file's content, if it has that attribute.
std::optional<size_t> AttributeOffset(ByteView content, uint32_t type);

// A container as both container files record it.
struct ContainerRecord {
  size_t number;
  Bytes mapRecord;      // its 86 bytes of "cmapfile"
  Bytes keyFileRecord;  // its 24 bytes of "internal/containermap", if the file has them
  uint16_t KeyBits(size_t slot) const;
  uint32_t KeyFileId(size_t slot, size_t half) const;  // half 0 the private key, 1 the public
};

struct CardLayout {
  Bytes index;
  std::vector<IndexRecord> records;
  // By path, for each record whose card file exists: the content up to the record's length.
  std::map<std::string, Bytes> contents;
  // By path, for each file of "pkcs11"; none for a file that does not parse.
  std::map<std::string, std::optional<ObjectAttributes>> objects;
  std::vector<ContainerRecord> containers;  // those marked valid
  // Every card file, key files too, by id.
  std::map<uint16_t, std::string> cardFiles;
  // Nothing where the card holds none, or one that fails its checksum.
  std::optional<CardJournal> journal;

  // The first record of that path, as the library's lookup finds it; null if none.
  const IndexRecord* Find(std::string_view path) const;
  // The record's offset in the index; throws when there is none.
  size_t RecordOffset(std::string_view path) const;
  const Bytes& Content(std::string_view path) const;
};

CardLayout ReadCardLayout(const SimulatedCard& card);

// Where the two container files disagree with each other or with the card: a valid container
// whose "cmapfile" key size is not that of the public key that "internal/containermap" names for
// the slot (0 where it names none), a key file that it names and the card lacks, or a slot that it
// names the public key of and not the private key, which the card holds.
std::vector<std::string> ContainerMismatches(const CardLayout& layout);

// What of `before` is missing or changed in `after`: records, file contents, objects, containers
// and card files, each named. What `after` has besides is not looked at, and neither are the
// index's free records, the container files' room for more containers and their ids in transit.
std::vector<std::string> LostFrom(const CardLayout& before, const CardLayout& after);

}  // namespace zorv::test
