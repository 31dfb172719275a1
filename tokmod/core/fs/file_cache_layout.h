#pragma once

#include <optional>

#include "tokmod/core/fs/file_index.h"
#include "tokmod/core/fs/shared_heap.h"

namespace zorv::tokmod {

#pragma pack(push, 1)

// Entry n mirrors index record n.
struct FileCacheEntry {
  uint16_t fileId = kFreeRecordId;
  std::array<char, 10> directory{};
  std::array<char, 12> file{};
  AccessWord access = 0;
  FileVersion version = 0;
  uint8_t stale = 0;   // The block must be loaded from the card before it is served.
  uint32_t block = 0;  // Where the file's `capacity` bytes lie in the data area.
  uint16_t length = 0;
  uint16_t capacity = 0;

  CardFileIndexRecord Record() const;
  void SetRecord(const CardFileIndexRecord& record);
};

// The shared block of one token. Other processes write to it, so copy an entry before using it.
struct FileCacheLayout {
  // 1 while the rest agrees with the card. It is 0 during a change, so that the next user rebuilds
  // the cache if the changing process dies.
  int32_t initialised;
  // The last version handed out.
  uint32_t changeCounter;
  std::array<FileCacheEntry, kIndexRecordCount> entries;
  std::array<uint8_t, 0x20000> dataArea;

  CMemory Heap() { return CMemory(dataArea); }
  std::optional<size_t> FindEntry(uint16_t fileId) const;

  // Versions are never repeated, not even for a file that is deleted and made again.
  FileVersion NextVersion();

  bool IsSound();
  void Clear();
  // Gives every file of the index a stale entry. False when the data area cannot hold them all.
  [[nodiscard]] bool Fill(const CardFileIndex& index);
};

#pragma pack(pop)

static_assert(sizeof(FileCacheEntry) == 39);
static_assert(offsetof(FileCacheEntry, version) == 26 && offsetof(FileCacheEntry, block) == 31);
static_assert(offsetof(FileCacheLayout, dataArea) == 1958 && sizeof(FileCacheLayout) == 133'030);

}  // namespace zorv::tokmod
