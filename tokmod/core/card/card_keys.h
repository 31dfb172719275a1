#pragma once

#include "tokmod/core/card/card_files.h"

namespace zorv::tokmod {

// The card's key files and secret-key slots; see IToken.
class CardKeys {
 public:
  enum Algorithm : uint8_t { kRsa = 1, kEcc = 2 };

  CardKeys(CardSession& session, CardFiles& files) : session_(session), files_(files) {}

  [[nodiscard]] CK_RV CreateKeyFiles(Algorithm algorithm, FileId publicId, FileId privateId,
                                     size_t bits);
  [[nodiscard]] CK_RV GenerateKeyPair(Algorithm algorithm, FileId publicId, FileId privateId,
                                      size_t bits);

  [[nodiscard]] CK_RV ImportRsaPublicKey(FileId id, ByteView modulus, ByteView exponent);
  [[nodiscard]] CK_RV ImportRsaPrivateKey(FileId id, ByteView modulus, ByteView privateExponent);
  [[nodiscard]] CK_RV ImportEccPublicKey(FileId id, ByteView point);
  [[nodiscard]] CK_RV ImportEccPrivateKey(FileId id, ByteView value);
  [[nodiscard]] CK_RV ReadRsaPublicKey(FileId id, Bytes& modulus, Bytes& exponent);
  [[nodiscard]] CK_RV ReadEccPublicKey(FileId id, Bytes& x, Bytes& y);

  [[nodiscard]] CK_RV WriteSecretKey(FileId slot, ByteView value);
  [[nodiscard]] CK_RV ClearSecretKey(FileId slot);

  // The card hashes only in the name of an RSA key. This one serves no other purpose.
  [[nodiscard]] CK_RV CreateBuiltInKeyFile();
  [[nodiscard]] CK_RV ImportBuiltInKey();

 private:
  CK_RV Import(Instruction instruction, uint8_t component, FileId id, ByteView value);
  CK_RV ReadPublicKey(FileId id, SecureBytes& answer);

  CardSession& session_;
  CardFiles& files_;
};

}  // namespace zorv::tokmod
