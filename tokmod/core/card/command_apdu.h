#pragma once

#include "base/byte_writer.h"

namespace zorv::tokmod {

// The class and instruction bytes of a command.
struct Instruction {
  uint8_t cla;
  uint8_t ins;

  bool operator==(const Instruction&) const = default;
};

inline constexpr Instruction kManageSecurityEnvironment{0x00, 0x22};
inline constexpr Instruction kPerformSecurityOperation{0x00, 0x2A};
inline constexpr Instruction kGenerateKeyPair{0x00, 0x46};
inline constexpr Instruction kExternalAuthenticate{0x00, 0x82};
inline constexpr Instruction kGetChallenge{0x00, 0x84};
inline constexpr Instruction kSelectFile{0x00, 0xA4};
inline constexpr Instruction kReadBinary{0x00, 0xB0};
inline constexpr Instruction kGetData{0x00, 0xCA};
inline constexpr Instruction kUpdateBinary{0x00, 0xD6};
inline constexpr Instruction kPutData{0x00, 0xDA};
inline constexpr Instruction kCreateFile{0x00, 0xE0};
inline constexpr Instruction kDeleteFile{0x00, 0xE4};
inline constexpr Instruction kInitializeUpdate{0x80, 0x50};
inline constexpr Instruction kReadPublicKey{0x80, 0xB4};
inline constexpr Instruction kInstallKey{0x80, 0xE3};
inline constexpr Instruction kUpdateKey{0x80, 0xE5};
inline constexpr Instruction kImportRsaKey{0x80, 0xE7};
inline constexpr Instruction kImportEccKey{0x80, 0xE9};
inline constexpr Instruction kAuthenticateChannel{0x84, 0x82};
inline constexpr Instruction kListFiles{0x8C, 0x34};
inline constexpr Instruction kProprietaryExchange{0x8C, 0xED};

// The class bits of a protected command.
inline constexpr uint8_t kSecureMessagingBits = 0x0C;

// An ISO 7816-4 command. It borrows its data.
struct CommandApdu {
  Instruction instruction;
  uint8_t p1 = 0;
  uint8_t p2 = 0;
  ByteView data;
  uint16_t le = 0;
  bool forceLe = false;  // The protected form states Le even when it is 0.
};

// Lc and Le each take one byte or three, whatever the other takes; that is not ISO's rule.
inline void PutApduLength(SecureByteWriter& out, size_t length) {
  length <= 0xFF ? out.U8(length) : out.U8(0).Be16(length);
}

inline SecureBytes EncodeApdu(const CommandApdu& command) {
  SecureByteWriter out;
  out.U8(command.instruction.cla).U8(command.instruction.ins).U8(command.p1).U8(command.p2);
  if (!command.data.empty()) PutApduLength(out, command.data.size());
  out.Put(command.data);
  if (command.le != 0 || command.data.empty()) PutApduLength(out, command.le);
  return out.Take();
}

}  // namespace zorv::tokmod
