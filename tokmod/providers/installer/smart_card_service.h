#pragma once

namespace zorv::tokmod {

// Sets the smart-card service "scardsvr" to start automatically and starts it, unless it runs or
// is starting already. Non-zero when it runs (or was left running or starting); 0 when any step
// failed, the last error then saying why.
int StartSmartCardService();

}  // namespace zorv::tokmod
