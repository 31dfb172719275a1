/*
 * Makes, changes and deletes files through the token's file system on a simulated card, then
 * checks the calls' results against the bytes, file ids and command log of the card itself. Some
 * tests edit the index, card file 0x6F01, directly and then call ResetIndex, so that the next
 * calls work from the edited records. Others call Reinsert before the last reads, so that the
 * outcome is judged from the card. The journal test at the end needs no card: it encodes a record
 * and decodes it again.
 */
#include <optional>

#include "tests/core/slot_fixture.h"
#include "tests/support/cuts.h"
#include "tests/support/environment.h"
#include "tokmod/core/fs/journal_record.h"

namespace zorv::test {
namespace {

// An access word stands in an index record low byte first, so 0xD000 shows up on the card as 00
// D0.
constexpr AccessWord kPublic = 0xD000, kUserOnly = 0xC000;
constexpr FilePath kFile = {"", "file"};
// The ISO 7816 instruction that writes into a card file. A fault matched to it leaves commands
// with other instructions alone.
constexpr uint8_t kUpdateBinary = 0xD6;

class FileSystem : public SlotTest {
 protected:
  // Length and room are both the content's size, so such a file has no spare room. Tests that need
  // room beyond the length call CreateFile themselves. A failed ASSERT here ends only this helper,
  // and the test that called it goes on.
  void Make(FilePath path, ByteView content, AccessWord access = kPublic) {
    ASSERT_EQ(Files().CreateFile(path, content.size(), content.size(), access), CKR_OK);
    ASSERT_EQ(Files().WriteFile(path, 0, content), CKR_OK);
  }

  // A failed read is reported but doesn't stop the test; the caller then compares whatever the
  // buffer holds.
  Bytes Content(FilePath path) {
    SecureBytes content;
    EXPECT_EQ(Files().ReadFile(path, content), CKR_OK);
    return ToBytes(content);
  }
};

// A directory name has room for 10 characters and a file name for 12.
TEST_F(FileSystem, NamesFillTheirFieldsAndMayNotClash) {
  const FilePath full = {"0123456789", "0123456789ab"};
  ASSERT_EQ(Files().CreateDirectory(full.directory, kPublic), CKR_OK);
  ASSERT_EQ(Files().CreateFile(full, 0, 0, kPublic), CKR_OK);
  // Both names fill their fields to the last byte, with no ending zero between or after them. The
  // two bytes in front are where a record keeps its card file id, low byte first; a file made with
  // no length and no room has FE FF there.
  EXPECT_TRUE(Contains(card.ReadFile(0x6F01),
                       Concat({Hex("FEFF"), AsBytes("01234567890123456789ab"), Hex("00D00000")})));
  DirectoryListing listing;
  ASSERT_EQ(Files().EnumDirectory(full.directory, listing), CKR_OK);
  EXPECT_THAT(listing.files, testing::ElementsAre(full.file));

  EXPECT_EQ(Files().CreateFile(full, 1, 1, kPublic), kFileExists);
  // The error follows the kind that was asked for: "mscp" is a directory, yet the new file is
  // refused with kFileExists.
  EXPECT_EQ(Files().CreateFile({"", "mscp"}, 1, 1, kPublic), kFileExists);
  EXPECT_EQ(Files().CreateDirectory("cmapfile", kPublic), kDirectoryExists);
  EXPECT_EQ(Files().CreateFile({"nowhere", "f"}, 1, 1, kPublic), kDirectoryNotFound);
  // Thirteen characters, one more than the field holds.
  EXPECT_EQ(Files().CreateFile({"", "0123456789abc"}, 1, 1, kPublic), CKR_ARGUMENTS_BAD);
  // 0x10000 is the first size that 16 bits cannot hold.
  EXPECT_EQ(Files().CreateFile(kFile, 0, 0x10000, kPublic), CKR_ARGUMENTS_BAD);
  // The order matters: the directory can go only once its file is deleted.
  EXPECT_EQ(Files().DeleteDirectory(full.directory), kDirectoryNotEmpty);
  EXPECT_EQ(Files().DeleteFile(full), CKR_OK);
  EXPECT_EQ(Files().DeleteDirectory(full.directory), CKR_OK);
}

// Once a damaged record is mended, two records may hold one name: each is a file of its own, and
// its record tells it from the other.
TEST_F(FileSystem, TwoRecordsOfOneNameAreTwoFiles) {
  const Bytes first = Noise(20), second = Noise(30, 1);
  Make({"", "first"}, first);
  Make({"", "second"}, second);
  const auto listed = [&] {
    std::vector<VersionedFile> listing;
    EXPECT_EQ(Files().ListFileVersions("", listing), CKR_OK);
    return listing;
  };
  std::vector<VersionedFile> listing = listed();
  // The name must be in the listing, since the result of the search is dereferenced unchecked.
  // Both lookups run before the damage, while the names still differ.
  const auto recordOf = [&](std::string_view name) {
    return std::ranges::find(listing, name, &VersionedFile::name)->record;
  };
  const size_t a = recordOf("first"), b = recordOf("second");
  // A record is 30 bytes long and its file name starts at byte 12. The five letters and seven
  // zeros cover the whole 12-byte field, so nothing of "second" is left behind "first".
  card.WriteFile(0x6F01, b * 30 + 12, Concat({AsBytes("first"), Bytes(7)}));
  ASSERT_EQ(Files().ResetIndex(true), CKR_OK);

  listing = listed();
  EXPECT_EQ(std::ranges::count(listing, "first", &VersionedFile::name), 2);
  EXPECT_EQ(Content({"", "first", a}), first);
  EXPECT_EQ(Content({"", "first", b}), second);
  // A path without a record number means the lower of the two records.
  EXPECT_EQ(Content({"", "first"}), a < b ? first : second);
  ASSERT_EQ(Files().DeleteFile({"", "first", b}), CKR_OK);
  EXPECT_EQ(Content({"", "first"}), first);
  SecureBytes gone;
  // A path with a record number never falls back on another record of that name.
  EXPECT_EQ(Files().ReadFile({"", "first", b}, gone), kFileNotFound);
}

// Records whose file ids were damaged to another's: the file system cannot tell which is right, so
// each shows the card file at its own length, and none gives it up or writes over it.
TEST_F(FileSystem, RecordsThatNameOneCardFileAllShowItAndKeepIt) {
  // The longest of the four, so that the other records, which keep their own lengths, each show a
  // shorter beginning of it.
  const Bytes good = Noise(30, 1);
  Make({"", "first"}, Noise(20));
  Make({"", "good"}, good);
  Make({"", "third"}, Noise(25, 2));
  Make({"", "fourth"}, Noise(10, 3));
  std::vector<VersionedFile> listing;
  ASSERT_EQ(Files().ListFileVersions("", listing), CKR_OK);
  // Gives a byte offset into the index, not a record number: record 4 starts at byte 120.
  const auto recordOf = [&](std::string_view name) {
    return std::ranges::find(listing, name, &VersionedFile::name)->record * 30;
  };
  const Bytes index = card.ReadFile(0x6F01);
  const size_t goodRecord = recordOf("good");
  // The id is stored low byte first: the bytes 40 24 would be 0x2440.
  const uint16_t shared = index[goodRecord] | index[goodRecord + 1] << 8;
  const Bytes sharedId(index.begin() + goodRecord, index.begin() + goodRecord + 2);
  for (const char* damaged : {"first", "third", "fourth"})
    card.WriteFile(0x6F01, recordOf(damaged), sharedId);
  ASSERT_EQ(Files().ResetIndex(true), CKR_OK);
  const auto prefix = [&](size_t size) { return Bytes(good.begin(), good.begin() + size); };

  EXPECT_EQ(Content({"", "first"}), prefix(20));
  EXPECT_EQ(Content({"", "good"}), good);
  EXPECT_EQ(Content({"", "fourth"}), prefix(10));
  // This may remove only the record. The card file has to stay, because the other records still
  // name it; the last two checks of the test would show its loss.
  ASSERT_EQ(Files().DeleteFile({"", "fourth"}), CKR_OK);
  // A write moves the writer's record, also where it would have been made in place.
  ASSERT_EQ(Files().WriteFile({"", "first"}, 0, Bytes{0x5A}), CKR_OK);
  Bytes changed = prefix(20);
  changed[0] = 0x5A;
  EXPECT_EQ(Content({"", "first"}), changed);
  changed = prefix(25);
  // One flipped bit would normally be written in place. Here that would change "good" as well, so
  // the file has to move to a card file of its own.
  changed[1] ^= 1;
  ASSERT_EQ(Files().RewriteFile({"", "third"}, changed), CKR_OK);
  EXPECT_EQ(Content({"", "third"}), changed);

  EXPECT_EQ(Content({"", "good"}), good);
  // Read straight from the card, so that a cached copy cannot hide an overwritten file.
  EXPECT_EQ(card.ReadFile(shared), good);
}

TEST_F(FileSystem, SendsNoMoreCommandsThanNeeded) {
  Bytes content = Noise(2000);  // Three chunks.
  Make(kFile, content);
  EXPECT_EQ(CommandsSentBy([&] { EXPECT_EQ(Content(kFile), content); }), 2u + 3);
  // The second read is answered without asking the card.
  EXPECT_EQ(CommandsSentBy([&] { EXPECT_EQ(Content(kFile), content); }), 0u);
  const auto write = [&] { EXPECT_EQ(Files().RewriteFile(kFile, content), CKR_OK); };
  EXPECT_EQ(CommandsSentBy(write), 0u);
  content[1000] ^= 1;
  // The rewrite compares the contents and sends just what differs: the last of the two commands
  // carries a single byte.
  EXPECT_EQ(CommandsSentBy(write), 1u + 1);
  EXPECT_EQ(card.Log().back().data, Bytes{content[1000]});
}

TEST_F(FileSystem, BytesBeyondTheLengthAreNeverTakenForKnown) {
  Make(kFile, Bytes(100, 0xEE));
  ASSERT_EQ(Files().RewriteFile(kFile, Bytes(10, 0xEE)), CKR_OK);
  Reinsert();
  Bytes regrown = Content(kFile);
  // Adds 90 zeros where the card file may still hold the old 0xEE. If the file system took those
  // bytes for known, it could skip writing them, and the old ones would come back after the
  // reinsertion.
  regrown.resize(100);
  ASSERT_EQ(Files().RewriteFile(kFile, regrown), CKR_OK);
  Reinsert();
  EXPECT_EQ(Content(kFile), regrown);
}

TEST_F(FileSystem, AShorterFileCountsAsModified) {
  Make(kFile, Noise(20));
  SecureBytes content;
  FileVersion version = 0;
  ASSERT_EQ(Files().ReadFile(kFile, content, &version), CKR_OK);
  // The ten bytes that stay are the same as before, so the length alone has to make the version
  // differ.
  ASSERT_EQ(Files().RewriteFile(kFile, ByteView(content).first(10)), CKR_OK);
  EXPECT_TRUE(Files().IsFileModified(kFile, version));
}

TEST_F(FileSystem, AListingGivesTheVersionsThatIsFileModifiedComparesWith) {
  const FilePath empty = {"", "empty"};
  Make(kFile, Noise(20));
  ASSERT_EQ(Files().CreateFile(empty, 0, 0, kPublic), CKR_OK);
  const auto listed = [&] {
    std::vector<VersionedFile> files;
    EXPECT_EQ(Files().ListFileVersions("", files), CKR_OK);
    std::map<std::string, FileVersion> versions;
    for (const VersionedFile& file : files) versions[file.name] = file.version;
    return versions;
  };
  const auto before = listed();
  EXPECT_FALSE(Files().IsFileModified(kFile, before.at("file")));
  EXPECT_EQ(before.at("empty"), 0u);
  ASSERT_EQ(Files().RewriteFile(kFile, Noise(20, 1)), CKR_OK);
  const auto after = listed();
  EXPECT_TRUE(Files().IsFileModified(kFile, before.at("file")));
  EXPECT_FALSE(Files().IsFileModified(kFile, after.at("file")));
  // The same look gives the versions of files elsewhere.
  SecureBytes content;
  FileVersion journalVersion = 0;
  ASSERT_EQ(Files().ReadFile(kJournalFile, content, &journalVersion), CKR_OK);
  // The two versions of 1 are there to be replaced: a file that is missing and one that is empty
  // both come back as 0.
  FileAtVersion others[] = {{kJournalFile}, {{"internal", "missing"}, 1}, {empty, 1}};
  std::vector<VersionedFile> files;
  EXPECT_EQ(Files().ListFileVersions("", files, others), CKR_OK);
  EXPECT_NE(journalVersion, 0u);
  EXPECT_EQ(others[0].version, journalVersion);
  EXPECT_EQ(others[1].version, 0u);
  EXPECT_EQ(others[2].version, 0u);
  std::vector<VersionedFile> none;
  EXPECT_EQ(Files().ListFileVersions("nowhere", none), kDirectoryNotFound);
}

using InterruptedFileSystem = FileSystem;

// Judged from the card as the next insertion finds it. The file's next creation sweeps up whatever
// the cut left, so that the card's files and free memory come back to where they began.
TEST_F(InterruptedFileSystem, ARewriteLeavesTheOldContentOrTheNewWhereverItIsCutOff) {
  // "grow" needs more than its 100 bytes of room, "shrink" keeps far less than it had, and
  // "regrow" has 2500 bytes that fit into the 3000 already allocated.
  const struct {
    const char* name;
    size_t length, allocated, newLength;
  } changes[] = {
      {"grow", 100, 100, 3000}, {"shrink", 3000, 3000, 100}, {"regrow", 100, 3000, 2500}};
  for (const auto& change : changes) {
    const Bytes before = Noise(change.length, 1), after = Noise(change.newLength, 2);
    std::optional<std::pair<std::vector<uint16_t>, size_t>> start;
    // The file as the change finds it, and the change, cut by `fault` if there is one; the trace
    // is the change's commands.
    const auto rewrite = [&](const std::optional<Fault>& fault,
                             std::vector<LoggedCommand>* trace = nullptr) {
      // The result doesn't matter: in the first run there is no file to delete.
      static_cast<void>(Files().DeleteFile(kFile));
      EXPECT_EQ(Files().CreateFile(kFile, change.length, change.allocated, kPublic), CKR_OK);
      EXPECT_EQ(Files().WriteFile(kFile, 0, before), CKR_OK);
      // Taken once the file has been made again, when leftovers of the previous cut must be gone.
      // The first run sets the mark, and a later run with more card files or less free memory has
      // leaked something. Ids may differ, so only their number is compared.
      const std::pair use(card.FileIds(), card.FreeMemory());
      if (!start) start = use;
      EXPECT_EQ(use.first.size(), start->first.size());
      EXPECT_EQ(use.second, start->second);
      // Holds the token while the card leaves.
      const LockedSlot slot = Open();
      // Cleared after the preparation, so that the trace holds the change's commands alone and the
      // cut points are taken from them.
      card.ClearLog();
      if (fault) card.Inject(*fault);
      const CK_RV result = slot->GetToken()->GetFileSystem()->RewriteFile(kFile, after);
      if (trace) *trace = card.Log();
      return result;
    };
    // Each cut run starts from a token put back in, as this one does.
    Reinsert();
    std::vector<LoggedCommand> trace;
    ASSERT_EQ(rewrite({}, &trace), CKR_OK);
    Reinsert();
    const CutFindings findings =
        CutAtEveryCommand(trace, kCuts, [&](const Fault& fault, const CutPoint&) {
          const CK_RV result = rewrite(fault);
          // A fault that is still waiting was never reached, so this run tested no cut at all and
          // must be reported.
          const bool missed = card.ClearFaults() != 0;
          Reinsert();
          const Bytes content = Content(kFile);
          std::vector<std::string> found;
          if (CardFileContent(card, kFile) != content)
            found.push_back("the card holds other bytes");
          // After a failure either content will do, but after CKR_OK only the new one: the old
          // would mean that a reported success was lost.
          if (content != after && (content != before || result == CKR_OK))
            found.push_back("neither the old content nor the new, or the old after success");
          if (missed) found.push_back("the change sent fewer commands than its clean run");
          return found;
        });
    EXPECT_TRUE(findings.Empty()) << change.name << "\n" << findings.Table();
  }
}

TEST_F(FileSystem, AChangeThatShowsInOneCommandStaysInPlace) {
  constexpr FilePath roomy = {"", "roomy"};
  Bytes content = Noise(900);
  Make(kFile, content);
  ASSERT_EQ(Files().CreateFile(roomy, 0, 2000, kPublic), CKR_OK);
  // With the content read beforehand, the count below covers the write alone.
  ASSERT_EQ(Content(kFile), content);
  const auto files = card.FileIds();
  content[10] ^= 1;
  content[830] ^= 1;
  // The changed bytes lie 820 apart, yet this takes no more commands than a single changed byte
  // does.
  EXPECT_EQ(CommandsSentBy([&] { EXPECT_EQ(Files().RewriteFile(kFile, content), CKR_OK); }), 2u);
  // Bytes beyond the length are seen by nobody until the record takes them in.
  for (const Bytes& grown : {Noise(1500), Concat({Noise(1500), Noise(400, 1)})}) {
    ASSERT_EQ(Files().RewriteFile(roomy, grown), CKR_OK);
  }
  // The same ids as before show that neither file was moved: 1500 and then 1900 bytes fit into the
  // 2000 allocated.
  EXPECT_EQ(card.FileIds(), files);
  Reinsert();
  EXPECT_EQ(Content(kFile), content);
  EXPECT_EQ(Content(roomy), Concat({Noise(1500), Noise(400, 1)}));
}

TEST_F(FileSystem, WithoutRoomForACopyAFileIsRewrittenInPlace) {
  Make(kFile, Noise(2000));
  // Too little for a copy of the 1000 new bytes, so the rewrite has to use the card file that is
  // there.
  card.SetFreeMemory(500);
  const uint16_t fileId = CardFileId(card, kFile);
  ASSERT_EQ(Files().RewriteFile(kFile, Noise(1000, 1)), CKR_OK);
  EXPECT_EQ(CardFileId(card, kFile), fileId);
  Reinsert();
  EXPECT_EQ(Content(kFile), Noise(1000, 1));
  // What the file no longer holds is not left readable.
  EXPECT_EQ(ToBytes(ByteView(card.ReadFile(fileId)).subspan(1000)), Bytes(1000));
}

// A shrunk file grows back within its room where the card has none to spare; a shrink on a card
// with room for a copy of the content alone still copies it, and overwrites nothing in place.
TEST_F(FileSystem, AShrunkFileKeepsItsRoomWhereverACopyFits) {
  constexpr FilePath other = {"", "other"};
  Make(kFile, Noise(3000));
  Make(other, Noise(3000, 1));
  ASSERT_EQ(Files().RewriteFile(kFile, Noise(100, 2)), CKR_OK);
  // The 2500 bytes can't come from 32 free ones, so this works only if the shrink to 100 bytes
  // kept the room of the original 3000.
  card.SetFreeMemory(32);
  ASSERT_EQ(Files().RewriteFile(kFile, Noise(2500, 3)), CKR_OK);
  // Enough for a copy of the 100 bytes, but not for one that also keeps 3000 bytes of room.
  card.SetFreeMemory(1000);
  const uint16_t otherId = CardFileId(card, other);
  ASSERT_EQ(Files().RewriteFile(other, Noise(100, 4)), CKR_OK);
  EXPECT_NE(CardFileId(card, other), otherId);
  Reinsert();
  EXPECT_EQ(Content(kFile), Noise(2500, 3));
  EXPECT_EQ(Content(other), Noise(100, 4));
}

TEST_F(FileSystem, AFileWhoseRecordCannotBeWrittenLeavesTheCard) {
  const auto files = card.FileIds();
  card.Inject({.effect = Effect::Status, .bytes = Hex("6581"), .match = {kUpdateBinary}});
  EXPECT_EQ(Files().CreateFile(kFile, 10, 10, kPublic), CKR_DEVICE_ERROR);
  // A card file made before the failing write has to be removed again, or it would take up memory
  // with no record naming it.
  EXPECT_EQ(card.FileIds(), files);
}

TEST_F(FileSystem, WhatNeedsAPinStaysOutOfSharedMemory) {
  const Bytes secret = Noise(40, 1), longer = Noise(80, 2), open = Noise(40, 3);
  Make(kFile, secret, kUserOnly);
  EXPECT_EQ(Content(kFile), secret);
  WithSharedCache([&](ByteView block) { EXPECT_FALSE(Contains(block, secret)); });
  ASSERT_EQ(Files().RewriteFile(kFile, longer), CKR_OK);
  EXPECT_EQ(Content(kFile), longer);
  Make({"", "open"}, open);
  WithSharedCache([&](ByteView block) {
    EXPECT_FALSE(Contains(block, longer));
    // Finding the public content shows that the search looks in the right place, which gives the
    // checks for absence their meaning.
    EXPECT_TRUE(Contains(block, open));
  });

  // Nor through a record that anyone may read, damaged to name the same card file.
  std::vector<VersionedFile> listing;
  ASSERT_EQ(Files().ListFileVersions("", listing), CKR_OK);
  const auto recordOf = [&](std::string_view name) {
    return std::ranges::find(listing, name, &VersionedFile::name)->record * 30;
  };
  const Bytes index = card.ReadFile(0x6F01);
  const size_t secretRecord = recordOf(kFile.file);
  card.WriteFile(0x6F01, recordOf("open"),
                 Bytes(index.begin() + secretRecord, index.begin() + secretRecord + 2));
  ASSERT_EQ(Files().ResetIndex(true), CKR_OK);
  // The record keeps its own length of 40, so it shows the first half of the 80 secret bytes. The
  // read is allowed; what counts is that the public access word of this record doesn't let them
  // into the shared block.
  EXPECT_EQ(Content({"", "open"}), Bytes(longer.begin(), longer.begin() + 40));
  WithSharedCache(
      [&](ByteView block) { EXPECT_FALSE(Contains(block, ByteView(longer).first(40))); });
}

TEST_F(FileSystem, AScribbledCacheIsRebuiltFromTheCard) {
  // The numbers fit together: 8 + 50 * 39 = 1958, so 50 entries lie before the data area, which
  // then spans 131072 bytes. Entry 3 starts at 8 + 117 = 125. A change to the cache's layout has
  // to be followed here, or the damage lands elsewhere.
  constexpr size_t kEntries = 8, kEntrySize = 39, kDataArea = 1958, kEnd = 133'030;
  constexpr size_t kCmapfileEntry = kEntries + 3 * kEntrySize;
  // Each pair is a begin and an end, with the end not included.
  const std::pair<size_t, size_t> damage[] = {{0, kEnd},
                                              {4, kEnd},
                                              {kDataArea, kEnd},
                                              {kDataArea, kDataArea + 12},
                                              {kDataArea + 32, kDataArea + 48},
                                              {kCmapfileEntry + 31, kCmapfileEntry + 35},
                                              {kCmapfileEntry, kCmapfileEntry + kEntrySize}};
  Bytes content = Noise(30);
  Make(kFile, content);
  for (const auto& [begin, end] : damage) {
    for (const Bytes& junk : {Noise(end - begin), Bytes(end - begin, 0xFF), Bytes(end - begin)}) {
      WithSharedCache([&](MutableByteView block) { std::ranges::copy(junk, &block[begin]); });
      ASSERT_EQ(Content(kFile), content) << begin;
      // One byte more in each round, so that every rewrite has something to write and the content
      // cached in an earlier round is out of date.
      content.push_back(1);
      ASSERT_EQ(Files().RewriteFile(kFile, content), CKR_OK) << begin;
      ASSERT_EQ(Open()->RefreshObjects(), CKR_OK) << begin;
    }
  }
  // The last look is at the card, to show that no junk from the cache was written to it.
  Reinsert();
  EXPECT_EQ(Content(kFile), content);
}

// A journal is whole or it is none: any one bit changed anywhere makes it unreadable.
TEST(JournalRecord, ReadsBackAsWrittenAndNotAtAllWithAnyBitChanged) {
  JournalEntry entry{.kind = JournalEntryKind::kInPlace,
                     .position = 7,
                     .fileId = 0x2440,
                     .oldFileId = 0x2460,
                     .oldLength = 100,
                     .newLength = 90,
                     .oldCrc = 1,
                     .newCrc = 2};
  std::ranges::copy(std::string_view("data0001"), entry.name.begin());
  // The second entry sets just its file id, so the round trip covers fields left at their defaults
  // as well as filled ones.
  const JournalRecord written{.sequence = 41,
                              .open = true,
                              .commit = CommitKind::kContainerMap,
                              .containerMapCrcs = {0xCAFE},
                              .entries = {entry, {.fileId = 0xA020}},
                              .patches = {{.record = 2, .bytes = {1, 2, 3}}}};
  const Bytes content = *EncodeJournal(written);
  ASSERT_EQ(content.size(), kJournalSize);
  EXPECT_EQ(DecodeJournal(content), written);
  for (size_t bit = 0; bit < content.size() * 8; ++bit) {
    Bytes changed = content;
    // Bit 13, for example, is bit 5 of byte 1. The remainder is taken before the shift.
    changed[bit / 8] ^= 1 << bit % 8;
    ASSERT_EQ(DecodeJournal(changed), std::nullopt) << "bit " << bit;
  }
  // A journal that lacks a single byte is refused too.
  EXPECT_EQ(DecodeJournal(ByteView(content).first(kJournalSize - 1)), std::nullopt);
}

}  // namespace
}  // namespace zorv::test
