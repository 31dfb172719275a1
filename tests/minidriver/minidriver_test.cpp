/*
 * Implements the steps the card module tests share: proving the admin's role by challenge and
 * response, reading properties, creating keys and bringing a token back after it was pulled. Most
 * of them pass one call on to the host and return its code for the test to judge. Reconnect and
 * Reinsert assert instead, and an assertion that fails there leaves the helper, not the test.
 */
#include "tests/minidriver/minidriver_test.h"

#include "base/byte_writer.h"

namespace zorv::test {

// A SHA-1 digest of 20 bytes and the length in 4 make the 24 bytes of a three-key Triple DES key.
Bytes PinKey(std::string_view pin) {
  return ByteWriter().Put(DigestOf(EVP_sha1(), AsBytes(pin))).Be32(pin.size()).Take();
}

Bytes MinidriverTest::AdminResponse(ByteView key) {
  BYTE* buffer = nullptr;
  DWORD size = 0;
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardGetChallengeEx, ROLE_ADMIN, &buffer, &size, 0), 0);
  Bytes block = host.Take(buffer, size);
  const UniqueResource<EVP_CIPHER_CTX*, EVP_CIPHER_CTX_free> cipher(EVP_CIPHER_CTX_new());
  EVP_EncryptInit(cipher.Get(), EVP_des_ede3_ecb(), key.data(), nullptr);
  // The challenge is enciphered in place, in whole blocks, so there is no padding and no final
  // step.
  EXPECT_GT(EVP_Cipher(cipher.Get(), block.data(), block.data(), block.size()), 0);
  return block;
}

DWORD MinidriverTest::LogInAdmin(ByteView key, DWORD* attemptsLeft) {
  // Holds the card from the challenge to the response, since a reset between the two would void
  // the challenge.
  const auto transaction = host.Transaction();
  const Bytes response = AdminResponse(key);
  return host.Call(&CARD_DATA::pfnCardAuthenticateChallenge, response.data(), response.size(),
                   attemptsLeft);
}

CardAnswer MinidriverTest::Property(const wchar_t* name, DWORD flags, DWORD capacity) {
  Bytes value(capacity);
  DWORD size = 0;
  const DWORD result =
      host.Call(&CARD_DATA::pfnCardGetProperty, name, value.data(), capacity, &size, flags);
  // If the reported size exceeds the capacity, the value is filled up with zeros, and its length
  // tells what was needed.
  value.resize(size);
  return {result, value};
}

DWORD MinidriverTest::Generate(BYTE container, DWORD keySpec, DWORD bits) {
  return host.Call(&CARD_DATA::pfnCardCreateContainer, container, CARD_CREATE_CONTAINER_KEY_GEN,
                   keySpec, bits, nullptr);
}

DWORD MinidriverTest::Import(BYTE container, DWORD keySpec, ByteView blob) {
  // No length goes with the blob; the module has to work it out from the header.
  return host.Call(&CARD_DATA::pfnCardCreateContainer, container, CARD_CREATE_CONTAINER_KEY_IMPORT,
                   keySpec, 0, blob.data());
}

void MinidriverTest::Reconnect() {
  DWORD protocol;
  ASSERT_EQ(SCardReconnect(host.data().hScard, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1,
                           SCARD_LEAVE_CARD, &protocol),
            0);
  ASSERT_CARD(host.Acquire(), 0);
}

void MinidriverTest::Reinsert() {
  token.Remove();
  token.Insert();
  Reconnect();
  ASSERT_CARD(host.LogIn(kUserPin), 0);
}

}  // namespace zorv::test
