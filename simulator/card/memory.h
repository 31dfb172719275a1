#pragma once

#include <iosfwd>
#include <map>

#include "simulator/card/apdu.h"

namespace zorv::simulator {

inline constexpr uint16_t kMasterFile = 0x3F00;
inline constexpr uint16_t kApplicationDf = 0x4E10;

enum class FileType : uint8_t {
  Transparent = 0x01,
  Keys = 0x10,
  RsaPrivate = 0x11,
  RsaPublic = 0x12,
  EcPrivate = 0x13,
  EcPublic = 0x14,
  Dedicated = 0x38,
};

// Positions in a file's access bytes. To write a DF is to create files in it; to read a key file is
// to add keys to it.
enum Right : size_t { kRead, kWrite, kUse, kDelete };

bool Admits(uint8_t accessByte, int securityLevel);

struct File {
  size_t Footprint() const;

  FileType type;
  uint16_t size = 0;  // in bytes; of an asymmetric key, in bits
  Bytes access;
  // A transparent file's content is item 0. An asymmetric key's components go by their number, and
  // the entries of a key file (header, then value) by KeyItem.
  std::map<uint16_t, Bytes> items;
};

enum class KeyType : uint8_t { ChannelEncryption = 1, ChannelMac = 2, Pin = 4, Secret = 5 };

inline uint16_t KeyItem(KeyType type, uint8_t id) { return static_cast<uint8_t>(type) << 8 | id; }

// Positions in an entry of a key file.
enum KeyField : size_t {
  kKeyUse = 2,
  kKeyChange = 3,
  kKeyLevel = 7,
  kKeyTries = 9,  // the limit in the high nibble, what is left in the low one
  kKeyValue = 10,
};

// All that survives a reset.
struct Memory {
  using Path = std::pair<uint16_t, uint16_t>;  // the DF (zero above the master file), the file

  File* Find(uint16_t df, uint16_t id);
  Bytes* FindKey(uint16_t df, KeyType type, uint8_t id);
  File* KeyFile(uint16_t df);
  std::vector<uint16_t> FileIds(uint16_t df) const;
  void Delete(uint16_t df, uint16_t id);
  size_t Used() const;
  size_t Free() const { return capacity - std::min(capacity, Used()); }

  Bytes serial;
  Bytes channelEncryptionKey, channelMacKey;
  size_t capacity = 0;
  std::map<Path, File> files;
};

std::ostream& operator<<(std::ostream& out, const Memory& memory);
std::istream& operator>>(std::istream& in, Memory& memory);

}  // namespace zorv::simulator
