#pragma once

#include "tokmod/core/base/result.h"
#include "tokmod/core/fs/journal_record.h"

namespace zorv::tokmod {

// What the file system tells the card's journal before it makes or frees a card file. The store
// supplies it; docs/architecture.md has the protocol.
class IChangeJournal {
 public:
  virtual ~IChangeJournal() = default;

  // Names the step in the change under way, or in one of its own, after settling what an earlier
  // cut left. Each success is matched by an End.
  [[nodiscard]] virtual CK_RV Begin(const JournalEntry& entry) = 0;
  // With `done` false the step failed: the change is settled from what the card holds.
  virtual void End(bool done) = 0;
};

// Begin for as long as the scope lasts; Done once the step has succeeded.
class JournalStep {
 public:
  JournalStep(IChangeJournal* journal, const JournalEntry& entry)
      : journal_(journal), result_(journal ? journal->Begin(entry) : CKR_OK) {}
  JournalStep(const JournalStep&) = delete;
  ~JournalStep() {
    if (journal_ && result_ == CKR_OK) journal_->End(done_);
  }

  [[nodiscard]] CK_RV Result() const { return result_; }
  void Done() { done_ = true; }

 private:
  IChangeJournal* journal_;
  CK_RV result_;
  bool done_ = false;
};

}  // namespace zorv::tokmod
