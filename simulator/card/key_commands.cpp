#include "simulator/card/commands.h"

namespace zorv::simulator {
namespace {

enum RsaComponent : uint8_t { kPublicExponent = 1, kModulus = 2, kPrivateExponent = 3 };
enum EcComponent : uint8_t { kPrivateValue = 1, kPoint = 2 };

enum Environment : uint16_t { kSigning = 0x41B6, kDeciphering = 0x41B8, kEnciphering = 0x81B8 };
enum EnvironmentTag : uint8_t { kAlgorithm = 0x80, kKeyFile = 0x81, kKeySlot = 0x83 };

enum Algorithm : uint8_t {
  kDesEcb = 1,
  kDesCbc = 2,
  kAesEcb = 3,
  kAesCbc = 4,
  kRsaSha1 = 0x81,
  kRsaSha256 = 0x82,
  kRsaRaw = 0x84,
  kEcdsaSha1 = 0x91,
  kEcdsaSha256 = 0x92,
};

enum Operation : uint16_t {
  kHash = 0x9080,
  kFinishHash = 0x90A0,
  kSign = 0x9E9A,
  kDecipher = 0x8086,
  kEncipher = 0x8680,
};

File& OpenKeyFile(Chip& chip, uint16_t id, FileType type, Right right) {
  File& file = chip.Open(id, right);
  Require(file.type == type, Status::WrongFileType);
  return file;
}

const Bytes& Component(const File& file, uint8_t number) {
  Require(file.items.contains(number), Status::KeyNotUsable);
  return file.items.at(number);
}

// The last MANAGE SECURITY ENVIRONMENT, which must be of the given kind.
class SecurityEnvironment {
 public:
  SecurityEnvironment(Chip& chip, Environment kind) : chip_(chip) {
    const std::optional<Command>& command = chip.session.sequence.securityEnvironment;
    Require(command && command->P1P2() == kind, Status::ConditionsNotMet);
    fields_ = ParseTlvs(command->data);
  }

  uint8_t Algorithm() const { return RequireTag(fields_, kAlgorithm).at(0); }
  bool IsEcdsa() const { return Algorithm() == kEcdsaSha1 || Algorithm() == kEcdsaSha256; }

  Hash SigningHash() const {
    if (Algorithm() == kRsaSha1 || Algorithm() == kEcdsaSha1) return Hash::Sha1;
    Require(Algorithm() == kRsaSha256 || Algorithm() == kEcdsaSha256, Status::NotSupported);
    return Hash::Sha256;
  }

  RsaKey Rsa() const {
    const File& file = PrivateKeyFile(FileType::RsaPrivate);
    return {Component(file, kModulus), {}, Component(file, kPrivateExponent)};
  }

  Bytes Ec() const { return Component(PrivateKeyFile(FileType::EcPrivate), kPrivateValue); }

  Bytes Secret() const {
    return Slice(chip_.OpenKey(KeyType::Secret, RequireTag(fields_, kKeySlot).at(0), kKeyUse),
                 kKeyValue);
  }

 private:
  const File& PrivateKeyFile(FileType type) const {
    return OpenKeyFile(chip_, Number(RequireTag(fields_, kKeyFile), 0, 2), type, kUse);
  }

  Chip& chip_;
  std::vector<Tlv> fields_;
};

Bytes FinishHash(Hash hash, const Bytes& data) {
  constexpr uint8_t kTail = 0x80, kBlocks = 0x81, kState = 0x90;
  const std::vector<Tlv> fields = ParseTlvs(data);
  const Bytes &state = RequireTag(fields, kState), &tail = RequireTag(fields, kTail);
  Require(state.size() == HashSize(hash) && tail.size() <= 64, Status::WrongLength);
  return Digest(hash, tail, state, Number(RequireTag(fields, kBlocks), 0, 4));
}

Bytes HashMessage(Chip& chip, const Command& command) {
  const SecurityEnvironment environment(chip, kSigning);
  // Hashing is part of signing, so it needs a usable key too.
  environment.IsEcdsa() ? void(environment.Ec()) : void(environment.Rsa());
  const Hash hash = environment.SigningHash();
  return chip.session.sequence.hash =
             command.P1P2() == kHash ? Digest(hash, command.data) : FinishHash(hash, command.data);
}

Bytes Sign(Chip& chip, const Command& command) {
  const SecurityEnvironment environment(chip, kSigning);
  const Bytes kept = std::exchange(chip.session.sequence.hash, {});
  const Bytes& digest = command.data.empty() ? kept : command.data;
  Require(!digest.empty(), Status::ConditionsNotMet);
  Require(digest.size() == HashSize(environment.SigningHash()), Status::WrongLength);
  return environment.IsEcdsa()
             ? EcdsaSign(environment.Ec(), digest)
             : RsaSignDigest(environment.Rsa(), environment.SigningHash(), digest);
}

Bytes Crypt(Chip& chip, Direction direction, const Bytes& data) {
  const bool encrypt = direction == Direction::Encrypt;
  const SecurityEnvironment environment(chip, encrypt ? kEnciphering : kDeciphering);
  switch (environment.Algorithm()) {
    case kDesEcb:
      return Ecb(Cipher::Des, direction, environment.Secret(), data);
    case kDesCbc:
      return Cbc(Cipher::Des, direction, environment.Secret(), data);
    case kAesEcb:
      return Ecb(Cipher::Aes, direction, environment.Secret(), data);
    case kAesCbc:
      return Cbc(Cipher::Aes, direction, environment.Secret(), data);
    default:
      Require(!encrypt && environment.Algorithm() == kRsaRaw, Status::NotSupported);
      return RsaPrivateOperation(environment.Rsa(), data);
  }
}

}  // namespace

Bytes GenerateKeyPair(Chip& chip, const Command& command) {
  Require(command.data.size() == 7, Status::WrongLength);
  const bool rsa = command.data[0] == 1;
  Require(rsa || command.data[0] == 2, Status::BadData);
  const uint16_t bits = Number(command.data, 1, 2);
  File& privateFile = OpenKeyFile(chip, Number(command.data, 3, 2),
                                  rsa ? FileType::RsaPrivate : FileType::EcPrivate, kWrite);
  File& publicFile = OpenKeyFile(chip, Number(command.data, 5, 2),
                                 rsa ? FileType::RsaPublic : FileType::EcPublic, kWrite);
  Require(privateFile.size == bits && publicFile.size == bits, Status::BadData);
  if (rsa) {
    const RsaKey key = GenerateRsaKey(bits);
    privateFile.items = {{kModulus, key.modulus}, {kPrivateExponent, key.privateExponent}};
    publicFile.items = {{kModulus, key.modulus}, {kPublicExponent, key.publicExponent}};
  } else {
    const P256Key key = GenerateP256Key();
    privateFile.items = {{kPrivateValue, key.privateValue}};
    publicFile.items = {{kPoint, key.point}};
  }
  return {};
}

Bytes ImportRsaComponent(Chip& chip, const Command& command) {
  File& file = chip.Open(Number(command.data, 0, 2), kWrite);
  const Bytes value = Slice(command.data, 2);
  Require(command.p1 >= kPublicExponent && command.p1 <= kPrivateExponent, Status::BadParameters);
  Require(file.type == FileType::RsaPrivate ||
              (file.type == FileType::RsaPublic && command.p1 != kPrivateExponent),
          Status::WrongFileType);
  Require(command.p1 == kPublicExponent ? value.size() == 1 || value.size() == 3
                                        : 8 * value.size() == file.size,
          Status::WrongLength);
  file.items[command.p1] = value;
  return {};
}

Bytes ImportEcComponent(Chip& chip, const Command& command) {
  const bool isPoint = command.p1 == kPoint;
  Require(isPoint || command.p1 == kPrivateValue, Status::BadParameters);
  File& file = OpenKeyFile(chip, Number(command.data, 0, 2),
                           isPoint ? FileType::EcPublic : FileType::EcPrivate, kWrite);
  const Bytes value = Slice(command.data, 2);
  Require(isPoint ? IsP256Point(value) : !value.empty() && value.size() <= kP256Size,
          Status::BadData);
  file.items[command.p1] = value;
  return {};
}

Bytes ReadPublicKey(Chip& chip, const Command& command) {
  const File& file = chip.Open(Number(command.data, 0, 2), kRead);
  if (file.type == FileType::EcPublic) {
    const Bytes& point = Component(file, kPoint);
    return EncodeTlv(0x58, Slice(point, 0, kP256Size)) + EncodeTlv(0x59, Slice(point, kP256Size));
  }
  Require(file.type == FileType::RsaPublic, Status::WrongFileType);
  // The modulus has a two-byte length whatever its size.
  const Bytes& modulus = Component(file, kModulus);
  return EncodeTlv(0x65, Component(file, kPublicExponent)) + Bytes{0x6E, 0x82} +
         Encode(modulus.size(), 2) + modulus;
}

Bytes ManageSecurityEnvironment(Chip& chip, const Command& command) {
  const uint16_t kind = command.P1P2();
  Require(kind == kSigning || kind == kDeciphering || kind == kEnciphering, Status::BadParameters);
  RequireTag(ParseTlvs(command.data), kAlgorithm);
  chip.session.sequence.securityEnvironment = command;
  chip.session.sequence.hash.clear();
  return {};
}

Bytes PerformSecurityOperation(Chip& chip, const Command& command) {
  switch (command.P1P2()) {
    case kHash:
    case kFinishHash:
      return HashMessage(chip, command);
    case kSign:
      return Sign(chip, command);
    case kDecipher:
      return Crypt(chip, Direction::Decrypt, command.data);
    case kEncipher:
      return Crypt(chip, Direction::Encrypt, command.data);
    default:
      throw Status::BadParameters;
  }
}

}  // namespace zorv::simulator
