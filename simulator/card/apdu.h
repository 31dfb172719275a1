#pragma once

#include "simulator/card/bytes.h"

namespace zorv::simulator {

// Status words. A command ends early by throwing one.
enum class Status : uint16_t {
  Ok = 0x9000,
  MoreData = 0x6100,
  TriesLeft = 0x63C0,
  AuthenticationFailed = 0x6300,
  WrongLength = 0x6700,
  WrongFileType = 0x6981,
  Denied = 0x6982,
  Blocked = 0x6983,
  KeyNotUsable = 0x6984,
  ConditionsNotMet = 0x6985,
  NoCurrentFile = 0x6986,
  BadSecureMessaging = 0x6988,
  BadData = 0x6A80,
  NotSupported = 0x6A81,
  FileNotFound = 0x6A82,
  NoSpace = 0x6A84,
  BadParameters = 0x6A86,
  ReferenceNotFound = 0x6A88,
  OutsideFile = 0x6B00,
  UnknownInstruction = 0x6D00,
};

inline void Require(bool condition, Status otherwise) {
  if (!condition) throw otherwise;
}

inline Bytes Encode(Status status) { return Encode(static_cast<uint16_t>(status), 2); }

struct Command {
  uint16_t P1P2() const { return p1 << 8 | p2; }
  bool IsProtected() const { return (cla & 0x0C) == 0x0C; }

  uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
  Bytes data;
  size_t le = 0;
};

// Takes a short or long Lc with a short or long Le, in any combination.
Command ParseCommand(const Bytes& wire);

// BER-TLV with one-byte tags.
struct Tlv {
  uint8_t tag;
  Bytes value;
  size_t end;  // the offset behind it
};

std::vector<Tlv> ParseTlvs(const Bytes& bytes);
const Bytes& RequireTag(const std::vector<Tlv>& tlvs, uint8_t tag);
Bytes EncodeTlv(uint8_t tag, const Bytes& value);

}  // namespace zorv::simulator
