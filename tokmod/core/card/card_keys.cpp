#include "tokmod/core/card/card_keys.h"

#include "base/byte_reader.h"
#include "settings.h"
#include "tokmod/core/card/card_access.h"
#include "tokmod/core/card/card_layout.h"

namespace zorv::tokmod {
namespace {

enum KeyFileKind : uint8_t { kRsaPrivate = 0x11, kRsaPublic, kEccPrivate, kEccPublic };
enum RsaComponent : uint8_t { kPublicExponent = 1, kModulus, kPrivateExponent };
enum EccComponent : uint8_t { kPrivateValue = 1, kPublicPoint };

constexpr size_t kMaxBits = 0xFFFF;
constexpr uint16_t kEccFileBits = 256;  // Whatever the curve.

FileControl KeyFile(KeyFileKind kind, FileId id, uint16_t bits) {
  return FileControl().Descriptor(kind).Id(id).Proprietary(bits);
}

bool IsModulus(ByteView modulus) { return 64 <= modulus.size() && modulus.size() <= 256; }

// A tag, which is not checked, a length and a value that is not empty.
bool ReadElement(ByteReader& in, bool longForm, Bytes& value) {
  uint8_t first;
  if (!in.Skip(1) || !in.U8(first)) return false;
  uint16_t length = first;
  if (longForm && (first != 0x82 || !in.Be16(length))) return false;
  ByteView bytes;
  if (length == 0 || !in.Take(length, bytes)) return false;
  value = ToBytes(bytes);
  return true;
}

}  // namespace

CK_RV CardKeys::CreateKeyFiles(Algorithm algorithm, FileId publicId, FileId privateId,
                               size_t bits) {
  const bool rsa = algorithm == kRsa;
  if (!rsa) bits = kEccFileBits;
  if (bits > kMaxBits) return CKR_ARGUMENTS_BAD;
  if (publicId != 0) {
    RETURN_IF_FAILED(
        files_.Create(KeyFile(rsa ? kRsaPublic : kEccPublic, publicId, bits)
                          .Access(kAccessAlways, kAccessOnlyUser, kAccessOnlyUser, kAccessUser)
                          .Number(0x87, 0x0066)));
  }
  if (privateId == 0) return CKR_OK;
  return files_.Create(KeyFile(rsa ? kRsaPrivate : kEccPrivate, privateId, bits)
                           .Access(kAccessUnused, kAccessOnlyUser, kAccessOnlyUser, kAccessUser));
}

CK_RV CardKeys::GenerateKeyPair(Algorithm algorithm, FileId publicId, FileId privateId,
                                size_t bits) {
  if (bits > kMaxBits) return CKR_ARGUMENTS_BAD;
  const Bytes data = ByteWriter().U8(algorithm).Be16(bits).Be16(privateId).Be16(publicId).Take();
  return session_.Send({kGenerateKeyPair, 0, 0, data});
}

CK_RV CardKeys::ImportRsaPublicKey(FileId id, ByteView modulus, ByteView exponent) {
  if (!IsModulus(modulus) || (exponent.size() != 1 && exponent.size() != 3))
    return CKR_ARGUMENTS_BAD;
  return session_.Run([&] {
    RETURN_IF_FAILED(Import(kImportRsaKey, kPublicExponent, id, exponent));
    return Import(kImportRsaKey, kModulus, id, modulus);
  });
}

CK_RV CardKeys::ImportRsaPrivateKey(FileId id, ByteView modulus, ByteView privateExponent) {
  if (!IsModulus(modulus) || privateExponent.size() != modulus.size()) return CKR_ARGUMENTS_BAD;
  return session_.Run([&] {
    RETURN_IF_FAILED(Import(kImportRsaKey, kModulus, id, modulus));
    return Import(kImportRsaKey, kPrivateExponent, id, privateExponent);
  });
}

CK_RV CardKeys::ImportEccPublicKey(FileId id, ByteView point) {
  return Import(kImportEccKey, kPublicPoint, id, point);
}

CK_RV CardKeys::ImportEccPrivateKey(FileId id, ByteView value) {
  return Import(kImportEccKey, kPrivateValue, id, value);
}

CK_RV CardKeys::ReadRsaPublicKey(FileId id, Bytes& modulus, Bytes& exponent) {
  SecureBytes answer;
  RETURN_IF_FAILED(ReadPublicKey(id, answer));
  ByteReader in(answer);
  return ReadElement(in, false, exponent) && ReadElement(in, true, modulus) ? CKR_OK
                                                                            : CKR_DEVICE_ERROR;
}

CK_RV CardKeys::ReadEccPublicKey(FileId id, Bytes& x, Bytes& y) {
  SecureBytes answer;
  RETURN_IF_FAILED(ReadPublicKey(id, answer));
  ByteReader in(answer);
  return ReadElement(in, false, x) && ReadElement(in, false, y) ? CKR_OK : CKR_DEVICE_ERROR;
}

CK_RV CardKeys::WriteSecretKey(FileId slot, ByteView value) {
  const SecureBytes data = SecureByteWriter().U8(0).Put(value).Take();
  return session_.Send({kUpdateKey, kSecretKeyType, static_cast<uint8_t>(slot), data});
}

CK_RV CardKeys::ClearSecretKey(FileId slot) {
  return WriteSecretKey(slot, Bytes(SecretKeySlotSize(slot & 0xFF)));
}

CK_RV CardKeys::CreateBuiltInKeyFile() {
  return files_.Create(
      KeyFile(kRsaPrivate, kBuiltInRsaKeyFile, settings::kBuiltInRsaModulus.size() * 8)
          .Access(kAccessUnused, kAccessUser, kAccessAlways, kAccessOnlyNobody));
}

CK_RV CardKeys::ImportBuiltInKey() {
  return ImportRsaPrivateKey(kBuiltInRsaKeyFile, settings::kBuiltInRsaModulus,
                             settings::kBuiltInRsaPrivateExponent);
}

CK_RV CardKeys::Import(Instruction instruction, uint8_t component, FileId id, ByteView value) {
  return session_.Send({instruction, component, 0, SecureByteWriter().Be16(id).Put(value).View()});
}

CK_RV CardKeys::ReadPublicKey(FileId id, SecureBytes& answer) {
  return session_.Send({kReadPublicKey, 0, 0, ByteWriter().Be16(id).View(), 0, true}, answer);
}

}  // namespace zorv::tokmod
