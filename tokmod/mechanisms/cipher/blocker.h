#pragma once

#include "base/bytes.h"
#include "base/secure_memory.h"

namespace zorv::tokmod {

// The input of a block cipher that is still waiting for more: less than two blocks.
class Blocker {
 public:
  size_t Size() const { return buffered_.size(); }
  void Clear() { buffered_ = SecureBytes(); }

  // How many bytes can be processed, in whole blocks, once `inputSize` more have come.
  size_t PeekBlocks(size_t inputSize, size_t blockSize, size_t holdBack) const;

  // What waits after `count` bytes of the buffered ones and then `input` have been processed.
  Blocker Consume(ByteView input, size_t count) const;

  // Writes the buffered bytes and then `input` to `to`, as far as they fit. `input` may overlap it.
  void Gather(ByteView input, MutableByteView to) const;

  // The same bytes as one run from which a cipher can write to `to`: `input` where it lies if
  // possible, else gathered in `to`.
  ByteView Run(ByteView input, MutableByteView to) const;

 private:
  SecureBytes buffered_;
};

}  // namespace zorv::tokmod
