/*
 * Runs the block modes on a key that stays in a slot of the card. An engine struct names the
 * token's methods and checks the key, the mode class does the buffering, chaining and padding, and
 * CardCipher joins the two at compile time. Init reaches SetKey, which must find the slot before
 * ProcessBlocks can send it data.
 */
#pragma once

#include "tokmod/mechanisms/cipher/block_mode.h"
#include "tokmod/mechanisms/mechanism_parameter.h"
#include "tokmod/mechanisms/on_card.h"

namespace zorv::tokmod {

// Serves DES and triple DES alike: the key in the card's slot decides.
struct DESHard {
  static constexpr size_t kBlockSize = 8;
  // ECB has one token method that takes the direction as an argument, while CBC has one for each
  // direction.
  static constexpr auto kEcb = &IToken::DesEcb;
  static constexpr auto kCbcEncrypt = &IToken::DesCbcEncrypt;
  static constexpr auto kCbcDecrypt = &IToken::DesCbcDecrypt;

  [[nodiscard]] static CK_RV CheckKey(const IObj& key);
};

struct AESHard {
  static constexpr size_t kBlockSize = 16;
  static constexpr auto kEcb = &IToken::AesEcb;
  static constexpr auto kCbcEncrypt = &IToken::AesCbcEncrypt;
  static constexpr auto kCbcDecrypt = &IToken::AesCbcDecrypt;

  [[nodiscard]] static CK_RV CheckKey(const IObj& key);
};

// A cipher whose key is in one of the card's slots.
template <typename Engine, typename Mode, AlgOperation Operation>
class CardCipher final : public Mode {
 public:
  // The operation given to the mode is what Encrypts() later reads, so the direction is fixed for
  // the object's life. The token is held by reference and must outlive the cipher.
  explicit CardCipher(IToken& token) : Mode(Operation), token_(token) {}

  size_t GetBlockSize() const override { return Engine::kBlockSize; }

 private:
  CK_RV SetKey(const CK_MECHANISM& mechanism, const IObj& key) override {
    RETURN_IF_FAILED(Engine::CheckKey(key));
    RETURN_IF_FAILED(GetKeyFileId(key, slot_));
    // Chained modes need an IV from the mechanism. ECB does not look at the parameter at all.
    if constexpr (Mode::kChained) return this->SetIv(ParameterBytes(mechanism));
    return CKR_OK;
  }

  CK_RV ProcessBlocks(ByteView in, MutableByteView out) override {
    if constexpr (Mode::kChained) {
      // A copy, so that a run which fails half-way does not move the chain.
      Bytes iv = ToBytes(this->ChainingValue());
      const auto cbc = this->Encrypts() ? Engine::kCbcEncrypt : Engine::kCbcDecrypt;
      RETURN_IF_FAILED(CardResult((token_.*cbc)(slot_, iv, in, out)));
      // Stores the chaining value for the next run, so two Updates of 16 bytes chain like one of
      // 32. SetIv zeroes its array before it copies, which is another reason why `iv` must not be
      // a view of it.
      return this->SetIv(iv);
    } else {
      using enum CipherDirection;
      const CipherDirection direction = this->Encrypts() ? kEncrypt : kDecrypt;
      return CardResult((token_.*Engine::kEcb)(slot_, in, out, direction));
    }
  }

  IToken& token_;
  FileId slot_ = 0;
};

using DESECBHardEnc = CardCipher<DESHard, ECB, ALG_OP_ENCRYPT>;
using DESECBHardDec = CardCipher<DESHard, ECB, ALG_OP_DECRYPT>;
using DESCBCHardEnc = CardCipher<DESHard, CBC, ALG_OP_ENCRYPT>;
using DESCBCHardDec = CardCipher<DESHard, CBC, ALG_OP_DECRYPT>;
using DESCBCPADHardEnc = CardCipher<DESHard, CBCPAD, ALG_OP_ENCRYPT>;
using DESCBCPADHardDec = CardCipher<DESHard, CBCPAD, ALG_OP_DECRYPT>;

using AESECBHardEnc = CardCipher<AESHard, ECB, ALG_OP_ENCRYPT>;
using AESECBHardDec = CardCipher<AESHard, ECB, ALG_OP_DECRYPT>;
using AESCBCHardEnc = CardCipher<AESHard, CBC, ALG_OP_ENCRYPT>;
using AESCBCHardDec = CardCipher<AESHard, CBC, ALG_OP_DECRYPT>;
using AESCBCPADHardEnc = CardCipher<AESHard, CBCPAD, ALG_OP_ENCRYPT>;
using AESCBCPADHardDec = CardCipher<AESHard, CBCPAD, ALG_OP_DECRYPT>;

}  // namespace zorv::tokmod
