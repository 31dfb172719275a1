/*
 * Makes a mask of any length by hashing the seed with a rising counter; since it is XORed in, a
 * second call with the same seed removes it.
 */
#include "tokmod/mechanisms/padding/mgf1.h"

#include "base/byte_writer.h"

namespace zorv::tokmod {

const HashAlgorithm* FindMgf1Hash(CK_MECHANISM_TYPE mechanism) {
  for (const HashAlgorithm* hash : {&kSha1, &kSha224, &kSha256, &kSha384, &kSha512}) {
    if (hash->mechanism == mechanism) return hash;
  }
  return nullptr;
}

void Mgf1(const HashAlgorithm& hash, ByteView seed, MutableByteView data) {
  for (uint32_t counter = 0; !data.empty(); ++counter) {
    const SecureBytes mask = HashOf(hash, {seed, ByteWriter().Be32(counter).View()});
    // The last hash may be cut: with SHA-1, 107 bytes take five whole masks and 7 bytes of a
    // sixth.
    const size_t size = std::min(mask.size(), data.size());
    for (size_t i = 0; i < size; ++i) data[i] ^= mask[i];
    data = data.subspan(size);
  }
}

}  // namespace zorv::tokmod
