/*
 * Allocates blocks inside a byte region, with all links kept as offsets in the region itself. Free
 * blocks hang in two splay trees: by size, where Alloc finds the smallest that fits, and by
 * position, where Free finds neighbours to merge with. Damage is remembered in a flag rather than
 * reported at once: reads then give 0 and writes do nothing, so an operation runs to its end and
 * Payload or Verify reports the failure.
 */
#include "tokmod/core/fs/shared_heap.h"

#include <cstring>

namespace zorv::tokmod {
namespace {

// The region and every block begin with a header of this size; offset 0 therefore means none.
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kGranule = 8;

enum RegionField : uint32_t { kSizeRoot = 0, kPositionRoot = 4, kFreeBytes = 8, kUsedBytes = 12 };

enum BlockField : uint32_t {
  kSize = 0,
  kSizeLeft = 4,
  kSizeRight = 8,
  kOwnOffset = 12,
  kPositionLeft = 16,
  kPositionRight = 20,
  // Free blocks of one size hang in a list off the one that is in the size tree.
  kNext = 24,
  kPrevious = 28,
};

}  // namespace

// Names the header fields that make up one tree, so that the same code serves both orders.
struct CMemory::Tree {
  uint32_t root, key, left, right;
};

const CMemory::Tree CMemory::kBySize = {kSizeRoot, kSize, kSizeLeft, kSizeRight};
const CMemory::Tree CMemory::kByPosition = {kPositionRoot, kOwnOffset, kPositionLeft,
                                            kPositionRight};

uint32_t CMemory::Get(uint32_t offset) {
  uint32_t value = 0;
  // Each read uses up a step. Links that form a loop therefore end in damage, after which every
  // link reads as 0, meaning no node.
  if (offset > region_.size() - sizeof value || stepsLeft_-- == 0) damaged_ = true;
  if (!damaged_) std::memcpy(&value, &region_[offset], sizeof value);
  return value;
}

void CMemory::Set(uint32_t offset, uint32_t value) {
  if (offset > region_.size() - sizeof value) damaged_ = true;
  if (!damaged_) std::memcpy(&region_[offset], &value, sizeof value);
}

// Negative when bytes are taken. The unsigned arithmetic wraps to the right result: adding -64 to
// 200 gives 136.
void CMemory::Account(int32_t freedBytes) {
  Set(kFreeBytes, Get(kFreeBytes) + freedBytes);
  Set(kUsedBytes, Get(kUsedBytes) - freedBytes);
}

uint32_t CMemory::End(uint32_t block) {
  // The sum is made in 64 bits so that a damaged size cannot wrap round to an offset inside the
  // region.
  const uint64_t end = uint64_t{block} + kHeaderSize + Get(block + kSize);
  if (end > region_.size()) damaged_ = true;
  return damaged_ ? region_.size() : end;
}

// Top-down splaying (Sleator and Tarjan, 1985): the node nearest to the key becomes the root.
uint32_t CMemory::Splay(const Tree& tree, uint32_t node, uint32_t key) {
  struct {
    uint32_t root = 0, last = 0;
  } smaller, larger;
  while (node != 0 && Get(node + tree.key) != key) {
    const bool leftward = key < Get(node + tree.key);
    const uint32_t toward = leftward ? tree.left : tree.right;
    const uint32_t away = leftward ? tree.right : tree.left;
    const uint32_t child = Get(node + toward);
    if (child == 0) break;
    // Two steps in one direction: the child is rotated above the node first, which shortens long
    // chains. With 24, 16 and 8 linked leftward and key 8, 16 rises over 24, and the result is 8
    // with 16 and then 24 to its right.
    if (leftward ? key < Get(child + tree.key) : key > Get(child + tree.key)) {
      Set(node + toward, Get(child + away));
      Set(child + away, node);
      node = child;
      if (Get(node + toward) == 0) break;
    }
    // The node and its far side lie wholly on one side of the key, so they join that tree at its
    // inner edge. The link there still points to the old child until the next node or the final
    // joining replaces it.
    auto& passed = leftward ? larger : smaller;
    if (passed.last == 0) {
      passed.root = node;
    } else {
      Set(passed.last + toward, node);
    }
    passed.last = node;
    node = Get(node + toward);
  }
  if (smaller.last != 0) {
    Set(smaller.last + tree.right, Get(node + tree.left));
    Set(node + tree.left, smaller.root);
  }
  if (larger.last != 0) {
    Set(larger.last + tree.left, Get(node + tree.right));
    Set(node + tree.right, larger.root);
  }
  return node;
}

uint32_t CMemory::SplayRoot(const Tree& tree, uint32_t key) {
  const uint32_t root = Splay(tree, Get(tree.root), key);
  Set(tree.root, root);
  return root;
}

// The node with that key, or else its neighbour above or below; 0 when there is none.
uint32_t CMemory::Nearest(const Tree& tree, uint32_t key, bool above) {
  const uint32_t root = SplayRoot(tree, key);
  if (root == 0) return 0;
  if (above ? Get(root + tree.key) >= key : Get(root + tree.key) <= key) return root;
  const uint32_t side = root + (above ? tree.right : tree.left);
  // The root is a neighbour of the key, but on the wrong side; the wanted one is the nearest node
  // of this subtree. With sizes 64 and 128 and key 72 looking above, the root is 64 and the right
  // subtree yields 128.
  Set(side, Splay(tree, Get(side), key));
  return Get(side);
}

void CMemory::InsertNode(const Tree& tree, uint32_t block) {
  const uint32_t key = Get(block + tree.key);
  if (const uint32_t root = SplayRoot(tree, key)) {
    const bool leftward = key < Get(root + tree.key);
    const uint32_t toward = leftward ? tree.left : tree.right;
    Set(block + toward, Get(root + toward));
    Set(block + (leftward ? tree.right : tree.left), root);
    Set(root + toward, 0);
  }
  Set(tree.root, block);
}

void CMemory::RemoveNode(const Tree& tree, uint32_t block) {
  const uint32_t key = Get(block + tree.key);
  if (SplayRoot(tree, key) != block) damaged_ = true;
  // The key exceeds all keys on the left, so this brings up the largest of them. It has no right
  // child and can take over the right subtree.
  const uint32_t largestSmaller = Splay(tree, Get(block + tree.left), key);
  if (largestSmaller != 0) Set(largestSmaller + tree.right, Get(block + tree.right));
  Set(tree.root, largestSmaller != 0 ? largestSmaller : Get(block + tree.right));
  Set(block + tree.left, 0);
  Set(block + tree.right, 0);
}

std::vector<uint32_t> CMemory::Members(const Tree& tree) {
  std::vector<uint32_t> members;
  const auto follow = [&](uint32_t link) {
    if (const uint32_t block = Get(link)) members.push_back(block);
  };
  follow(tree.root);
  for (size_t i = 0; i < members.size(); ++i) {
    follow(members[i] + tree.left);
    follow(members[i] + tree.right);
    if (&tree == &kBySize) follow(members[i] + kNext);
  }
  // Sorted by offset, to be compared with the order in which Verify walks the region. A block
  // reached twice appears twice and spoils the match.
  std::ranges::sort(members);
  return members;
}

void CMemory::AddFreeBlock(uint32_t block, uint32_t size) {
  for (uint32_t field = 0; field < kHeaderSize; field += sizeof field) Set(block + field, 0);
  Set(block + kSize, size);
  Set(block + kOwnOffset, block);
  InsertNode(kByPosition, block);

  // Only the first block of a size is in the size tree. Further ones go in right behind it, which
  // leaves the tree as it is; a previous link of 0 marks the one in the tree.
  const uint32_t sameSize = SplayRoot(kBySize, size);
  if (sameSize == 0 || Get(sameSize + kSize) != size) return InsertNode(kBySize, block);
  const uint32_t next = Get(sameSize + kNext);
  Set(block + kNext, next);
  Set(block + kPrevious, sameSize);
  Set(sameSize + kNext, block);
  if (next != 0) Set(next + kPrevious, block);
}

void CMemory::TakeFreeBlock(uint32_t block) {
  RemoveNode(kByPosition, block);
  const uint32_t next = Get(block + kNext), previous = Get(block + kPrevious);
  if (next != 0) Set(next + kPrevious, previous);
  if (previous != 0) {
    if (Get(previous + kNext) != block) damaged_ = true;
    Set(previous + kNext, next);
  } else {
    RemoveNode(kBySize, block);
    // The next block of that size takes the place in the tree; its previous link has just been set
    // to 0.
    if (next != 0) InsertNode(kBySize, next);
  }
  Set(block + kNext, 0);
  Set(block + kPrevious, 0);
}

void CMemory::Initialise() {
  std::ranges::fill(region_, 0);
  // Two headers are taken off: the region's own and that of the single free block.
  const uint32_t size = region_.size() - 2 * kHeaderSize;
  Set(kFreeBytes, size);
  AddFreeBlock(kHeaderSize, size);
}

uint32_t CMemory::Alloc(size_t size) {
  if (size == 0 || size > region_.size()) return 0;
  // The result always lies above the size: 13 gives 16, and 16 gives 24.
  const uint32_t rounded = (size + kGranule) & ~(kGranule - 1);
  if (Get(kFreeBytes) < rounded + kHeaderSize) return 0;
  const uint32_t block = Nearest(kBySize, rounded, true);
  if (block == 0) return 0;
  TakeFreeBlock(block);

  const uint32_t available = Get(block + kSize);
  // The rest must hold a header and at least 8 bytes, or the block goes out whole. For 56 bytes, a
  // free block of 88 is handed out entire, while one of 96 is split and leaves 8.
  if (available < rounded + kHeaderSize + kGranule) {
    Account(-available);
  } else {
    // The new size must be stored first, because End derives from it where the remainder begins.
    Set(block + kSize, rounded);
    AddFreeBlock(End(block), available - rounded - kHeaderSize);
    Account(-(rounded + kHeaderSize));
  }
  const MutableByteView payload = Payload(block + kHeaderSize, rounded);
  std::ranges::fill(payload, 0);
  return payload.empty() ? 0 : block + kHeaderSize;
}

void CMemory::Free(uint32_t payload) {
  if (payload < 2 * kHeaderSize || payload >= region_.size()) return;
  uint32_t block = payload - kHeaderSize, end = End(block);
  std::ranges::fill(Payload(payload, end - payload), 0);
  Account(end - payload);

  if (Nearest(kByPosition, end, true) == end) {
    TakeFreeBlock(end);
    // TakeFreeBlock leaves the size in the header, so End can still read it.
    end = End(end);
    // A merge turns the neighbour's header into free space. Freeing 56 bytes before a free block
    // of 8 adds 56 and then 32, which makes one block of 96.
    Account(kHeaderSize);
  }
  if (const uint32_t before = Nearest(kByPosition, block, false); before && End(before) == block) {
    TakeFreeBlock(before);
    block = before;
    Account(kHeaderSize);
  }
  AddFreeBlock(block, end - block - kHeaderSize);
}

MutableByteView CMemory::Payload(uint32_t payload, size_t size) {
  if (payload < 2 * kHeaderSize) return {};
  const uint32_t end = End(payload - kHeaderSize);
  // The damage test comes first: without damage, the end is never below the payload and the
  // subtraction cannot wrap.
  if (damaged_ || size > end - payload) return {};
  return region_.subspan(payload, size);
}

bool CMemory::Verify(std::vector<uint32_t> payloads) {
  std::ranges::sort(payloads);
  auto nextInUse = payloads.begin();
  std::vector<uint32_t> freeBlocks;
  uint32_t freeBytes = 0;
  // The blocks must follow one another without gaps up to the region's end. A block that is not
  // among the payloads has to be free, and both trees must hold exactly those.
  for (uint32_t block = kHeaderSize; block < region_.size(); block = End(block)) {
    if (Get(block + kOwnOffset) != block) return false;
    if (nextInUse != payloads.end() && *nextInUse == block + kHeaderSize) {
      ++nextInUse;
    } else {
      freeBlocks.push_back(block);
      freeBytes += Get(block + kSize);
    }
  }
  // The damage flag is tested last because the reads before it, those of Members included, may
  // still set it.
  return nextInUse == payloads.end() && freeBytes == Get(kFreeBytes) &&
         Members(kByPosition) == freeBlocks && Members(kBySize) == freeBlocks && !damaged_;
}

}  // namespace zorv::tokmod
