#pragma once

#include <string>
#include <vector>

#include "base/unique_resource.h"

namespace zorv::simulator {

using Fields = std::vector<std::string>;

// A Windows program's line to the simulator of its installation; for one thread at a time.
class Connection {
 public:
  Connection();

  // Sends a request and returns the answer (see simulator/service/request.h); an empty one when
  // there is no simulator.
  Fields Exchange(const Fields& request);

 private:
  UniqueResource<SOCKET, closesocket> socket_;
};

}  // namespace zorv::simulator
