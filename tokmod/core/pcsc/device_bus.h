#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tokmod/core/pcsc/device.h"

namespace zorv::tokmod {

// Called on a bus's own thread, which must not be led back into DevBus::Start.
class BusListener {
 public:
  // True when the listener keeps the device.
  virtual bool OnTokenInserted(const DevicePtr& device) = 0;
  virtual void OnTokenRemoved(const vq_dev_t& device) = 0;
  virtual void OnReaderListChanged(const std::vector<std::wstring>& readerNames) = 0;
  // The bus has stopped; the next Start runs it again.
  virtual void OnBusError() = 0;

 protected:
  ~BusListener() = default;
};

// Watches one kind of reader. Its destructor stops it.
class DevBus {
 public:
  virtual ~DevBus() = default;

  // Returns once the cards that are there have been reported. Cheap while the bus runs. Any thread
  // may call it.
  [[nodiscard]] virtual bool Start() = 0;

  // Has every card reported as removed and then as inserted again.
  virtual void Refresh() = 0;
};

// All the buses that the library watches. Making the list starts nothing.
class DeviceBusList {
 public:
  explicit DeviceBusList(BusListener& listener);

  [[nodiscard]] CK_RV Start();

 private:
  std::vector<std::unique_ptr<DevBus>> buses_;
};

}  // namespace zorv::tokmod
