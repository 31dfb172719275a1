/*
 * Declares the private-key operations, whose public methods pick an algorithm and whose private
 * helpers build the command sequences on one shared card session.
 */
#pragma once

#include "tokmod/core/card/card_keys.h"

namespace zorv::tokmod {

// Signatures, decryption and digests with the card's key files; see IToken.
class PrivateKeyOperations {
 public:
  PrivateKeyOperations(CardSession& session, CardKeys& keys) : session_(session), keys_(keys) {}

  [[nodiscard]] CK_RV RsaDecipher(FileId id, ByteView block, SecureBytes& result);
  [[nodiscard]] CK_RV EccDecipher(FileId id, ByteView data, SecureBytes& result);
  [[nodiscard]] CK_RV RsaSign(FileId id, CK_MECHANISM_TYPE mechanism, ByteView message,
                              SecureBytes& signature);
  [[nodiscard]] CK_RV EccSign(FileId id, CK_MECHANISM_TYPE mechanism, ByteView data,
                              SecureBytes& signature);
  [[nodiscard]] CK_RV DigestOnCard(CK_MECHANISM_TYPE mechanism, ByteView data, SecureBytes& digest);

 private:
  CK_RV Decipher(FileId id, uint8_t algorithm, ByteView data, SecureBytes& result);
  CK_RV HashAndSign(FileId id, uint8_t algorithm, ByteView message, SecureBytes& signature);
  // Opens no sequence of its own: call it inside a session_.Run callback, as HashAndSign and
  // DigestOnCard do.
  CK_RV HashOnCard(FileId id, uint8_t algorithm, ByteView message, SecureBytes& digest);

  // Both are borrowed and must outlive this object; keys_ serves DigestOnCard, to import the
  // built-in key.
  CardSession& session_;
  CardKeys& keys_;
};

}  // namespace zorv::tokmod
