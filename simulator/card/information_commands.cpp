#include <p11-kit/pkcs11.h>

#include "simulator/card/commands.h"

namespace zorv::simulator {
namespace {

enum Tag : uint16_t {
  kSerial = 0x0181,
  kMemory = 0x0182,
  kVersion = 0x0183,
  kIoSize = 0x0184,
  kMechanisms = 0x0185,
  kSecureMessaging = 0x0186,
  kCardIdentification = 0x7F68,
};

// For RSA and EC, the maximum's low byte has one bit for each key size.
constexpr uint16_t kRsaSizes = 0x080F, kEcSizes = 0x0102;
constexpr uint32_t kCiphers = CKF_ENCRYPT | CKF_DECRYPT, kSigns = CKF_SIGN | CKF_VERIFY;

constexpr struct {
  uint32_t type;
  uint16_t minimum, maximum;
  uint32_t flags;
} kMechanismRows[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, 512, kRsaSizes, CKF_GENERATE_KEY_PAIR},
    {CKM_RSA_PKCS, 512, kRsaSizes, kCiphers | kSigns},
    {CKM_RSA_X_509, 512, kRsaSizes, kCiphers | kSigns},
    {CKM_SHA1_RSA_PKCS, 512, kRsaSizes, kSigns},
    {CKM_SHA256_RSA_PKCS, 512, kRsaSizes, kSigns},
    {CKM_SHA_1, 0, 0, CKF_DIGEST},
    {CKM_SHA256, 0, 0, CKF_DIGEST},
    {CKM_DES_ECB, 64, 64, kCiphers},
    {CKM_DES_CBC, 64, 64, kCiphers},
    {CKM_DES3_ECB, 128, 192, kCiphers},
    {CKM_DES3_CBC, 128, 192, kCiphers},
    {CKM_AES_ECB, 128, 256, kCiphers},
    {CKM_AES_CBC, 128, 256, kCiphers},
    {CKM_EC_KEY_PAIR_GEN, 256, kEcSizes, CKF_GENERATE_KEY_PAIR},
    {CKM_ECDSA, 256, kEcSizes, kSigns},
    {CKM_ECDSA_SHA1, 256, kEcSizes, kSigns},
};

Bytes MechanismList(const Profile& profile) {
  Bytes entries;
  uint16_t count = 0;
  for (const auto& [type, minimum, maximum, flags] : kMechanismRows) {
    if (profile.mechanisms && !profile.mechanisms->contains(type)) continue;
    entries = entries + Encode(type, 4) + Encode(minimum, 2) + Encode(maximum, 2) +
              Encode(flags | CKF_HW, 4);
    ++count;
  }
  return Encode(count, 2) + entries;
}

Bytes SecureMessagingOffer(const Profile& profile) {
  const Bytes algorithm = EncodeTlv(0x80, {uint8_t(profile.channel == Channel::Aes ? 1 : 2)});
  const uint8_t switchTag = profile.channel == Channel::Refused ? 0x85 : 0x84;
  return algorithm + EncodeTlv(0x81, Bytes(9)) +
         EncodeTlv(switchTag, {profile.HasSecureMessaging()});
}

Bytes Kilobytes(size_t bytes) { return Encode(std::min<size_t>(bytes / 1024, 0xFF), 1); }

}  // namespace

Bytes GetData(Chip& chip, const Command& command) {
  switch (command.P1P2()) {
    case kSerial:
      return Bytes(4) + chip.memory.serial;
    case kMemory:
      return Bytes(3) + Kilobytes(chip.memory.capacity) + Kilobytes(chip.memory.Free());
    case kVersion:
      return Bytes(12) + Bytes{0x21, 0x00};
    case kIoSize:
      return {chip.profile.ioSizeKb};
    case kMechanisms:
      return MechanismList(chip.profile);
    case kSecureMessaging:
      return SecureMessagingOffer(chip.profile);
    default:
      throw Status::ReferenceNotFound;
  }
}

// Only Windows would read the identification back, so it is checked and not kept.
Bytes PutData(Chip&, const Command& command) {
  constexpr uint8_t kSequence = 0x30;
  Require(command.P1P2() == kCardIdentification, Status::ReferenceNotFound);
  RequireTag(ParseTlvs(RequireTag(ParseTlvs(command.data), kSequence)), kSequence);
  return {};
}

}  // namespace zorv::simulator
