/*
 * Encrypts with a public key in software, in three ways of filling the block: PKCS#1 v1.5, no
 * padding, and OAEP. Each OnExecute works out the output size from the modulus and gives out.Fill
 * a lambda that writes the result. The first lets mbed TLS pad and encrypt; the other two build
 * the block and hand it to PublicOp.
 */
#include "tokmod/mechanisms/rsa/rsa_encrypt.h"

#include "tokmod/mechanisms/padding/oaep.h"
#include "tokmod/mechanisms/padding/pkcs1.h"
#include "tokmod/mechanisms/soft_random.h"

namespace zorv::tokmod {

CK_RV RSAPKCSPubSoftEncrypt::OnExecute(ByteView in, OutputBuffer out) {
  const size_t size = GetBlockSize();
  const size_t room = size - kPkcs1Overhead;
  // A 256-byte modulus has room for 245 bytes: 245 take one block, 246 take two. Empty input still
  // makes one block.
  const size_t blocks = in.empty() ? 1 : (in.size() - 1) / room + 1;
  // Keeps the product below from overflowing.
  if (blocks > SIZE_MAX / size) return CKR_DATA_LEN_RANGE;
  return out.Fill(blocks * size, [&](MutableByteView to) {
    // Blocks are longer than their messages, so they would overrun an input in the same memory.
    const SecureBytes message = ToSecureBytes(in);
    for (size_t i = 0; i < blocks; ++i) {
      const ByteView rest = ByteView(message).subspan(i * room);
      RETURN_IF_FAILED(
          EncryptBlock(rest.first(std::min(room, rest.size())), to.subspan(i * size, size)));
    }
    return CKR_OK;
  });
}

CK_RV RSAPKCSPubSoftEncrypt::EncryptBlock(ByteView message, MutableByteView out) {
  if (mbedtls_rsa_rsaes_pkcs1_v15_encrypt(context_.Get(), SoftRandomForMbedtls, nullptr,
                                          MBEDTLS_RSA_PUBLIC, message.size(), message.data(),
                                          out.data()) == 0) {
    return CKR_OK;
  }
  Wipe(out);  // The message was padded there.
  return CKR_GENERAL_ERROR;
}

CK_RV RSAX509PubSoftEncrypt::OnExecute(ByteView in, OutputBuffer out) {
  // An input that is too long does not fail a mere size query here.
  if (!out.IsQuery() && in.size() > GetBlockSize()) return CKR_DATA_LEN_RANGE;
  return out.Fill(GetBlockSize(), [&](MutableByteView to) {
    return PublicOp(PadLeft<SecureBytes>(in, to.size()), to);
  });
}

CK_RV RSAOAEPPubSoftEncrypt::Start(const CK_MECHANISM& mechanism) {
  RETURN_IF_FAILED(parameters_.Read(mechanism));
  const bool known = parameters_.mgf >= CKG_MGF1_SHA1 && parameters_.mgf <= CKG_MGF1_SHA224;
  return known ? CKR_OK : CKR_MECHANISM_INVALID;
}

CK_RV RSAOAEPPubSoftEncrypt::OnExecute(ByteView in, OutputBuffer out) {
  if (!out.IsQuery() && in.size() > GetBlockSize()) return CKR_DATA_LEN_RANGE;
  return out.Fill(GetBlockSize(), [&](MutableByteView to) {
    // Start lets an unknown hash through as null, so it is refused here.
    if (!parameters_.hash) return CKR_MECHANISM_INVALID;
    SecureBytes seed(parameters_.hash->size);
    if (SoftRandomBytes(seed) != seed.size()) return CKR_GENERAL_ERROR;
    // EncodeOaep clears its block first, which would destroy an input in the same memory as `to`.
    SecureBytes block(to.size());
    // With SHA-1 and a 256-byte block, at most 214 bytes fit.
    if (!EncodeOaep(block, *parameters_.hash, parameters_.label, seed, in)) {
      return CKR_DATA_LEN_RANGE;
    }
    return PublicOp(block, to);
  });
}

}  // namespace zorv::tokmod
