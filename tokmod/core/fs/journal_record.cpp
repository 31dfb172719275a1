/*
 * Turns a journal record into the 800 bytes kept on the card and back. EncodeJournal writes a
 * magic, a checksum and a body in which counts precede their lists; DecodeJournal reads the same
 * fields in the same order and gives up at the first that fails. PutEntry and TakeEntry hold the
 * layout of one entry and must change together.
 */
#include "tokmod/core/fs/journal_record.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/crc32.h"

namespace zorv::tokmod {
namespace {

constexpr uint32_t kMagic = 0x4C4E4A5A;  // "ZJNL"
constexpr uint8_t kFormatVersion = 1;
constexpr size_t kChecked = 8;  // The magic and the checksum, which covers all that follows.

// The range check relies on the kinds being numbered without gaps.
bool IsKnown(JournalEntryKind kind) {
  return kind >= JournalEntryKind::kNewKeyFile && kind <= JournalEntryKind::kDamaged;
}

void PutEntry(ByteWriter& out, const JournalEntry& entry) {
  out.U8(static_cast<uint8_t>(entry.kind)).U8(entry.position).Le16(entry.fileId);
  // The whole name array goes out, filling zeros included, which keeps an entry at 30 bytes
  // whatever the name.
  out.Le16(entry.oldFileId).Put(AsBytes(std::string_view(entry.name.data(), entry.name.size())));
  out.Le16(entry.oldLength).Le16(entry.newLength).Le32(entry.oldCrc).Le32(entry.newCrc);
}

bool TakeEntry(ByteReader& in, JournalEntry& entry) {
  uint8_t kind = 0;
  if (!in.U8(kind) || !in.U8(entry.position) || !in.Le16(entry.fileId) ||
      !in.Le16(entry.oldFileId) || !in.Record(entry.name) || !in.Le16(entry.oldLength) ||
      !in.Le16(entry.newLength) || !in.Le32(entry.oldCrc) || !in.Le32(entry.newCrc)) {
    return false;
  }
  entry.kind = static_cast<JournalEntryKind>(kind);
  return IsKnown(entry.kind);
}

}  // namespace

std::optional<Bytes> EncodeJournal(const JournalRecord& record) {
  ByteWriter body;
  body.U8(kFormatVersion).U8(record.open ? 1 : 0).Le32(record.sequence);
  body.U8(static_cast<uint8_t>(record.commit))
      .U8(static_cast<uint8_t>(record.containerMapCrcs.size()));
  for (const uint32_t crc : record.containerMapCrcs) body.Le32(crc);
  body.U8(static_cast<uint8_t>(record.entries.size()));
  body.U8(static_cast<uint8_t>(record.patches.size()));
  for (const JournalEntry& entry : record.entries) PutEntry(body, entry);
  for (const ContainerMapPatch& patch : record.patches) body.U8(patch.record).Put(patch.bytes);
  // The counts were cast to one byte above, so the limits must be checked before anything is
  // returned. The body may have 792 bytes: with no checksums or patches its fixed part takes 10,
  // so 26 entries fit with 790 bytes and 27 do not. The size check also keeps the subtraction
  // below from wrapping.
  if (record.entries.size() > 0xFF || record.patches.size() > 0xFF ||
      record.containerMapCrcs.size() > 0xFF || body.Size() > kJournalSize - kChecked) {
    return std::nullopt;
  }
  body.Fill(kJournalSize - kChecked - body.Size());
  return ByteWriter().Le32(kMagic).Le32(Crc32(body.View())).Put(body.View()).Take();
}

std::optional<JournalRecord> DecodeJournal(ByteView content) {
  ByteReader in(content);
  uint32_t magic = 0, crc = 0;
  uint8_t version = 0, open = 0, commit = 0, crcs = 0, entries = 0, patches = 0;
  JournalRecord record;
  // The order of the tests matters: the checksum is computed once the magic and the stored
  // checksum have been read, so that it covers the 792 bytes after them, padding included.
  if (content.size() != kJournalSize || !in.Le32(magic) || magic != kMagic || !in.Le32(crc) ||
      crc != Crc32(in.Rest()) || !in.U8(version) || version != kFormatVersion || !in.U8(open) ||
      open > 1 || !in.Le32(record.sequence) || !in.U8(commit) ||
      commit > static_cast<uint8_t>(CommitKind::kContainerMap) || !in.U8(crcs)) {
    return std::nullopt;
  }
  // The count comes from one byte, so at most 255 elements are allocated before the reads show
  // whether the content holds that many.
  record.containerMapCrcs.resize(crcs);
  for (uint32_t& crc : record.containerMapCrcs) {
    if (!in.Le32(crc)) return std::nullopt;
  }
  if (!in.U8(entries) || !in.U8(patches)) return std::nullopt;
  record.open = open == 1;
  record.commit = static_cast<CommitKind>(commit);
  record.entries.resize(entries);
  for (JournalEntry& entry : record.entries) {
    if (!TakeEntry(in, entry)) return std::nullopt;
  }
  record.patches.resize(patches);
  for (ContainerMapPatch& patch : record.patches) {
    if (!in.U8(patch.record) || !in.Record(patch.bytes)) return std::nullopt;
  }
  return record;
}

}  // namespace zorv::tokmod
