#include "tokmod/providers/installer/smart_card_service.h"

#include <algorithm>

#include "base/unique_resource.h"

namespace zorv::tokmod {
namespace {

using UniqueService = UniqueResource<SC_HANDLE, CloseServiceHandle>;

constexpr wchar_t kServiceName[] = L"scardsvr";
constexpr DWORD kServiceAccess =
    SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS | SERVICE_START;
constexpr DWORD kConfigBufferSize = 4096;
constexpr DWORD kShortestPollMs = 1000, kLongestPollMs = 10000;

bool Query(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
  DWORD needed = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed);
}

// Polls while the service stays in `state`, for as long as it keeps reporting progress within its
// wait hint. False when a query fails or the service stops making progress.
bool WaitWhile(SC_HANDLE service, DWORD state, SERVICE_STATUS_PROCESS& status) {
  DWORD periodStart = GetTickCount(), checkPoint = status.dwCheckPoint;
  while (status.dwCurrentState == state) {
    Sleep(std::clamp<DWORD>(status.dwWaitHint / 10, kShortestPollMs, kLongestPollMs));
    if (!Query(service, status)) return false;
    if (status.dwCheckPoint > checkPoint) {
      periodStart = GetTickCount();
      checkPoint = status.dwCheckPoint;
    } else if (status.dwCurrentState == state && GetTickCount() - periodStart > status.dwWaitHint) {
      return false;
    }
  }
  return true;
}

// Demand-start and disabled services become automatic; the rest of the configuration stays.
bool StartsAutomatically(SC_HANDLE service) {
  alignas(QUERY_SERVICE_CONFIGW) BYTE buffer[kConfigBufferSize] = {};
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
  DWORD needed = 0;
  if (!QueryServiceConfigW(service, config, sizeof buffer, &needed)) return false;
  if (config->dwStartType == SERVICE_AUTO_START || config->dwStartType == SERVICE_BOOT_START) {
    return true;
  }
  return ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int StartSmartCardService() {
  const UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return 0;
  SetLastError(0);
  const UniqueService service(OpenServiceW(manager.Get(), kServiceName, kServiceAccess));
  SERVICE_STATUS_PROCESS status = {};
  if (!service || !Query(service.Get(), status)) return 0;
  // A service that runs or is on its way is left alone.
  if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING) {
    return 1;
  }
  if (!WaitWhile(service.Get(), SERVICE_STOP_PENDING, status)) return 0;
  if (!StartsAutomatically(service.Get())) return 0;
  if (!StartServiceW(service.Get(), 0, nullptr)) {
    return GetLastError() == ERROR_SERVICE_ALREADY_RUNNING ? 1 : 0;
  }
  if (!Query(service.Get(), status) || !WaitWhile(service.Get(), SERVICE_START_PENDING, status)) {
    return 0;
  }
  return status.dwCurrentState == SERVICE_RUNNING ? 1 : 0;
}

}  // namespace zorv::tokmod
