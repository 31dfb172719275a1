/*
 * Frames signature data in an X9.31 block and finds them again. The header byte tells whether
 * filler follows; without filler the data take up all but the header and trailer. Unpadding does
 * not look at the hash identifier that ends the data.
 */
#include "tokmod/mechanisms/padding/x931.h"

#include "base/byte_writer.h"
#include "tokmod/mechanisms/digest/hash.h"

namespace zorv::tokmod {
namespace {

constexpr uint8_t kUnpaddedHeader = 0x6A;
constexpr uint8_t kPaddedHeader = 0x6B;
constexpr uint8_t kFiller = 0xBB;
constexpr uint8_t kFillerEnd = 0xBA;
constexpr uint8_t kTrailer = 0xCC;
constexpr uint8_t kSha1Identifier = 0x33;

}  // namespace

CK_RV X931Pad(MutableByteView block, ByteView data) {
  if (block.size() < kX931Overhead || data.size() > block.size() - kX931Overhead) {
    return CKR_DATA_LEN_RANGE;
  }
  // With a block of 128 bytes and 21 of data the gap is 105: 104 BB and one BA. A gap of 1 gives
  // BA alone.
  const size_t gap = block.size() - kX931Overhead - data.size();
  ByteWriter out;
  if (gap == 0) {
    out.U8(kUnpaddedHeader);
  } else {
    out.U8(kPaddedHeader).Fill(gap - 1, kFiller).U8(kFillerEnd);
  }
  std::ranges::copy(out.Put(data).U8(kTrailer).View(), block.begin());
  return CKR_OK;
}

CK_RV X931Unpad(ByteView block, ByteView& data) {
  if (block.size() < kX931Overhead || block.back() != kTrailer) return CKR_ARGUMENTS_BAD;
  ByteView body = block.subspan(1, block.size() - kX931Overhead);
  if (block.front() == kPaddedHeader) {
    // The first byte that is not BB must be BA, so data that begin with BB stay whole.
    const auto end = std::ranges::find_if(body, [](uint8_t byte) { return byte != kFiller; });
    if (end == body.end() || *end != kFillerEnd) return CKR_ARGUMENTS_BAD;
    body = {end + 1, body.end()};
  } else if (block.front() != kUnpaddedHeader) {
    return CKR_ARGUMENTS_BAD;
  }
  data = body;
  return CKR_OK;
}

Bytes X931Sha1Data(ByteView message) {
  return ByteWriter().Put(HashOf(kSha1, {message})).U8(kSha1Identifier).Take();
}

}  // namespace zorv::tokmod
