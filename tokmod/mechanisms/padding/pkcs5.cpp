/*
 * Pads to whole blocks with bytes that each hold the padding's length, so a full last block gains
 * another whole one.
 */
#include "tokmod/mechanisms/padding/pkcs5.h"

namespace zorv::tokmod {

void Pkcs5Pad(MutableByteView padded, size_t size) {
  std::ranges::fill(padded.subspan(size), static_cast<uint8_t>(padded.size() - size));
}

CK_RV Pkcs5Unpad(ByteView padded, size_t blockSize, size_t& size) {
  if (padded.size() < blockSize) return CKR_ARGUMENTS_BAD;
  const uint8_t count = padded.back();
  if (count == 0 || count > blockSize) return CKR_GENERAL_ERROR;
  // `count` is at most the block size, and `padded` is at least that long, so this view fits.
  if (std::ranges::count(padded.last(count), count) != count) return CKR_DATA_INVALID;
  size = padded.size() - count;
  return CKR_OK;
}

}  // namespace zorv::tokmod
