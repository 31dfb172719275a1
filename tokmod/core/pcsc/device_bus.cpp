#include "tokmod/core/pcsc/device_bus.h"

#include "tokmod/core/pcsc/pcsc_bus.h"

namespace zorv::tokmod {

DeviceBusList::DeviceBusList(BusListener& listener) {
  buses_.push_back(std::make_unique<PCSCBus>(listener));
}

CK_RV DeviceBusList::Start() {
  return std::ranges::all_of(buses_, &DevBus::Start) ? CKR_OK : CKR_GENERAL_ERROR;
}

}  // namespace zorv::tokmod
