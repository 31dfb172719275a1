#pragma once

#include <set>
#include <span>
#include <string>

#include "tokmod/core/fs/change_journal.h"
#include "tokmod/core/fs/file_cache.h"
#include "tokmod/core/fs/file_system.h"

namespace zorv::tokmod {

class IToken;

// This process's use of the card's journal: see "How a change becomes durable" in
// docs/architecture.md. Callers hold the token's lock and the store's mutex.
//
// A change opens, names what it creates and takes away, may set the container map write that
// commits it, and closes. Opens nest: only the outermost close ends the change, and a step that
// failed anywhere in it makes that close settle the change from what the card holds. What this
// process keeps is only which change it has under way; the card's journal says all the rest.
class ChangeJournal final : public IChangeJournal {
 public:
  ChangeJournal(IFileSystem& files, IFileCache& cache, IToken& token)
      : files_(files), cache_(cache), token_(token) {}

  CK_RV Begin(const JournalEntry& entry) override;
  void End(bool done) override { Close(done); }

  // Opens a change or joins the one under way. A journal that a cut left open is settled first,
  // and when that cannot be done, nothing is opened.
  [[nodiscard]] CK_RV Open(CommitKind commit, std::span<const JournalEntry> entries = {});
  [[nodiscard]] CK_RV Add(std::span<const JournalEntry> entries);
  // For a key file that is made before the change that stores its key opens: it stays named on
  // the card until that change joins it, or until the journal is settled.
  [[nodiscard]] CK_RV Reserve(const JournalEntry& entry);
  // Before the container map is written with `containerMap`, the write that commits the change.
  // A committed change then writes `patches` into the minidriver's container map.
  [[nodiscard]] CK_RV CommitAt(ByteView containerMap, std::span<const ContainerMapPatch> patches);
  void Close(bool done);

  // Settles the key files that this process reserved and no change took in: those of a generation
  // or an import that failed before its keys were stored.
  void SettleReserved();

  // The journal of a card that is being formatted.
  [[nodiscard]] CK_RV Create();

  // Settles a journal that a cut left open, if there is one, no change of this process is under way
  // and a PIN lets it write. `settled`, which may be null, tells whether it did.
  [[nodiscard]] CK_RV SettleLeftover(bool* settled);
  // The object files to keep out of sight: those of a change that a cut left open, and those
  // that a cut left damaged.
  std::set<std::string> Hidden();
  // SettleLeftover and then Hidden, for a refresh that has just read the journal file's `version`
  // from the index (0 when it is missing). Where this process last saw the journal closed at that
  // version, nobody has written it since, and the card needs no further look.
  [[nodiscard]] CK_RV CatchUp(FileVersion version, std::set<std::string>& hidden, bool& settled);
  // Whether a change of this process is open, or has reserved key files.
  bool InChange() const { return depth_ > 0 || pending_; }

 private:
  CK_RV Open(CommitKind commit, std::span<const JournalEntry> entries, bool mayCreate);
  CK_RV ReadCard(std::optional<JournalRecord>& journal);
  // Remembers the journal as this process last read or wrote it, when that leaves nothing to
  // settle.
  void Saw(const std::optional<JournalRecord>& journal, FileVersion version);
  // Whether the card's journal is one that a cut left open.
  CK_RV FindLeftover(std::optional<JournalRecord>& leftover);
  CK_RV Settle(const JournalRecord& journal);
  CK_RV Write(const JournalRecord& journal);
  // Whether `wanted` fits in the journal, once the damaged files that the card's index no longer
  // holds are dropped from it; CKR_DEVICE_MEMORY when it does not.
  CK_RV MakeRoom(JournalRecord& wanted);
  // MakeRoom, then Write.
  CK_RV WriteWithRoom(JournalRecord& wanted);
  // The change under way becomes `wanted`, which the card has first.
  CK_RV Extend(JournalRecord wanted);
  // The damaged files that every later journal carries on.
  static std::vector<JournalEntry> Carried(const JournalRecord& journal);

  IFileSystem& files_;
  IFileCache& cache_;
  IToken& token_;
  JournalRecord record_;  // The change under way, as the card has it.
  unsigned depth_ = 0;
  bool pending_ = false;
  bool failed_ = false;
  bool unjournaled_ = false;  // The card has no journal, and this change does not make one.

  // The journal as this process last saw it closed, or missing: its file's version, and what it
  // keeps out of sight.
  struct Closed {
    FileVersion version = 0;
    std::set<std::string> hidden;
  };
  std::optional<Closed> closed_;
};

// A change for as long as the scope lasts; Done once every step of it has succeeded.
class ChangeScope {
 public:
  ChangeScope(ChangeJournal* journal, CommitKind commit, std::span<const JournalEntry> entries = {})
      : journal_(journal), result_(journal ? journal->Open(commit, entries) : CKR_OK) {}
  ChangeScope(const ChangeScope&) = delete;
  ~ChangeScope() {
    if (journal_ && result_ == CKR_OK) journal_->Close(done_);
  }

  [[nodiscard]] CK_RV Result() const { return result_; }
  // Passes `result` on, and marks the scope done when it is a success.
  [[nodiscard]] CK_RV Finish(CK_RV result) {
    done_ = result == CKR_OK;
    return result;
  }

 private:
  ChangeJournal* journal_;
  CK_RV result_;
  bool done_ = false;
};

}  // namespace zorv::tokmod
