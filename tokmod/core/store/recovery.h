#pragma once

#include <set>
#include <string>

#include "tokmod/core/fs/journal_record.h"

namespace zorv::tokmod {

class IFileCache;
class IToken;

// Whether the index record that the entry names still holds its card file and its name.
bool StillHolds(const CardFileIndex& index, const JournalEntry& entry);

// What a journal that a cut left open calls for, computed from the card alone: its index, its
// container files and its object files, each read from the card and not from the shared cache.
// docs/architecture.md lists the states and how each is resolved.
class Recovery {
 public:
  // Reads what the plan needs. A failure means that nothing may be decided.
  [[nodiscard]] CK_RV Read(IToken& token);
  // The journal as the card has it: nothing when there is none, or it does not parse.
  const std::optional<JournalRecord>& journal() const { return journal_; }
  // The card's index, with what Apply freed.
  const CardFileIndex& index() const { return index_; }

  // Whether the change reached its commit point (for one that commits at its records: whether
  // the entry's own step did).
  bool Committed(const JournalRecord& journal, const JournalEntry& entry) const;

  // Frees the staged or taken-away records, deletes the card files and key files that the journal
  // names and nothing on the card names any more, and writes the container map records of a
  // committed change. What it cannot explain it keeps, and adds to `damaged`, for every later
  // journal to carry: a file that was overwritten in place and holds neither its old content nor
  // its new, a record or a file that the card says it does not hold as the journal says, and
  // everything of a change whose commit the container map, missing, cannot tell. Writes go to the
  // card; the caller then resets the shared cache. A failure is one that may pass, such as a card
  // that went: the journal then stays open for the next settling.
  [[nodiscard]] CK_RV Apply(IToken& token, const JournalRecord& journal,
                            std::vector<JournalEntry>& damaged);

  // The object files that the change staged or took away and that are to stay out of sight until
  // the journal is settled.
  static std::set<std::string> Hidden(const JournalRecord& journal,
                                      std::optional<uint32_t> containerMapCrc);

 private:
  bool Holds(const JournalEntry& entry) const;
  bool NamesCardFile(uint16_t fileId) const;
  bool NamesKeyFile(uint32_t fileId) const;
  CK_RV FreeRecord(IToken& token, const JournalEntry& entry);
  CK_RV SettleInPlace(IToken& token, const JournalEntry& entry, std::vector<JournalEntry>& damaged);
  CK_RV ReadObjects(IToken& token);
  CK_RV ReadContainers(IToken& token);
  CK_RV Patch(IToken& token, const JournalRecord& journal);

  CardFileIndex index_{};
  std::optional<JournalRecord> journal_;
  std::optional<uint32_t> containerMapCrc_;  // Nothing when the file cannot be read.
  std::set<uint32_t> containerKeyFiles_;
  // By index record: the key files that each object file names.
  std::array<std::set<uint32_t>, kIndexRecordCount> objectKeyFiles_;
  bool objectsWhole_ = true;  // Every object file was read and is whole records.
};

}  // namespace zorv::tokmod
