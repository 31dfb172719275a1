#pragma once

#include "tokmod/mechanisms/on_card.h"

// Putting new keys into the card.
namespace zorv::tokmod {

// The card's only curve is P-256.
inline constexpr size_t kCardCurveBits = 256;
inline constexpr size_t kCardCoordinateSize = kCardCurveBits / 8;

// The key files of a public key, a private key or both. They are deleted again unless committed.
// Their ids are named in the card's journal before the files are made (docs/architecture.md).
class CardKeyFiles {
 public:
  // Either key may be null.
  CardKeyFiles(IToken& token, IObj* publicKey, IObj* privateKey)
      : token_(token), public_{publicKey}, private_{privateKey} {}
  CardKeyFiles(const CardKeyFiles&) = delete;
  ~CardKeyFiles();

  [[nodiscard]] CK_RV CreateForRsa(size_t bits);
  [[nodiscard]] CK_RV CreateForEc();

  // 0 for a null key.
  FileId PublicId() const { return public_.id; }
  FileId PrivateId() const { return private_.id; }

  // Keeps the files, and names them in the keys' CKA_KEY_FID.
  void Commit();

 private:
  struct File {
    IObj* key;
    FileId id = 0;
  };

  CK_RV Allocate(CK_KEY_TYPE keyType);

  IToken& token_;
  File public_;
  File private_;
  bool mustDelete_ = false;
};

// Writes a DES, triple-DES or AES value into a free slot, and names it in the key's CKA_KEY_FID.
[[nodiscard]] CK_RV WriteToKeySlot(IToken& token, IObj& key, ByteView value);

}  // namespace zorv::tokmod
