/*
 * Feeds a block cipher with input of any length. Update processes the whole blocks it has so far
 * and keeps the remainder in buffer_, which Final then settles. Each run goes through Transform to
 * the derived class's ProcessBlocks. CBCPAD pads the last run before encrypting, or strips the
 * padding after decrypting.
 */
#include "tokmod/mechanisms/cipher/block_mode.h"

#include "tokmod/mechanisms/key_attributes.h"
#include "tokmod/mechanisms/padding/pkcs5.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxIvParameterSize = 256;

}  // namespace

CK_RV BlockMode::OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) {
  buffer_.Clear();
  RETURN_IF_FAILED(RequireClass(key, CKO_SECRET_KEY, CKR_GENERAL_ERROR));
  return SetKey(mechanism, *key);
}

CK_RV BlockMode::OnExecute(ByteView in, OutputBuffer out) {
  if (in.size() % GetBlockSize() != 0) return CKR_DATA_LEN_RANGE;
  return out.Fill(in.size(),
                  [&](MutableByteView to) { return Transform(Blocker().Run(in, to), to); });
}

CK_RV BlockMode::OnUpdate(ByteView in, OutputBuffer out) {
  if (in.empty() && !out.HasLength()) return CKR_OK;
  // With 16-byte blocks and an empty buffer, 40 bytes give 32 to process and 8 to keep. CBCPAD
  // holds back a block, so it processes 16 and keeps 24.
  const size_t count = buffer_.PeekBlocks(in.size(), GetBlockSize(), HoldBack());
  return out.Fill(count, [&](MutableByteView to) {
    // Taken first, because the output may overwrite the input.
    Blocker rest = buffer_.Consume(in, count);
    RETURN_IF_FAILED(Transform(buffer_.Run(in, to), to));
    // Stored only after success, so a failed run leaves the buffered bytes as they were.
    buffer_ = std::move(rest);
    return CKR_OK;
  });
}

// Update has processed every whole block, so whatever is left is a partial one.
CK_RV BlockMode::OnFinal(OutputBuffer out) {
  return buffer_.Size() == 0 ? out.Put({}) : CKR_DATA_LEN_RANGE;
}

CK_RV BlockMode::Transform(ByteView in, MutableByteView out) {
  if (in.empty()) return CKR_OK;
  const CK_RV result = ProcessBlocks(in, out);
  if (result != CKR_OK) Wipe(out);
  return result;
}

// A missing IV is refused, while an empty one counts as zeros. At most 16 bytes are copied, of
// which ChainingValue exposes one block.
CK_RV CBC::SetIv(std::optional<ByteView> iv) {
  if (!iv || iv->size() > kMaxIvParameterSize) return CKR_MECHANISM_PARAM_INVALID;
  iv_.fill(0);
  std::copy_n(iv->begin(), std::min(iv->size(), iv_.size()), iv_.begin());
  return CKR_OK;
}

CK_RV CBCPAD::OnExecute(ByteView in, OutputBuffer out) {
  return Encrypts() ? PadAndEncrypt(in, out) : DecryptAndUnpad(Blocker(), in, out);
}

CK_RV CBCPAD::OnFinal(OutputBuffer out) {
  return Encrypts() ? PadAndEncrypt({}, out) : DecryptAndUnpad(buffer_, {}, out);
}

CK_RV CBCPAD::PadAndEncrypt(ByteView in, OutputBuffer out) {
  // Input of whole blocks still gains a block of padding: with 16-byte blocks, 16 bytes become 32
  // and 13 become 16.
  const size_t size = buffer_.Size() + in.size();
  return out.Fill(Pkcs5PaddedSize(size, GetBlockSize()), [&](MutableByteView to) {
    buffer_.Gather(in, to);
    Pkcs5Pad(to, size);
    RETURN_IF_FAILED(Transform(to, to));
    buffer_.Clear();
    return CKR_OK;
  });
}

// The caller's buffer must have room for the padding too.
CK_RV CBCPAD::DecryptAndUnpad(const Blocker& buffered, ByteView in, OutputBuffer out) {
  const size_t paddedSize = buffered.Size() + in.size();
  if (paddedSize % GetBlockSize() != 0) return CKR_DATA_LEN_RANGE;
  return out.Fill(paddedSize, [&](MutableByteView to) {
    // `buffered` may be buffer_ itself, so it is read before buffer_ is cleared.
    RETURN_IF_FAILED(Transform(buffered.Run(in, to), to));
    buffer_.Clear();
    size_t size = 0;
    const CK_RV result = Pkcs5Unpad(to, GetBlockSize(), size);
    Wipe(to.subspan(size));
    out.Shorten(size);
    return result;
  });
}

}  // namespace zorv::tokmod
