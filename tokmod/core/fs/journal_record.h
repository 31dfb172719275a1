#pragma once

#include <array>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "tokmod/core/fs/file_system.h"

namespace zorv::tokmod {

// The card's record of the change under way; docs/architecture.md says how it is used. It is
// written whole at one UPDATE BINARY, so that a cut leaves the old record or the new one.
inline constexpr FilePath kJournalFile = {"internal", "journal"};
inline constexpr size_t kJournalSize = 800;

enum class JournalEntryKind : uint8_t {
  kNewKeyFile = 1,   // A key file that the change creates.
  kGoneKeyFile = 2,  // A key file that the change takes away.
  kNewRecord = 3,    // An index record, and its card file, that the change stages.
  kGoneRecord = 4,   // An index record, and its card file, that the change takes away.
  kSwitch = 5,       // A record that moves from one card file to another: it commits on its own.
  kInPlace = 6,      // A file overwritten where it is, for want of room: old, new or damaged.
  kDamaged = 7,      // A file that a cut left neither old nor new: hidden, and kept.
};

struct JournalEntry {
  JournalEntryKind kind = JournalEntryKind::kNewKeyFile;
  uint8_t position = 0;    // Of the index record.
  uint16_t fileId = 0;     // The key file, or the record's card file (the new one of a switch).
  uint16_t oldFileId = 0;  // The card file that a switch leaves.
  std::array<char, 12> name{};  // The record's file name.
  // Of an overwrite in place: the file's length and checksum before it and after it.
  uint16_t oldLength = 0, newLength = 0;
  uint32_t oldCrc = 0, newCrc = 0;

  bool operator==(const JournalEntry&) const = default;
};

enum class CommitKind : uint8_t {
  kOnRecords = 0,  // The change commits at its records: new ones written, gone ones freed.
  kNotYet = 1,     // A change that commits at the container map and has not written it yet.
  kContainerMap =
      2,  // Committed once the container map holds content of one of `containerMapCrcs`.
};

// A record of the minidriver's container map that a committed change writes.
struct ContainerMapPatch {
  uint8_t record = 0;
  std::array<uint8_t, 86> bytes{};

  bool operator==(const ContainerMapPatch&) const = default;
};

struct JournalRecord {
  uint32_t sequence = 0;
  bool open = false;
  CommitKind commit = CommitKind::kOnRecords;
  // Each container map that the change writes: once one is on the card, the change has committed.
  std::vector<uint32_t> containerMapCrcs;
  std::vector<JournalEntry> entries;
  std::vector<ContainerMapPatch> patches;

  bool operator==(const JournalRecord&) const = default;
};

// kJournalSize bytes; nothing when the record has more than fits.
std::optional<Bytes> EncodeJournal(const JournalRecord& record);
// Nothing for content that fails its checksum or does not parse: that is no journal.
std::optional<JournalRecord> DecodeJournal(ByteView content);

}  // namespace zorv::tokmod
