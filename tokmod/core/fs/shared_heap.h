#pragma once

#include <vector>

#include "base/bytes.h"

namespace zorv::tokmod {

// A best-fit allocator whose whole state lies inside its region, as offsets, so that processes can
// share it at different addresses. Free blocks sit in two splay trees, by size and by position.
//
// Any process may write to the region, so nothing in it is trusted: a link out of bounds or a loop
// makes the heap damaged(), after which it does nothing. Make one object per operation.
class CMemory {
 public:
  explicit CMemory(MutableByteView region) : region_(region) {}

  // Zeroes the region and makes it one free block.
  void Initialise();

  // The offset of at least `size` bytes; 0 when there is no room.
  uint32_t Alloc(size_t size);
  // Also wipes the bytes.
  void Free(uint32_t payload);

  // The first `size` bytes of an allocated block; empty when it is not that large.
  MutableByteView Payload(uint32_t payload, size_t size);

  // True when exactly these blocks are handed out and the rest of the region is on the free trees.
  bool Verify(std::vector<uint32_t> payloads);

  bool damaged() const { return damaged_; }

 private:
  struct Tree;
  static const Tree kBySize, kByPosition;

  uint32_t Get(uint32_t offset);
  void Set(uint32_t offset, uint32_t value);
  void Account(int32_t freedBytes);
  uint32_t End(uint32_t block);

  uint32_t Splay(const Tree& tree, uint32_t node, uint32_t key);
  uint32_t SplayRoot(const Tree& tree, uint32_t key);
  uint32_t Nearest(const Tree& tree, uint32_t key, bool above);
  void InsertNode(const Tree& tree, uint32_t block);
  void RemoveNode(const Tree& tree, uint32_t block);
  std::vector<uint32_t> Members(const Tree& tree);

  void AddFreeBlock(uint32_t block, uint32_t size);
  void TakeFreeBlock(uint32_t block);

  MutableByteView region_;
  bool damaged_ = false;
  uint32_t stepsLeft_ = 1 << 18;
};

}  // namespace zorv::tokmod
