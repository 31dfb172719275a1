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

  // Whether the last Lock or Transmit found the reader without a card. Any thread may ask.
  bool HasLostCard() const { return lostCard_; }

  // Keeps other programs from the card. Calls nest. After CKR_OK or kCardReset the lock is held.
  [[nodiscard]] virtual CK_RV Lock() = 0;
  virtual void Unlock() = 0;

  // With kCardReset the command has not been answered, and any lock is still held.
  [[nodiscard]] virtual CK_RV Transmit(ByteView command, SecureBytes& answer, StatusWord& word) = 0;

 protected:
  vq_dev_t(std::wstring name, ByteView atr) : name_(std::move(name)), atr_(ToBytes(atr)) {}

  void NoteCardLost(bool lost) { lostCard_ = lost; }

 private:
  const std::wstring name_;
  const Bytes atr_;
  std::atomic<bool> lostCard_ = false;
};

using DevicePtr = std::shared_ptr<vq_dev_t>;

}  // namespace zorv::tokmod
