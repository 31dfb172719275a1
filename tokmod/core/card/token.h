#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/secure_memory.h"
#include "tokmod/core/base/result.h"
#include "tokmod/core/base/vendor.h"
#include "tokmod/core/card/auth_manager.h"
#include "tokmod/core/pcsc/device.h"

namespace zorv::tokmod {

class AlgFactory;
class IFileCache;
class IFileSystem;
class IStore;

using SerialNumber = std::array<uint8_t, 8>;

enum class CipherDirection { kDecrypt, kEncrypt };

// Ours, in a bit that PKCS#11 gives no meaning among a token's flags: set in the token's record
// while C_InitToken re-issues it, so that a token cut off then reports no CKF_TOKEN_INITIALIZED.
inline constexpr CK_FLAGS kReissueUnderway = 0x80000000;

// One card in one reader, and the only way to reach it. One thread uses it at a time, under the
// slot lock. Each card operation locks the token for itself and starts afresh when the card was
// reset or served another process; a command that could not be sent gives CKR_ARGUMENTS_BAD.
class IToken {
 public:
  virtual ~IToken() = default;

  // False when the card is not of this token's kind. Sends no command.
  [[nodiscard]] virtual bool Attach(const DevicePtr& device) = 0;
  // These two never change after Attach and need no lock.
  virtual const vq_dev_t* GetAttachedDevice() const = 0;
  virtual std::wstring GetReaderName() const = 0;

  // Lends the token another connection to its card. Hold the slot lock from push to pop.
  virtual void PushDevice(vq_dev_t& device) = 0;
  // Null when nothing is lent.
  virtual vq_dev_t* PopDevice() = 0;

  // Keeps other processes from the card. Calls nest; after a failure nothing is held.
  [[nodiscard]] virtual CK_RV Lock() = 0;
  virtual void Unlock() = 0;

  // Whether this process has anyone logged in. Needs no lock.
  virtual bool IsLoggedIn() const = 0;

  // The token's helpers, which live as long as it does. The first three are null while the card's
  // serial number cannot be read.
  virtual IFileCache* GetFileCache() = 0;
  virtual IFileSystem* GetFileSystem() = 0;
  virtual IStore* GetStore() = 0;
  // Why those three are null: CKR_TOKEN_NOT_RECOGNIZED when the card answered that it has no serial
  // number, so that it holds no store of ours; CKR_DEVICE_ERROR when it could not be read.
  virtual CK_RV GetStorageFailure() const = 0;
  virtual IAuthManager* GetAuthManager() = 0;
  virtual AlgFactory* GetAlgFactory() = 0;

  // The card itself.
  virtual bool IsApplicationPresent() = 0;
  [[nodiscard]] virtual CK_RV GenerateRandom(MutableByteView buffer) = 0;
  [[nodiscard]] virtual CK_RV GetSerialNumber(SerialNumber& serial) = 0;
  [[nodiscard]] virtual CK_RV GetFreeMemory(CK_ULONG& bytes) = 0;
  [[nodiscard]] virtual CK_RV ProprietaryExchange(ByteView data, SecureBytes& answer) = 0;

  // What the token keeps about itself. Flags and time-out are 0 on a card without that record.
  // Its flags may hold kReissueUnderway, which GetTokenInfo never reports.
  [[nodiscard]] virtual CK_RV GetTokenInfo(CK_TOKEN_INFO& info) = 0;
  [[nodiscard]] virtual CK_RV SetLabel(std::string_view label) = 0;
  // Both in one write, which the card carries out wholly or not at all.
  [[nodiscard]] virtual CK_RV SetLabelAndFlags(std::string_view label, CK_FLAGS flags) = 0;
  [[nodiscard]] virtual CK_RV GetTokenFlags(CK_FLAGS& flags) = 0;
  [[nodiscard]] virtual CK_RV SetTokenFlags(CK_FLAGS flags) = 0;
  [[nodiscard]] virtual CK_RV GetLoginTimeout(CK_ULONG& milliseconds) = 0;
  [[nodiscard]] virtual CK_RV SetLoginTimeout(CK_ULONG milliseconds) = 0;
  // Changes at every write of that record through this object, formats included, whether or not
  // the card took it. Other processes write the card only while none of this one holds it.
  virtual uint64_t InformationVersion() const = 0;

  // Erases the card, builds its layout and logs everyone out.
  [[nodiscard]] virtual CK_RV InitToken(const E_PRIVATE_INIT_PARAMS& params) = 0;
  // Zeroes the minidriver's container map on the card, past the file cache.
  [[nodiscard]] virtual CK_RV ClearContainerMap() = 0;

  // Card files. CreateFile fails with kFileExists for an id that is taken. DeleteFile also succeeds
  // for a missing file, and for a secret-key slot, which it overwrites if it can.
  [[nodiscard]] virtual CK_RV SelectFile(FileId id) = 0;
  [[nodiscard]] virtual CK_RV GetFileSize(FileId id, size_t& size) = 0;
  [[nodiscard]] virtual CK_RV ReadBinary(FileId id, size_t offset, MutableByteView buffer) = 0;
  [[nodiscard]] virtual CK_RV UpdateBinary(FileId id, size_t offset, ByteView data) = 0;
  // Writes `data` over bytes of the same length only where the card holds `expected` there, under
  // one selection of the file; `replaced` says whether it did.
  [[nodiscard]] virtual CK_RV ReplaceBinary(FileId id, size_t offset, ByteView expected,
                                            ByteView data, bool& replaced) = 0;
  [[nodiscard]] virtual CK_RV CreateFile(FileId id, size_t size, uint8_t readAccess,
                                         uint8_t writeAccess, uint8_t deleteAccess) = 0;
  [[nodiscard]] virtual CK_RV DeleteFile(FileId id) = 0;
  [[nodiscard]] virtual CK_RV ListFileIds(std::vector<FileId>& ids) = 0;

  // Mechanisms. The list is all that the slot offers, with kBufferTooSmall for a short array;
  // GetMechanismTypes and HasMechanism tell what the card itself lists.
  [[nodiscard]] virtual CK_RV GetMechanismList(CK_MECHANISM_TYPE* types, CK_ULONG* count) = 0;
  [[nodiscard]] virtual CK_RV GetMechanismInfo(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO& info) = 0;
  [[nodiscard]] virtual CK_RV GetMechanismTypes(std::vector<CK_MECHANISM_TYPE>& types) = 0;
  virtual bool HasMechanism(CK_MECHANISM_TYPE type) = 0;
  virtual uint8_t GetRsaKeySizeFlags() const = 0;

  // Key files and key slots. An id of 0 stands for no file. Numbers are big-endian.
  [[nodiscard]] virtual CK_RV AllocKeyFID(CK_OBJECT_CLASS keyClass, CK_KEY_TYPE keyType,
                                          FileId& id) = 0;
  [[nodiscard]] virtual CK_RV CreateRsaKeyFiles(FileId publicId, FileId privateId, size_t bits) = 0;
  [[nodiscard]] virtual CK_RV GenerateRsaKeyPair(FileId publicId, FileId privateId,
                                                 size_t bits) = 0;
  [[nodiscard]] virtual CK_RV ImportRsaPublicKey(FileId id, ByteView modulus,
                                                 ByteView exponent) = 0;
  [[nodiscard]] virtual CK_RV ImportRsaPrivateKey(FileId id, ByteView modulus,
                                                  ByteView privateExponent) = 0;
  [[nodiscard]] virtual CK_RV ReadRsaPublicKey(FileId id, Bytes& modulus, Bytes& exponent) = 0;
  [[nodiscard]] virtual CK_RV CreateEccKeyFiles(FileId publicId, FileId privateId, size_t bits) = 0;
  [[nodiscard]] virtual CK_RV GenerateEccKeyPair(FileId publicId, FileId privateId,
                                                 size_t bits) = 0;
  [[nodiscard]] virtual CK_RV ImportEccPublicKey(FileId id, ByteView point) = 0;
  [[nodiscard]] virtual CK_RV ImportEccPrivateKey(FileId id, ByteView value) = 0;
  [[nodiscard]] virtual CK_RV ReadEccPublicKey(FileId id, Bytes& x, Bytes& y) = 0;
  [[nodiscard]] virtual CK_RV WriteSecretKey(FileId slot, ByteView value) = 0;

  // Private-key operations and digests. The caller checks that a signature fits its key.
  [[nodiscard]] virtual CK_RV RsaDecipher(FileId id, ByteView block, SecureBytes& result) = 0;
  [[nodiscard]] virtual CK_RV RsaSign(FileId id, CK_MECHANISM_TYPE mechanism, ByteView message,
                                      SecureBytes& signature) = 0;
  [[nodiscard]] virtual CK_RV EccSign(FileId id, CK_MECHANISM_TYPE mechanism, ByteView data,
                                      SecureBytes& signature) = 0;
  [[nodiscard]] virtual CK_RV EccDecipher(FileId id, ByteView data, SecureBytes& result) = 0;
  [[nodiscard]] virtual CK_RV DigestOnCard(CK_MECHANISM_TYPE mechanism, ByteView data,
                                           SecureBytes& digest) = 0;

  // Whole blocks under a slot's key. `out` is as long as `in` and may be the same memory. `iv` is
  // one block, and ends up as the last block of ciphertext.
  [[nodiscard]] virtual CK_RV AesEcb(FileId slot, ByteView in, MutableByteView out,
                                     CipherDirection direction) = 0;
  [[nodiscard]] virtual CK_RV AesCbcEncrypt(FileId slot, MutableByteView iv, ByteView in,
                                            MutableByteView out) = 0;
  [[nodiscard]] virtual CK_RV AesCbcDecrypt(FileId slot, MutableByteView iv, ByteView in,
                                            MutableByteView out) = 0;
  [[nodiscard]] virtual CK_RV DesEcb(FileId slot, ByteView in, MutableByteView out,
                                     CipherDirection direction) = 0;
  [[nodiscard]] virtual CK_RV DesCbcEncrypt(FileId slot, MutableByteView iv, ByteView in,
                                            MutableByteView out) = 0;
  [[nodiscard]] virtual CK_RV DesCbcDecrypt(FileId slot, MutableByteView iv, ByteView in,
                                            MutableByteView out) = 0;
};

// Holds IToken::Lock for a scope, if Result() is CKR_OK.
class TokenLock {
 public:
  explicit TokenLock(IToken& token) : token_(token), result_(token.Lock()) {}
  TokenLock(const TokenLock&) = delete;
  ~TokenLock() {
    if (result_ == CKR_OK) token_.Unlock();
  }

  [[nodiscard]] CK_RV Result() const { return result_; }

 private:
  IToken& token_;
  const CK_RV result_;
};

}  // namespace zorv::tokmod
