/*
 * Encrypts or decrypts data of any number of blocks with a card slot's key. Process cuts the input
 * to what one command can carry, ProcessChunk links the chunks through the caller's IV, and
 * SymmetricOnCard sends the two commands for each.
 */
#include "tokmod/core/card/slot_cipher.h"

#include "tokmod/core/card/security_operation.h"

namespace zorv::tokmod {
namespace {

enum CardAlgorithm : uint8_t { kDesEcb = 1, kDesCbc, kAesEcb, kAesCbc };

// An empty IV changes nothing, which is how ECB shares this path.
void XorFirstBlock(MutableByteView data, ByteView iv) {
  for (size_t i = 0; i < iv.size(); ++i) data[i] ^= iv[i];
}

}  // namespace

CK_RV SlotCipher::Cbc(MutableByteView iv, ByteView in, MutableByteView out) {
  if (iv.size() < BlockSizeOf(cipher_)) return CKR_ARGUMENTS_BAD;
  return Process(iv.first(BlockSizeOf(cipher_)), in, out);
}

CK_RV SlotCipher::Process(MutableByteView iv, ByteView in, MutableByteView out) {
  if (in.size() % BlockSizeOf(cipher_) != 0 || out.size() < in.size()) return CKR_ARGUMENTS_BAD;
  while (!in.empty()) {
    size_t size = 0;
    RETURN_IF_FAILED(session_.Run([&] {
      size = std::min(in.size(), MaxOperationData(session_));
      return ProcessChunk(iv, in.first(size), out);
    }));
    in = in.subspan(size);
    out = out.subspan(size);
  }
  return CKR_OK;
}

// The card chains from a zero IV in each command, so the real one is mixed in here. A failure
// changes nothing, which lets the chunk be sent again.
CK_RV SlotCipher::ProcessChunk(MutableByteView iv, ByteView in, MutableByteView out) {
  SecureBytes sent = ToSecureBytes(in), received;
  if (encrypt_) XorFirstBlock(sent, iv);
  RETURN_IF_FAILED(SymmetricOnCard(!iv.empty(), sent, received));
  if (!encrypt_) XorFirstBlock(received, iv);
  // The next IV is the last ciphertext block: the card's output when encrypting, its input when
  // decrypting. It comes from the copy, as `out` may overlay `in`.
  std::ranges::copy(ByteView(encrypt_ ? received : sent).last(iv.size()), iv.begin());
  std::ranges::copy(received, out.begin());
  return CKR_OK;
}

CK_RV SlotCipher::SymmetricOnCard(bool chained, ByteView in, SecureBytes& out) {
  const uint8_t algorithm =
      cipher_ == CardCipher::kAes ? (chained ? kAesCbc : kAesEcb) : (chained ? kDesCbc : kDesEcb);
  const uint8_t key[] = {0x83, 1, slot_};
  RETURN_IF_FAILED(ManageSecurityEnvironment(
      session_, encrypt_ ? kSetForEnciphering : kSetForDeciphering, algorithm, key));
  RETURN_IF_FAILED(PerformSecurityOperation(session_, encrypt_ ? kEncipher : kDecipher, in, out));
  // The copy into `out` and the next IV rely on equal lengths.
  return out.size() == in.size() ? CKR_OK : CKR_DEVICE_ERROR;
}

}  // namespace zorv::tokmod
