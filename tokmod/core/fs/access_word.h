#pragma once

#include <array>
#include <cstdint>

namespace zorv::tokmod {

// The rights on a card file or directory. From bit 15 down: read, write and execute for the user,
// for everyone and for the administrator; bits 6-0 are carried along.
using AccessWord = uint16_t;

// The file access conditions of the smart-card minidriver interface.
enum class AccessCondition : uint32_t {
  Invalid = 0,
  EveryoneReadUserWrite = 1,
  UserWriteExecute = 2,
  EveryoneReadAdminWrite = 3,
  Unknown = 4,
  UserReadWrite = 5,
  AdminReadWrite = 6,
};

struct Rights {
  bool read = false;
  bool write = false;
  bool execute = false;
};

constexpr AccessWord PackAccessWord(Rights user, Rights everyone, Rights administrator,
                                    unsigned remainder = 0) {
  const auto bits = [](Rights r) { return r.read << 2 | r.write << 1 | int{r.execute}; };
  return bits(user) << 13 | bits(everyone) << 10 | bits(administrator) << 7 | (remainder & 0x7F);
}

// The canonical word of a condition; 0 for a number that names none.
AccessWord ConditionToAccessWord(AccessCondition condition);
AccessCondition AccessWordToCondition(AccessWord word);

// The card's access bytes for reading, updating and deleting a file.
std::array<uint8_t, 3> AccessWordToCardAcl(AccessWord word);

// True when the card hands the file's content to anyone.
bool IsReadableWithoutPin(AccessWord word);

}  // namespace zorv::tokmod
