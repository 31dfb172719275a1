#pragma once

#include <cstdint>

#include "include/cryptoki.h"

namespace zorv::tokmod {

// The numbers travel between processes and reach the callers of the extended wait.
enum class SlotEventType : uint32_t {
  TokenInserted = 1,
  TokenRemoved = 2,
  ObjectCreated = 3,
  ObjectDestroyed = 4,
  ObjectModified = 5,
  PinChanged = 6,
  PinLocked = 7,
  LoginFailed = 9,
  ObjectCreateBegin = 259,
  ObjectCreateDone = 260,
  ObjectCreateFailed = 261,
  KeyPairGenBegin = 262,
  KeyPairGenDone = 263,
  KeyPairGenFailed = 264,
  TokenFormatBegin = 265,
  TokenFormatDone = 266,
  TokenFormatFailed = 267,
  TokenInitBegin = 268,
  TokenInitDone = 269,
  TokenInitFailed = 270,
  TokenNotice1 = 271,
  TokenNotice2 = 272,
  AllTokensRemoved = 276,
};

// The value of an object or PIN event that happened in another process.
inline constexpr uint32_t kRelayedEventValue = 0xFFFFFFFF;

struct SlotEvent {
  CK_SLOT_ID slotId = 0;
  SlotEventType type{};
  uint32_t value = 0;

  bool operator==(const SlotEvent&) const = default;
};

}  // namespace zorv::tokmod
