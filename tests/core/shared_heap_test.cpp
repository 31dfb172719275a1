#include "tokmod/core/fs/shared_heap.h"

#include <gtest/gtest.h>

#include <random>

namespace zorv::tokmod {
namespace {

constexpr size_t kRegionSize = 8192;

// Allocates or frees at random. Few sizes, so that blocks of equal size meet.
void Churn(MutableByteView region, std::vector<uint32_t>& blocks, std::mt19937& random) {
  CMemory heap(region);
  if (blocks.empty() || random() % 2 == 0) {
    if (const uint32_t block = heap.Alloc(1 + random() % 6 * 40)) blocks.push_back(block);
    return;
  }
  std::swap(blocks[random() % blocks.size()], blocks.back());
  heap.Free(blocks.back());
  blocks.pop_back();
}

TEST(SharedHeap, StaysWholeUnderChurnAndMergesBackIntoOneBlock) {
  Bytes region(kRegionSize);
  CMemory(region).Initialise();
  std::vector<uint32_t> blocks;
  std::mt19937 random;
  for (int i = 0; i < 5000; ++i) {
    Churn(region, blocks, random);
    ASSERT_TRUE(CMemory(region).Verify(blocks)) << "step " << i;
  }
  for (uint32_t block : blocks) CMemory(region).Free(block);
  EXPECT_EQ(CMemory(region).Alloc(kRegionSize - 128), 64u);
  EXPECT_EQ(CMemory(region).Alloc(8), 0u);
}

TEST(SharedHeap, TakesTheSmallestBlockThatFits) {
  Bytes region(kRegionSize);
  CMemory heap(region);
  heap.Initialise();
  std::vector<uint32_t> blocks;
  for (size_t size : {400, 8, 100, 8, 200, 8}) blocks.push_back(heap.Alloc(size));
  for (size_t i : {0, 2, 4}) heap.Free(blocks[i]);
  EXPECT_EQ(heap.Alloc(150), blocks[4]);
  EXPECT_EQ(heap.Alloc(100), blocks[2]);
}

TEST(SharedHeap, ScribbledLinksNeverLeadOutsideOrInCircles) {
  std::mt19937 random;
  for (int round = 0; round < 200; ++round) {
    Bytes guarded(3 * kRegionSize, 0xA5);
    const auto region = MutableByteView(guarded).subspan(kRegionSize, kRegionSize);
    CMemory(region).Initialise();
    std::vector<uint32_t> blocks;
    for (int i = 0; i < 60; ++i) Churn(region, blocks, random);
    for (int i = 0; i < 100; ++i) {
      const uint32_t word = i % 8 == 0 ? random() : random() % 256 * 8;
      std::ranges::copy(BytesOf(word), &region[random() % 512 * 4]);
    }
    CMemory(region).Verify(blocks);
    for (int i = 0; i < 10; ++i) Churn(region, blocks, random);
    std::ranges::fill(region, 0xA5);
    ASSERT_EQ(guarded, Bytes(guarded.size(), 0xA5));
  }
}

}  // namespace
}  // namespace zorv::tokmod
