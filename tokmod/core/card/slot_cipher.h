#pragma once

#include "tokmod/core/card/card_session.h"

namespace zorv::tokmod {

// A block cipher that the card runs with the key of one of its slots; see IToken.
class SlotCipher {
 public:
  SlotCipher(CardSession& session, CardCipher cipher, FileId slot, CipherDirection direction)
      : session_(session),
        cipher_(cipher),
        slot_(slot & 0xFF),
        encrypt_(direction == CipherDirection::kEncrypt) {}

  [[nodiscard]] CK_RV Ecb(ByteView in, MutableByteView out) { return Process({}, in, out); }
  [[nodiscard]] CK_RV Cbc(MutableByteView iv, ByteView in, MutableByteView out);

 private:
  // Without an IV these are ECB.
  CK_RV Process(MutableByteView iv, ByteView in, MutableByteView out);
  CK_RV ProcessChunk(MutableByteView iv, ByteView in, MutableByteView out);
  CK_RV SymmetricOnCard(bool chained, ByteView in, SecureBytes& out);

  CardSession& session_;
  const CardCipher cipher_;
  const uint8_t slot_;
  const bool encrypt_;
};

}  // namespace zorv::tokmod
