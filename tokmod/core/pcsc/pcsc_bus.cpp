#include "tokmod/core/pcsc/pcsc_bus.h"

#include "base/system_library.h"

namespace zorv::tokmod {
namespace {

constexpr DWORD kServiceWaitMs = 5000;
constexpr DWORD kPauseAfterListingMs = 2000;
constexpr DWORD kPollMs = 1000;

// The event that is set while the smart-card service runs. Not every Windows offers it.
class ServiceStartedEvent {
 public:
  ServiceStartedEvent() {
    const auto access = FindExport<HANDLE(WINAPI*)()>(module_, "SCardAccessStartedEvent");
    if (access) event_ = access();
  }
  ServiceStartedEvent(const ServiceStartedEvent&) = delete;
  ~ServiceStartedEvent() {
    const auto release = FindExport<void(WINAPI*)()>(module_, "SCardReleaseStartedEvent");
    if (event_ && release) release();
  }

  HANDLE Get() const { return event_; }

 private:
  const HMODULE module_ = GetModuleHandleW(L"Winscard.dll");  // We import it, so it is loaded.
  HANDLE event_ = nullptr;
};

UniqueHandle CallerImpersonation() {
  HANDLE token;
  return UniqueHandle(
      OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, &token) ? token : nullptr);
}

}  // namespace

bool PCSCBus::Start() {
  if (watching_) return true;
  const ThreadMutexHolder lock(startLock_);
  if (watching_) return true;
  thread_.Stop(Thread::kStopLimitMs);  // One that has failed may still be reporting it.

  scanDone_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  impersonation_ = CallerImpersonation();
  if (!scanDone_ ||
      thread_.Start([this] { Monitor(); }, [this] { CancelWait(); }) != PlatformResult::kOk) {
    return false;
  }
  const HANDLE doneOrEnded[] = {scanDone_.Get(), thread_.Handle()};
  WaitForMultipleObjects(2, doneOrEnded, FALSE, INFINITE);
  return true;
}

void PCSCBus::Monitor() {
  const ScopeExit stopped([this] { watching_ = false; });
  if (impersonation_) SetThreadToken(nullptr, impersonation_.Get());
  const ServiceStartedEvent serviceStarted;
  ReaderList readers(listener_);
  while (!thread_.IsStopRequested() && Poll(readers, serviceStarted.Get())) {
  }
  // Only then may a caller start a new monitor: its Start stops this thread first, which would
  // skip the report, and the new monitor, which knows no cards, would never see them leave.
  if (!thread_.IsStopRequested()) listener_.OnBusError();
  watching_ = false;
}

bool PCSCBus::Poll(ReaderList& readers, HANDLE serviceStarted) {
  const SCARDCONTEXT context = RenewContext();
  if (!context) return false;
  if (serviceStarted && !thread_.WaitFor(serviceStarted, kServiceWaitMs)) ReportScanDone();
  if (refreshWanted_.exchange(false)) readers.ForgetCards();
  if (readers.NeedsRescan()) {
    readers.Rescan(context);
    if (!thread_.Pause(kPauseAfterListingMs)) return false;
  }
  switch (readers.AwaitChange(context, kPollMs)) {
    case SCARD_S_SUCCESS:
      readers.ProcessChanges(context);
      if (readers.IsSettled()) ReportScanDone();
      return true;
    case SCARD_E_TIMEOUT:
      ReportScanDone();
      return true;
    case SCARD_E_NO_READERS_AVAILABLE:
      ReportScanDone();
      readers.Rescan(context);
      return thread_.Pause(kPollMs);  // This answer comes at once.
    default:
      return false;
  }
}

// A context does not survive a restart of the service, so each round has its own.
SCARDCONTEXT PCSCBus::RenewContext() {
  UniquePcscContext fresh = EstablishPcscContext();
  const ThreadMutexHolder lock(contextLock_);
  context_ = std::move(fresh);
  return context_.Get();
}

void PCSCBus::CancelWait() {
  const ThreadMutexHolder lock(contextLock_);
  if (context_) SCardCancel(context_.Get());
}

void PCSCBus::ReportScanDone() {
  watching_ = true;
  SetEvent(scanDone_.Get());
}

}  // namespace zorv::tokmod
