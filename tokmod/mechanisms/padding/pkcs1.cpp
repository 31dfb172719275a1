/*
 * Builds signature blocks and finds the data in opened blocks. The unpadding functions share one
 * scan and differ in the types and the padding bytes they accept. The view is set only when the
 * scan succeeds, though recovery may still refuse the block afterwards.
 */
#include "tokmod/mechanisms/padding/pkcs1.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kHeaderSize = 2;

bool HasType(ByteView block, uint8_t type) {
  return block.size() >= kHeaderSize && block[0] == 0 && block[1] == type;
}

// Reads the whole block, so that the time taken does not tell where the data begin.
bool SkipPadding(ByteView block, ByteView& data) {
  size_t start = 0;
  for (size_t i = kHeaderSize; i < block.size(); ++i) {
    start += ((start == 0) & (block[i] == 0)) * (i + 1);
  }
  // Eight padding bytes fill indexes 2 to 9, so the earliest zero allowed is at 10 and gives 11.
  // No zero at all leaves 0, which fails here too.
  if (start < kPkcs1Overhead) return false;
  data = block.subspan(start);
  return true;
}

}  // namespace

CK_RV Pkcs1Type1Pad(MutableByteView block, ByteView data) {
  if (block.size() < kPkcs1Overhead || data.size() > block.size() - kPkcs1Overhead) {
    return CKR_DATA_LEN_RANGE;
  }
  std::ranges::fill(block, 0xFF);
  block[0] = 0;
  block[1] = 1;
  block[block.size() - data.size() - 1] = 0;
  std::ranges::copy_backward(data, block.end());
  return CKR_OK;
}

CK_RV Pkcs1Type2Unpad(ByteView block, ByteView& data) {
  if (!HasType(block, 2)) return CKR_ARGUMENTS_BAD;
  return SkipPadding(block, data) ? CKR_OK : CKR_DATA_LEN_RANGE;
}

bool Pkcs1AnyTypeUnpad(ByteView block, ByteView& data) {
  return (HasType(block, 1) || HasType(block, 2)) && SkipPadding(block, data);
}

bool Pkcs1RecoveryUnpad(ByteView block, ByteView& data) {
  if (!Pkcs1AnyTypeUnpad(block, data)) return false;
  // What lies between the header and the 00 before the data.
  const ByteView padding = block.first(block.size() - data.size() - 1).subspan(kHeaderSize);
  return HasType(block, 2) || std::ranges::all_of(padding, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace zorv::tokmod
