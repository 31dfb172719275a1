#pragma once

#include <array>
#include <optional>

#include "tokmod/mechanisms/alg_multi_part.h"
#include "tokmod/mechanisms/cipher/blocker.h"

namespace zorv::tokmod {

// What all secret-key ciphers share: they take input of any length in pieces and work on runs of
// whole blocks. The cipher itself comes from a derived class. A run that fails leaves zeros.
class BlockMode : public AlgMultiPart {
 protected:
  using AlgMultiPart::AlgMultiPart;

  bool Encrypts() const { return GetOperation() == ALG_OP_ENCRYPT; }

  virtual CK_RV SetKey(const CK_MECHANISM& mechanism, const IObj& key) = 0;
  // Both are the same whole number of blocks, and are the same memory or apart.
  virtual CK_RV ProcessBlocks(ByteView in, MutableByteView out) = 0;
  // How many bytes Update keeps for Final at least.
  virtual size_t HoldBack() const { return 0; }

  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) override;
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;
  CK_RV OnUpdate(ByteView in, OutputBuffer out) override;
  CK_RV OnFinal(OutputBuffer out) override;

  CK_RV Transform(ByteView in, MutableByteView out);

  Blocker buffer_;
};

// Each block on its own.
class ECB : public BlockMode {
 public:
  static constexpr bool kChained = false;

 protected:
  using BlockMode::BlockMode;
};

class CBC : public BlockMode {
 public:
  static constexpr bool kChained = true;

 protected:
  using BlockMode::BlockMode;

  // The first block of `iv` counts, and a shorter one is filled with zeros.
  CK_RV SetIv(std::optional<ByteView> iv);
  // The cipher leaves the last ciphertext block here, so that runs chain.
  MutableByteView ChainingValue() { return MutableByteView(iv_).first(GetBlockSize()); }

 private:
  std::array<uint8_t, 16> iv_{};
};

// CBC with PKCS#5 padding.
class CBCPAD : public CBC {
 protected:
  using CBC::CBC;

 private:
  size_t HoldBack() const override { return GetBlockSize(); }
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;
  CK_RV OnFinal(OutputBuffer out) override;

  CK_RV PadAndEncrypt(ByteView in, OutputBuffer out);
  CK_RV DecryptAndUnpad(const Blocker& buffered, ByteView in, OutputBuffer out);
};

}  // namespace zorv::tokmod
