#pragma once

#include <cstdint>
#include <string>

#include "tokmod/core/platform/notifier_block.h"
#include "tokmod/core/platform/shared_block.h"
#include "tokmod/core/platform/thread.h"

namespace zorv::tokmod {

class ProcessNotifyListener {
 public:
  // Called on the notifier's thread for each message of another process.
  virtual void OnProcessNotify(const std::wstring& readerName, uint32_t code, uint32_t value) = 0;

 protected:
  ~ProcessNotifyListener() = default;
};

// Tells the library in the other processes of the Windows session what happened to a token. There
// is no queue: a message replaces the one before it.
class ProcessNotifier {
 public:
  ProcessNotifier();
  ~ProcessNotifier() { Close(); }

  // Registers this process and starts listening. The listener must stay until Close.
  PlatformResult Start(ProcessNotifyListener& listener);

  // Waits up to five seconds for the receivers. kFailed when there is none or one did not answer.
  // Only the low byte of each character of the name arrives. Any thread may send.
  PlatformResult Send(const std::wstring& readerName, uint32_t code, uint32_t value);

  // Unregisters this process. Afterwards the listener is no longer called.
  void Close();

 private:
  PlatformResult Register();
  void Unregister();
  void ListenerThreadProc();
  std::optional<Notification> Receive();

  SharedBlock block_;
  UniqueHandle receiveEvent_;
  UniqueHandle acknowledgeEvent_;
  ProcessNotifyListener* listener_ = nullptr;
  Thread thread_;
};

}  // namespace zorv::tokmod
