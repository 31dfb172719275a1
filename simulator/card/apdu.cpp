#include "simulator/card/apdu.h"

namespace zorv::simulator {

Command ParseCommand(const Bytes& wire) {
  Require(wire.size() >= 5, Status::WrongLength);
  Command command{wire[0], wire[1], wire[2], wire[3]};
  size_t offset = 4;
  const bool onlyLe = wire.size() == 5 || (wire.size() == 7 && wire[4] == 0);
  if (!onlyLe) {
    const size_t lcSize = wire[4] == 0 ? 3 : 1;
    command.data = Slice(wire, offset + lcSize, Number(wire, offset, lcSize));
    offset += lcSize + command.data.size();
  }
  Require(wire.size() - offset <= 3, Status::WrongLength);
  command.le = Number(wire, offset, wire.size() - offset);
  return command;
}

std::vector<Tlv> ParseTlvs(const Bytes& bytes) {
  std::vector<Tlv> tlvs;
  for (size_t offset = 0; offset < bytes.size();) {
    const uint8_t tag = bytes[offset++];
    size_t size = bytes.at(offset++);
    if (size > 0x80) {
      const size_t sizeBytes = size & 0x7F;
      size = Number(bytes, offset, sizeBytes);
      offset += sizeBytes;
    }
    tlvs.push_back({tag, Slice(bytes, offset, size), offset + size});
    offset += size;
  }
  return tlvs;
}

const Bytes& RequireTag(const std::vector<Tlv>& tlvs, uint8_t tag) {
  for (const Tlv& tlv : tlvs) {
    if (tlv.tag == tag) return tlv.value;
  }
  throw Status::BadData;
}

Bytes EncodeTlv(uint8_t tag, const Bytes& value) {
  const size_t size = value.size();
  if (size < 0x80) return Bytes{tag} + Encode(size, 1) + value;
  if (size <= 0xFF) return Bytes{tag, 0x81} + Encode(size, 1) + value;
  return Bytes{tag, 0x82} + Encode(size, 2) + value;
}

}  // namespace zorv::simulator
