#pragma once

#include <string>
#include <vector>

#include "base/unique_resource.h"

namespace zorv::simulator {

using Fields = std::vector<std::string>;

// A Windows program's line to the simulator of its installation, or to another stand-in service
// that speaks the same protocol on the port in that variable; for one thread at a time.
class Connection {
 public:
  explicit Connection(const char* portVariable = "ZORV_SIMULATOR_PORT");

  // Sends a request and returns the answer (see simulator/service/request.h); an empty one when
  // there is no simulator.
  Fields Exchange(const Fields& request);

 private:
  UniqueResource<SOCKET, closesocket> socket_;
};

}  // namespace zorv::simulator
