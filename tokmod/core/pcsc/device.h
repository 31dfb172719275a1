#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "base/secure_memory.h"
#include "tokmod/core/base/result.h"

namespace zorv::tokmod {

// SW1 and SW2 of ISO 7816-4.
using StatusWord = uint16_t;

// The most that one command or one answer may take.
inline constexpr size_t kMaxApduSize = 4096;

// One reader with a card in it. Lock and Transmit answer kCardReset when they had to connect anew:
// the card has then forgotten its state, and may be another card; CKR_DEVICE_REMOVED when the
// reader has no card, and CKR_DEVICE_ERROR when the card did not answer.
class vq_dev_t {
 public:
  virtual ~vq_dev_t() = default;

  const std::wstring& GetName() const { return name_; }
  ByteView GetAtr() const { return atr_; }

  // Whether both stand for the same reader.
  bool Equals(const vq_dev_t& other) const {
    return typeid(*this) == typeid(other) && name_ == other.name_;
  }

  // What the last Lock or Transmit found: a card that answered, no card, or a card whose answer
  // was lost. Any thread may ask.
  enum class Reach : uint8_t { kAnswered, kNoCard, kNoAnswer };
  Reach LastReach() const { return reach_; }

  // Keeps other programs from the card. Calls nest. After CKR_OK or kCardReset the lock is held.
  [[nodiscard]] virtual CK_RV Lock() = 0;
  virtual void Unlock() = 0;

  // With kCardReset the command has not been answered, and any lock is still held.
  [[nodiscard]] virtual CK_RV Transmit(ByteView command, SecureBytes& answer, StatusWord& word) = 0;

 protected:
  vq_dev_t(std::wstring name, ByteView atr) : name_(std::move(name)), atr_(ToBytes(atr)) {}

  void NoteReach(Reach reach) { reach_ = reach; }

 private:
  const std::wstring name_;
  const Bytes atr_;
  std::atomic<Reach> reach_ = Reach::kAnswered;
};

using DevicePtr = std::shared_ptr<vq_dev_t>;

}  // namespace zorv::tokmod
