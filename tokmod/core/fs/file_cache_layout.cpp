/*
 * Keeps the cache's bookkeeping in shared memory: one entry per index record, with a heap block
 * for those that have a card file. A rebuild runs Clear and then Fill, which hands out blocks and
 * versions; IsSound decides whether the state left by another process can be used without one.
 */
#include "tokmod/core/fs/file_cache_layout.h"

namespace zorv::tokmod {
namespace {

constexpr uint32_t kCounterStepPerReset = 4096;

}  // namespace

CardFileIndexRecord FileCacheEntry::Record() const {
  return {fileId, directory, file, access, length, capacity};
}

void FileCacheEntry::SetRecord(const CardFileIndexRecord& record) {
  fileId = record.fileId;
  directory = record.directory;
  file = record.file;
  access = record.access;
  length = record.length;
  capacity = record.allocated;
}

std::optional<size_t> FileCacheLayout::FindEntry(uint16_t fileId) const {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].fileId == fileId && entries[i].Record().HasCardFile()) return i;
  }
  return std::nullopt;
}

FileVersion FileCacheLayout::NextVersion() {
  // Zero is skipped when the counter wraps: 0xFFFFFFFF is followed by 1.
  if (++changeCounter == 0) ++changeCounter;
  return changeCounter;
}

bool FileCacheLayout::IsSound() {
  if (initialised != 1) return false;
  CMemory heap = Heap();
  std::vector<uint32_t> blocks;
  for (const FileCacheEntry entry : entries) {
    if (entry.stale > 1 || entry.Record().HasCardFile() != (entry.block != 0)) return false;
    if (entry.block == 0) continue;
    // A linked entry has a capacity above 0, so an empty view can only mean a bad block.
    if (heap.Payload(entry.block, entry.capacity).empty()) return false;
    blocks.push_back(uint32_t{entry.block});
  }
  // Two entries that claim one block fail here, because the heap walk matches each payload once.
  return heap.Verify(std::move(blocks));
}

void FileCacheLayout::Clear() {
  // The counter moves on instead of starting over: from 10 it goes to 4106, and Fill gives its
  // first file 4107.
  changeCounter += kCounterStepPerReset;
  entries.fill({});
  Heap().Initialise();
}

bool FileCacheLayout::Fill(const CardFileIndex& index) {
  CMemory heap = Heap();
  for (size_t i = 0; i < index.size(); ++i) {
    FileCacheEntry entry;
    entry.SetRecord(index[i]);
    if (index[i].HasCardFile()) {
      entry.version = NextVersion();
      entry.stale = true;
      entry.block = heap.Alloc(index[i].allocated);
      if (entry.block == 0) return false;
    }
    entries[i] = entry;
  }
  return true;
}

}  // namespace zorv::tokmod
