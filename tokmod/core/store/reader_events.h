#pragma once

#include <memory>
#include <string>

#include "tokmod/core/base/slot_event.h"

namespace zorv::tokmod {

// Where events about a reader go; the slot manager implements it.
class IEventSink {
 public:
  // To the other processes. It waits up to 5 s for them; nobody depends on their hearing it.
  virtual void Notify(const std::wstring& readerName, SlotEventType type, uint32_t value = 0) = 0;
  // To the extended waiters of this process.
  virtual void PostByReader(const std::wstring& readerName, SlotEventType type, uint32_t value) = 0;

 protected:
  ~IEventSink() = default;
};

// The sink as one slot sees it. A slot can outlive its manager; its events then go nowhere.
struct ReaderEvents {
  std::weak_ptr<IEventSink> sink;
  std::wstring readerName;

  void Notify(SlotEventType type, uint32_t value = 0) const {
    if (const auto target = sink.lock()) target->Notify(readerName, type, value);
  }

  void Post(SlotEventType type, uint32_t value) const {
    if (const auto target = sink.lock()) target->PostByReader(readerName, type, value);
  }
};

}  // namespace zorv::tokmod
