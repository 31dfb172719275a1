#pragma once

#include "tokmod/core/card/auth_manager_mk2.h"
#include "tokmod/core/card/card_mechanisms.h"
#include "tokmod/core/card/card_queries.h"
#include "tokmod/core/card/private_key_operations.h"
#include "tokmod/core/card/slot_cipher.h"
#include "tokmod/core/token/token_formatter.h"
#include "tokmod/core/token/token_information.h"

namespace zorv::tokmod {

// The mechanisms stand above the core, so the library's root says how a token gets its factory.
using AlgFactoryCreator = std::shared_ptr<AlgFactory> (*)(IToken& token);

// Null for a card of another kind.
std::unique_ptr<IToken> CreateTokenMk2(const DevicePtr& device, AlgFactoryCreator createAlgFactory);

// The token of the supported card operating system. It wires the parts together and hands each
// operation to the one that does the work.
class CTokenMk2 final : public IToken {
 public:
  explicit CTokenMk2(AlgFactoryCreator createAlgFactory);
  ~CTokenMk2() override;

  bool Attach(const DevicePtr& device) override;
  const vq_dev_t* GetAttachedDevice() const override { return connection_.Attached(); }
  std::wstring GetReaderName() const override;
  void PushDevice(vq_dev_t& device) override;
  vq_dev_t* PopDevice() override { return connection_.Pop(); }
  IFileCache* GetFileCache() override;
  IFileSystem* GetFileSystem() override;
  IStore* GetStore() override;
  CK_RV GetStorageFailure() const override { return storageFailure_; }
  CK_RV GetFreeMemory(CK_ULONG& bytes) override;
  CK_RV ProprietaryExchange(ByteView data, SecureBytes& answer) override;
  CK_RV DeleteFile(FileId id) override;
  CK_RV AllocKeyFID(CK_OBJECT_CLASS keyClass, CK_KEY_TYPE keyType, FileId& id) override;

  CK_RV Lock() override { return session_.Lock(); }
  void Unlock() override { session_.Unlock(); }
  bool IsLoggedIn() const override { return login_.IsAnyoneLoggedIn(); }
  IAuthManager* GetAuthManager() override { return &auth_; }
  AlgFactory* GetAlgFactory() override { return algFactory_.get(); }

  bool IsApplicationPresent() override { return files_.SelectFile(kApplicationDf) == CKR_OK; }
  CK_RV GenerateRandom(MutableByteView buffer) override { return ReadCardRandom(session_, buffer); }
  CK_RV GetSerialNumber(SerialNumber& serial) override { return session_.GetSerialNumber(serial); }

  CK_RV GetTokenInfo(CK_TOKEN_INFO& info) override { return information_.GetTokenInfo(info); }
  CK_RV SetLabel(std::string_view label) override { return information_.SetLabel(label); }
  CK_RV SetLabelAndFlags(std::string_view label, CK_FLAGS flags) override {
    return information_.SetLabelAndFlags(label, flags);
  }
  CK_RV GetTokenFlags(CK_FLAGS& flags) override { return information_.GetTokenFlags(flags); }
  CK_RV SetTokenFlags(CK_FLAGS flags) override { return information_.SetTokenFlags(flags); }
  CK_RV GetLoginTimeout(CK_ULONG& ms) override { return information_.GetLoginTimeout(ms); }
  CK_RV SetLoginTimeout(CK_ULONG ms) override { return information_.SetLoginTimeout(ms); }
  uint64_t InformationVersion() const override { return information_.Version(); }
  CK_RV InitToken(const E_PRIVATE_INIT_PARAMS& params) override {
    information_.Forget();
    return formatter_.FormatToken(params);
  }
  CK_RV ClearContainerMap() override { return formatter_.ClearContainerMap(); }

  CK_RV SelectFile(FileId id) override { return files_.SelectFile(id); }
  CK_RV GetFileSize(FileId id, size_t& size) override { return files_.GetFileSize(id, size); }
  CK_RV ReadBinary(FileId id, size_t offset, MutableByteView buffer) override {
    return files_.ReadBinary(id, offset, buffer);
  }
  CK_RV UpdateBinary(FileId id, size_t offset, ByteView data) override {
    return files_.UpdateBinary(id, offset, data);
  }
  CK_RV ReplaceBinary(FileId id, size_t offset, ByteView expected, ByteView data,
                      bool& replaced) override {
    return files_.ReplaceBinary(id, offset, expected, data, replaced);
  }
  CK_RV CreateFile(FileId id, size_t size, uint8_t read, uint8_t write, uint8_t erase) override {
    return files_.CreateFile(id, size, read, write, erase);
  }
  CK_RV ListFileIds(std::vector<FileId>& ids) override { return files_.ListFileIds(ids); }

  CK_RV GetMechanismList(CK_MECHANISM_TYPE* types, CK_ULONG* count) override {
    return mechanisms_.GetMechanismList(types, count);
  }
  CK_RV GetMechanismInfo(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO& info) override {
    return mechanisms_.GetMechanismInfo(type, info);
  }
  CK_RV GetMechanismTypes(std::vector<CK_MECHANISM_TYPE>& types) override {
    return mechanisms_.GetMechanismTypes(types);
  }
  bool HasMechanism(CK_MECHANISM_TYPE type) override { return mechanisms_.HasMechanism(type); }
  uint8_t GetRsaKeySizeFlags() const override { return mechanisms_.GetRsaKeySizeFlags(); }

  CK_RV CreateRsaKeyFiles(FileId publicId, FileId privateId, size_t bits) override {
    return keys_.CreateKeyFiles(CardKeys::kRsa, publicId, privateId, bits);
  }
  CK_RV GenerateRsaKeyPair(FileId publicId, FileId privateId, size_t bits) override {
    return keys_.GenerateKeyPair(CardKeys::kRsa, publicId, privateId, bits);
  }
  CK_RV ImportRsaPublicKey(FileId id, ByteView modulus, ByteView exponent) override {
    return keys_.ImportRsaPublicKey(id, modulus, exponent);
  }
  CK_RV ImportRsaPrivateKey(FileId id, ByteView modulus, ByteView privateExponent) override {
    return keys_.ImportRsaPrivateKey(id, modulus, privateExponent);
  }
  CK_RV ReadRsaPublicKey(FileId id, Bytes& modulus, Bytes& exponent) override {
    return keys_.ReadRsaPublicKey(id, modulus, exponent);
  }
  CK_RV CreateEccKeyFiles(FileId publicId, FileId privateId, size_t bits) override {
    return keys_.CreateKeyFiles(CardKeys::kEcc, publicId, privateId, bits);
  }
  CK_RV GenerateEccKeyPair(FileId publicId, FileId privateId, size_t bits) override {
    return keys_.GenerateKeyPair(CardKeys::kEcc, publicId, privateId, bits);
  }
  CK_RV ImportEccPublicKey(FileId id, ByteView point) override {
    return keys_.ImportEccPublicKey(id, point);
  }
  CK_RV ImportEccPrivateKey(FileId id, ByteView value) override {
    return keys_.ImportEccPrivateKey(id, value);
  }
  CK_RV ReadEccPublicKey(FileId id, Bytes& x, Bytes& y) override {
    return keys_.ReadEccPublicKey(id, x, y);
  }
  CK_RV WriteSecretKey(FileId slot, ByteView value) override {
    return keys_.WriteSecretKey(slot, value);
  }

  CK_RV RsaDecipher(FileId id, ByteView block, SecureBytes& out) override {
    return privateKeys_.RsaDecipher(id, block, out);
  }
  CK_RV RsaSign(FileId id, CK_MECHANISM_TYPE mechanism, ByteView data, SecureBytes& out) override {
    return privateKeys_.RsaSign(id, mechanism, data, out);
  }
  CK_RV EccSign(FileId id, CK_MECHANISM_TYPE mechanism, ByteView data, SecureBytes& out) override {
    return privateKeys_.EccSign(id, mechanism, data, out);
  }
  CK_RV EccDecipher(FileId id, ByteView data, SecureBytes& out) override {
    return privateKeys_.EccDecipher(id, data, out);
  }
  CK_RV DigestOnCard(CK_MECHANISM_TYPE mechanism, ByteView data, SecureBytes& out) override {
    return privateKeys_.DigestOnCard(mechanism, data, out);
  }

  CK_RV AesEcb(FileId slot, ByteView in, MutableByteView out, CipherDirection direction) override {
    return SlotCipher(session_, CardCipher::kAes, slot, direction).Ecb(in, out);
  }
  CK_RV AesCbcEncrypt(FileId slot, MutableByteView iv, ByteView in, MutableByteView out) override {
    return SlotCipher(session_, CardCipher::kAes, slot, CipherDirection::kEncrypt).Cbc(iv, in, out);
  }
  CK_RV AesCbcDecrypt(FileId slot, MutableByteView iv, ByteView in, MutableByteView out) override {
    return SlotCipher(session_, CardCipher::kAes, slot, CipherDirection::kDecrypt).Cbc(iv, in, out);
  }
  CK_RV DesEcb(FileId slot, ByteView in, MutableByteView out, CipherDirection direction) override {
    return SlotCipher(session_, CardCipher::kDes, slot, direction).Ecb(in, out);
  }
  CK_RV DesCbcEncrypt(FileId slot, MutableByteView iv, ByteView in, MutableByteView out) override {
    return SlotCipher(session_, CardCipher::kDes, slot, CipherDirection::kEncrypt).Cbc(iv, in, out);
  }
  CK_RV DesCbcDecrypt(FileId slot, MutableByteView iv, ByteView in, MutableByteView out) override {
    return SlotCipher(session_, CardCipher::kDes, slot, CipherDirection::kDecrypt).Cbc(iv, in, out);
  }

 private:
  struct Storage;

  bool OpenStorage();

  const AlgFactoryCreator createAlgFactory_;
  CardConnection connection_;
  LoginState login_;
  CardSession session_{connection_, login_};
  CardFiles files_{session_};
  CardKeys keys_{session_, files_};
  PrivateKeyOperations privateKeys_{session_, keys_};
  CardMechanisms mechanisms_{session_};
  AuthManagerMk2 auth_{*this, session_, login_};
  TokenInformation information_{*this, session_};
  TokenFormatter formatter_{*this, session_, files_, keys_};
  std::unique_ptr<Storage> storage_;
  CK_RV storageFailure_ = CKR_DEVICE_ERROR;
  std::shared_ptr<AlgFactory> algFactory_;
};

}  // namespace zorv::tokmod
