/*
 * Runs the block modes on a key held in memory. SoftCipher joins a mode, which buffers, chains and
 * pads, to an engine, which holds the key schedule. Init reaches SetKey, which checks the key's
 * length, takes the mechanism's parameter and builds the schedule; ProcessBlocks then hands whole
 * blocks to the engine.
 */
#pragma once

#include "tokmod/mechanisms/cipher/block_mode.h"
#include "tokmod/mechanisms/cipher/soft_engines.h"
#include "tokmod/mechanisms/key_attributes.h"
#include "tokmod/mechanisms/mechanism_parameter.h"

namespace zorv::tokmod {

// A cipher in software. The key's length decides whether it fits; its type is not looked at.
template <typename Engine, typename Mode, AlgOperation Operation>
class SoftCipher final : public Mode {
 public:
  SoftCipher() : Mode(Operation) {}

  // RC4's block size of 1 makes every length a whole number of blocks, so Update leaves nothing in
  // the buffer.
  size_t GetBlockSize() const override { return Engine::kBlockSize; }

 private:
  CK_RV SetKey(const CK_MECHANISM& mechanism, const IObj& key) override {
    SecureBytes value;
    RETURN_IF_FAILED(GetAttributeBytes(key, CKA_VALUE, value));
    if (!Engine::kKeyLengths.Contains(value.size())) return CKR_KEY_SIZE_RANGE;
    // Comes before the engine's SetKey, because RC2 builds its schedule from the effective bits
    // that are set here.
    RETURN_IF_FAILED(TakeParameter(ParameterBytes(mechanism)));
    engine_.SetKey(value, this->Encrypts());
    return CKR_OK;
  }

  // The IV, which RC2's parameters precede with the effective key bits.
  CK_RV TakeParameter(std::optional<ByteView> parameter) {
    if constexpr (std::is_same_v<Engine, RC2Soft>) {
      ByteReader in(parameter.value_or(ByteView()));
      CK_ULONG bits = 0;
      // A missing parameter reads as empty and is refused for want of the bits. In chained modes
      // exactly one IV must follow them: with an 8-byte CK_ULONG that makes 16 bytes in all. ECB
      // ignores whatever follows the bits.
      if (!in.Record(bits) || (Mode::kChained && in.Remaining() != Engine::kBlockSize)) {
        return CKR_MECHANISM_PARAM_INVALID;
      }
      engine_.SetEffectiveBits(bits);
      // Still a view of the mechanism's memory, which SetIv copies from before Init returns.
      parameter = in.Rest();
    }
    if constexpr (Mode::kChained) return this->SetIv(parameter);
    return CKR_OK;
  }

  CK_RV ProcessBlocks(ByteView in, MutableByteView out) override {
    // Decided at compile time, so an engine without Cbc, such as RC4Soft, can be used with ECB.
    if constexpr (Mode::kChained) {
      // The engine updates the chaining value in place, ready for the next run.
      engine_.Cbc(this->ChainingValue(), in, out, this->Encrypts());
    } else {
      engine_.Ecb(in, out, this->Encrypts());
    }
    return CKR_OK;
  }

  Engine engine_;
};

using DESECBSoftEnc = SoftCipher<DESSoft, ECB, ALG_OP_ENCRYPT>;
using DESECBSoftDec = SoftCipher<DESSoft, ECB, ALG_OP_DECRYPT>;
using DESCBCSoftEnc = SoftCipher<DESSoft, CBC, ALG_OP_ENCRYPT>;
using DESCBCSoftDec = SoftCipher<DESSoft, CBC, ALG_OP_DECRYPT>;
using DESCBCPADSoftEnc = SoftCipher<DESSoft, CBCPAD, ALG_OP_ENCRYPT>;
using DESCBCPADSoftDec = SoftCipher<DESSoft, CBCPAD, ALG_OP_DECRYPT>;

using DES3ECBSoftEnc = SoftCipher<DES3Soft, ECB, ALG_OP_ENCRYPT>;
using DES3ECBSoftDec = SoftCipher<DES3Soft, ECB, ALG_OP_DECRYPT>;
using DES3CBCSoftEnc = SoftCipher<DES3Soft, CBC, ALG_OP_ENCRYPT>;
using DES3CBCSoftDec = SoftCipher<DES3Soft, CBC, ALG_OP_DECRYPT>;
using DES3CBCPADSoftEnc = SoftCipher<DES3Soft, CBCPAD, ALG_OP_ENCRYPT>;
using DES3CBCPADSoftDec = SoftCipher<DES3Soft, CBCPAD, ALG_OP_DECRYPT>;

using AESECBSoftEnc = SoftCipher<AESSoft, ECB, ALG_OP_ENCRYPT>;
using AESECBSoftDec = SoftCipher<AESSoft, ECB, ALG_OP_DECRYPT>;
using AESCBCSoftEnc = SoftCipher<AESSoft, CBC, ALG_OP_ENCRYPT>;
using AESCBCSoftDec = SoftCipher<AESSoft, CBC, ALG_OP_DECRYPT>;
using AESCBCPADSoftEnc = SoftCipher<AESSoft, CBCPAD, ALG_OP_ENCRYPT>;
using AESCBCPADSoftDec = SoftCipher<AESSoft, CBCPAD, ALG_OP_DECRYPT>;

using RC2ECBSoftEnc = SoftCipher<RC2Soft, ECB, ALG_OP_ENCRYPT>;
using RC2ECBSoftDec = SoftCipher<RC2Soft, ECB, ALG_OP_DECRYPT>;
using RC2CBCSoftEnc = SoftCipher<RC2Soft, CBC, ALG_OP_ENCRYPT>;
using RC2CBCSoftDec = SoftCipher<RC2Soft, CBC, ALG_OP_DECRYPT>;
using RC2CBCPADSoftEnc = SoftCipher<RC2Soft, CBCPAD, ALG_OP_ENCRYPT>;
using RC2CBCPADSoftDec = SoftCipher<RC2Soft, CBCPAD, ALG_OP_DECRYPT>;

using RC4SoftEnc = SoftCipher<RC4Soft, ECB, ALG_OP_ENCRYPT>;
using RC4SoftDec = SoftCipher<RC4Soft, ECB, ALG_OP_DECRYPT>;

}  // namespace zorv::tokmod
