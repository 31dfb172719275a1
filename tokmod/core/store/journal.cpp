#include "tokmod/core/store/journal.h"

#include "base/crc32.h"
#include "tokmod/core/card/token.h"
#include "tokmod/core/store/container_files.h"
#include "tokmod/core/store/recovery.h"

namespace zorv::tokmod {
namespace {

bool IsLoggedIn(IToken& token) {
  const IAuthManager* auth = token.GetAuthManager();
  return auth && (IsUserLoggedIn(*auth) || IsSoLoggedIn(*auth));
}

bool IsRecordEntry(const JournalEntry& entry) {
  return entry.kind == JournalEntryKind::kNewRecord || entry.kind == JournalEntryKind::kGoneRecord;
}

}  // namespace

std::vector<JournalEntry> ChangeJournal::Carried(const JournalRecord& journal) {
  std::vector<JournalEntry> carried;
  std::ranges::copy_if(journal.entries, std::back_inserter(carried),
                       [](const JournalEntry& e) { return e.kind == JournalEntryKind::kDamaged; });
  return carried;
}

CK_RV ChangeJournal::ReadCard(std::optional<JournalRecord>& journal) {
  journal.reset();
  closed_.reset();
  SecureBytes content;
  FileVersion version = 0;
  const CK_RV result = files_.ReadFile(kJournalFile, content, &version);
  if (!IsMissingFile(result)) {
    RETURN_IF_FAILED(result);
    journal = DecodeJournal(content);
  }
  Saw(journal, version);
  return CKR_OK;
}

void ChangeJournal::Saw(const std::optional<JournalRecord>& journal, FileVersion version) {
  if (journal && journal->open) {
    closed_.reset();
  } else {
    closed_ = {version,
               journal ? Recovery::Hidden(*journal, std::nullopt) : std::set<std::string>()};
  }
}

CK_RV ChangeJournal::FindLeftover(std::optional<JournalRecord>& leftover) {
  RETURN_IF_FAILED(ReadCard(leftover));
  const bool ours = leftover && leftover->sequence == record_.sequence;
  // Another process settled what this one had reserved.
  if (pending_ && depth_ == 0 && (!ours || !leftover->open)) pending_ = false;
  if (!leftover || !leftover->open || (ours && InChange())) leftover.reset();
  return CKR_OK;
}

CK_RV ChangeJournal::Write(const JournalRecord& journal) {
  if (unjournaled_) return CKR_OK;
  closed_.reset();
  const auto content = EncodeJournal(journal);
  if (!content) return CKR_DEVICE_MEMORY;
  FileVersion version = 0;
  CK_RV written = files_.WriteFile(kJournalFile, 0, *content, &version);
  if (IsMissingFile(written)) {
    // A card that an earlier version formatted gets its journal at its first change.
    const AccessWord access = ConditionToAccessWord(AccessCondition::EveryoneReadUserWrite);
    written = files_.CreateFilled(kJournalFile, *content, access, &version);
  }
  // A write that changed nothing gives no version to know the journal by.
  if (written == CKR_OK && version != 0) Saw(journal, version);
  return written;
}

// Everything that decides is read from the card; the cache, which may have been misled, is
// rebuilt afterwards for every process.
CK_RV ChangeJournal::Settle(const JournalRecord& seen) {
  Recovery recovery;
  RETURN_IF_FAILED(recovery.Read(token_));
  const std::optional<JournalRecord> journal = recovery.journal();
  if (!journal || !journal->open || journal->sequence != seen.sequence) return CKR_OK;
  std::vector<JournalEntry> damaged;
  const CK_RV applied = recovery.Apply(token_, *journal, damaged);
  const CK_RV reset = cache_.Reset();
  RETURN_IF_FAILED(applied);
  RETURN_IF_FAILED(reset);
  JournalRecord closed{.sequence = journal->sequence};
  for (const JournalEntry& mark : Carried(*journal)) {
    if (StillHolds(recovery.index(), mark)) closed.entries.push_back(mark);
  }
  for (const JournalEntry& mark : damaged) {
    if (std::ranges::count(closed.entries, mark) == 0) closed.entries.push_back(mark);
  }
  return Write(closed);
}

// A damaged file is named for as long as its record holds it, as the card says, not the cache.
CK_RV ChangeJournal::MakeRoom(JournalRecord& wanted) {
  if (EncodeJournal(wanted)) return CKR_OK;
  CardFileIndex index;
  RETURN_IF_FAILED(
      token_.ReadBinary(kIndexFileId, 0, {reinterpret_cast<uint8_t*>(index.data()), sizeof index}));
  std::erase_if(wanted.entries, [&](const JournalEntry& entry) {
    return entry.kind == JournalEntryKind::kDamaged && !StillHolds(index, entry);
  });
  return EncodeJournal(wanted) ? CKR_OK : CKR_DEVICE_MEMORY;
}

CK_RV ChangeJournal::WriteWithRoom(JournalRecord& wanted) {
  RETURN_IF_FAILED(MakeRoom(wanted));
  return Write(wanted);
}

CK_RV ChangeJournal::Extend(JournalRecord wanted) {
  if (wanted == record_) return CKR_OK;
  RETURN_IF_FAILED(WriteWithRoom(wanted));
  record_ = std::move(wanted);
  return CKR_OK;
}

CK_RV ChangeJournal::SettleLeftover(bool* settled) {
  if (settled) *settled = false;
  if (InChange() || !IsLoggedIn(token_)) return CKR_OK;
  std::optional<JournalRecord> leftover;
  RETURN_IF_FAILED(FindLeftover(leftover));
  if (!leftover) return CKR_OK;
  RETURN_IF_FAILED(Settle(*leftover));
  if (settled) *settled = true;
  return CKR_OK;
}

CK_RV ChangeJournal::CatchUp(FileVersion version, std::set<std::string>& hidden, bool& settled) {
  settled = false;
  if (closed_ && closed_->version == version && !InChange()) {
    hidden = closed_->hidden;
    return CKR_OK;
  }
  RETURN_IF_FAILED(SettleLeftover(&settled));
  hidden = Hidden();
  return CKR_OK;
}

std::set<std::string> ChangeJournal::Hidden() {
  std::optional<JournalRecord> journal;
  if (ReadCard(journal) != CKR_OK || !journal) return {};
  if (journal->open && journal->sequence == record_.sequence && InChange()) {
    journal->entries = Carried(*journal);
  }
  // Only an open journal's change may have reached its commit.
  SecureBytes containerMap;
  std::optional<uint32_t> crc;
  if (journal->open && files_.ReadFile(kKeyFileMapFile, containerMap) == CKR_OK)
    crc = Crc32(containerMap);
  return Recovery::Hidden(*journal, crc);
}

CK_RV ChangeJournal::Open(CommitKind commit, std::span<const JournalEntry> entries) {
  return Open(commit, entries, true);
}

CK_RV ChangeJournal::Open(CommitKind commit, std::span<const JournalEntry> entries,
                          bool mayCreate) {
  if (depth_ == 0) {
    std::optional<JournalRecord> leftover;
    RETURN_IF_FAILED(FindLeftover(leftover));
    if (leftover) RETURN_IF_FAILED(Settle(*leftover));
    if (!pending_) {
      SecureBytes content;
      const CK_RV read = files_.ReadFile(kJournalFile, content);
      if (!IsMissingFile(read)) RETURN_IF_FAILED(read);
      const std::optional<JournalRecord> onCard =
          read == CKR_OK ? DecodeJournal(content) : std::nullopt;
      record_ = {.sequence = onCard ? onCard->sequence + 1 : 1, .open = true};
      if (onCard) record_.entries = Carried(*onCard);
      failed_ = false;
      // A file of its own goes as it did on cards that have no journal: among them, a card that is
      // being formatted.
      unjournaled_ = read != CKR_OK && !mayCreate;
    }
  }
  JournalRecord wanted = record_;
  if (commit == CommitKind::kNotYet && wanted.commit == CommitKind::kOnRecords)
    wanted.commit = commit;
  for (const JournalEntry& entry : entries) {
    if (std::ranges::count(wanted.entries, entry) == 0) wanted.entries.push_back(entry);
  }
  // Until a change names a record, how it commits decides nothing: its key files go either way, so
  // the card learns it with the first record.
  JournalRecord news = wanted;
  if (std::ranges::none_of(wanted.entries, IsRecordEntry)) news.commit = record_.commit;
  const bool mustWrite = news != record_ || (depth_ == 0 && !pending_);
  if (const CK_RV failure = mustWrite ? WriteWithRoom(wanted) : CKR_OK) {
    SettleReserved();  // Reserved key files wait for no other change.
    return failure;
  }
  record_ = std::move(wanted);
  pending_ = false;
  ++depth_;
  return CKR_OK;
}

CK_RV ChangeJournal::Begin(const JournalEntry& entry) {
  return Open(CommitKind::kOnRecords, {&entry, 1}, false);
}

CK_RV ChangeJournal::Add(std::span<const JournalEntry> entries) {
  if (depth_ == 0) return CKR_GENERAL_ERROR;
  JournalRecord wanted = record_;
  for (const JournalEntry& entry : entries) {
    if (std::ranges::count(wanted.entries, entry) == 0) wanted.entries.push_back(entry);
  }
  return Extend(std::move(wanted));
}

CK_RV ChangeJournal::Reserve(const JournalEntry& entry) {
  if (depth_ > 0) return Add({&entry, 1});
  RETURN_IF_FAILED(Open(CommitKind::kOnRecords, {&entry, 1}));
  --depth_;
  pending_ = true;
  return CKR_OK;
}

CK_RV ChangeJournal::CommitAt(ByteView containerMap, std::span<const ContainerMapPatch> patches) {
  if (depth_ == 0) return CKR_GENERAL_ERROR;
  JournalRecord wanted = record_;
  wanted.commit = CommitKind::kContainerMap;
  const uint32_t crc = Crc32(containerMap);
  if (std::ranges::count(wanted.containerMapCrcs, crc) == 0) wanted.containerMapCrcs.push_back(crc);
  for (const ContainerMapPatch& patch : patches) {
    std::erase_if(wanted.patches,
                  [&](const ContainerMapPatch& p) { return p.record == patch.record; });
    wanted.patches.push_back(patch);
  }
  return Extend(std::move(wanted));
}

void ChangeJournal::Close(bool done) {
  if (depth_ == 0) return;
  failed_ |= !done;
  if (--depth_ != 0) return;
  // What cannot be written now, whoever next holds the card settles.
  if (std::exchange(unjournaled_, false)) return;
  if (std::exchange(failed_, false)) {
    (void)Settle(record_);
    return;
  }
  (void)Write({.sequence = record_.sequence, .entries = Carried(record_)});
}

void ChangeJournal::SettleReserved() {
  if (depth_ != 0 || !std::exchange(pending_, false)) return;
  (void)Settle(record_);  // What stays, whoever next holds the card settles.
}

CK_RV ChangeJournal::Create() {
  closed_.reset();
  const auto content = EncodeJournal({});
  const AccessWord access = ConditionToAccessWord(AccessCondition::EveryoneReadUserWrite);
  return content ? files_.CreateFilled(kJournalFile, *content, access, nullptr) : CKR_GENERAL_ERROR;
}

}  // namespace zorv::tokmod
