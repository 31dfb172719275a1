/*
 * Joins the bytes left from earlier calls with new input, so that a cipher sees one run of whole
 * blocks. PeekBlocks gives the size of the run, Consume what remains after it, and Run the bytes
 * themselves.
 */
#include "tokmod/mechanisms/cipher/blocker.h"

#include <cstring>
#include <functional>

namespace zorv::tokmod {
namespace {

bool AreSameOrApart(ByteView a, ByteView b) {
  // Unlike the built-in operator, std::less_equal orders pointers into unrelated arrays too.
  constexpr std::less_equal<const uint8_t*> kNotAfter;
  return a.data() == b.data() || kNotAfter(a.data() + a.size(), b.data()) ||
         kNotAfter(b.data() + b.size(), a.data());
}

}  // namespace

size_t Blocker::PeekBlocks(size_t inputSize, size_t blockSize, size_t holdBack) const {
  const size_t available = Size() + inputSize;
  // The comparison keeps the unsigned subtraction from wrapping when less than `holdBack` is
  // there.
  return available < holdBack ? 0 : (available - holdBack) / blockSize * blockSize;
}

Blocker Blocker::Consume(ByteView input, size_t count) const {
  const size_t fromBuffer = std::min(count, Size());
  Blocker rest;
  rest.buffered_ = Concat<SecureBytes>(
      {ByteView(buffered_).subspan(fromBuffer), input.subspan(count - fromBuffer)});
  return rest;
}

void Blocker::Gather(ByteView input, MutableByteView to) const {
  const size_t fromBuffer = std::min(to.size(), Size());
  const size_t fromInput = std::min(to.size() - fromBuffer, input.size());
  // The input moves first, because the buffered bytes may land on top of it.
  if (fromInput != 0) std::memmove(to.data() + fromBuffer, input.data(), fromInput);
  std::copy_n(buffered_.begin(), fromBuffer, to.begin());
}

ByteView Blocker::Run(ByteView input, MutableByteView to) const {
  if (buffered_.empty() && AreSameOrApart(input, to)) return input.first(to.size());
  Gather(input, to);
  return to;
}

}  // namespace zorv::tokmod
