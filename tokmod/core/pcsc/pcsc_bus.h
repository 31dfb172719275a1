#pragma once

#include <atomic>

#include "tokmod/core/pcsc/reader_list.h"
#include "tokmod/core/platform/thread.h"
#include "tokmod/core/platform/thread_mutex.h"

namespace zorv::tokmod {

// The reader monitor: one thread, under the identity of whoever started it, that polls PC/SC until
// an error other than a time-out or the absence of readers.
class PCSCBus final : public DevBus {
 public:
  explicit PCSCBus(BusListener& listener) : listener_(listener) {}
  ~PCSCBus() override { thread_.Stop(Thread::kStopLimitMs); }

  bool Start() override;
  void Refresh() override { refreshWanted_ = true; }

 private:
  void Monitor();
  bool Poll(ReaderList& readers, HANDLE serviceStarted);
  SCARDCONTEXT RenewContext();
  void CancelWait();
  void ReportScanDone();

  BusListener& listener_;
  ThreadMutex startLock_;
  UniqueHandle scanDone_;
  UniqueHandle impersonation_;
  std::atomic<bool> watching_ = false;  // The first pass is done, and no error has followed.
  std::atomic<bool> refreshWanted_ = false;
  ThreadMutex contextLock_;  // Held to replace the context, and to use it from another thread.
  UniquePcscContext context_;
  Thread thread_;
};

}  // namespace zorv::tokmod
