#include "tokmod/core/fs/access_word.h"

#include <iterator>

#include "tokmod/core/card/card_access.h"

namespace zorv::tokmod {
namespace {

constexpr AccessWord kRightsMask = 0xFF80;
constexpr AccessWord kEveryoneReadWrite = PackAccessWord({}, {.read = true, .write = true}, {});

// Indexed by AccessCondition.
constexpr struct {
  AccessWord word;
  std::array<uint8_t, 3> acl;
} kConditions[] = {
    {0x0000, {0, 0, 0}},
    {0xD000, {kAccessAlways, kAccessUser, kAccessUser}},
    {0x6000, {kAccessNever, kAccessUser, kAccessUser}},
    {0x9300, {kAccessAlways, kAccessOnlySo, kAccessOnlySo}},
    {0xFFFF, {kAccessAlways, kAccessUser, kAccessUser}},
    {0xC000, {kAccessUser, kAccessUser, kAccessUser}},
    {0x0300, {kAccessOnlySo, kAccessOnlySo, kAccessOnlySo}},
};

}  // namespace

AccessWord ConditionToAccessWord(AccessCondition condition) {
  const auto index = static_cast<size_t>(condition);
  return index < std::size(kConditions) ? kConditions[index].word : 0;
}

AccessCondition AccessWordToCondition(AccessWord word) {
  for (size_t i = 0; i < std::size(kConditions); ++i) {
    if (kConditions[i].word == (word & kRightsMask)) return static_cast<AccessCondition>(i);
  }
  return AccessCondition::Unknown;
}

std::array<uint8_t, 3> AccessWordToCardAcl(AccessWord word) {
  // None of the canonical words but the unknown one lets everyone write.
  if ((word & kEveryoneReadWrite) == kEveryoneReadWrite) {
    return {kAccessAlways, kAccessAlways, kAccessUser};
  }
  return kConditions[static_cast<size_t>(AccessWordToCondition(word))].acl;
}

bool IsReadableWithoutPin(AccessWord word) { return AccessWordToCardAcl(word)[0] == kAccessAlways; }

}  // namespace zorv::tokmod
