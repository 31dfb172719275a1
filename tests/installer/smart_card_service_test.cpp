/*
 * Tests StartSmartCardService with a service that this same program provides. Install registers
 * the executable with a child role; the service manager runs it as a separate process, where
 * ServiceMain reports the states and waits for a stop. The tests see that process only through the
 * service manager, and the two globals are filled only on its side. Every installed service has to
 * be stopped and deleted again, because all cases share one name.
 */
#include <gmock/gmock.h>

#include "base/unique_resource.h"
#include "tests/support/child_process.h"
#include "tokmod/providers/installer/smart_card_service.h"

namespace zorv::test {
namespace {

using UniqueService = UniqueResource<SC_HANDLE, CloseServiceHandle>;

constexpr wchar_t kName[] = L"scardsvr";

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stopped = nullptr;

// The check point is nonzero only while a start is pending; the wait hint is in milliseconds.
void Report(DWORD state, DWORD checkPoint = 0) {
  SERVICE_STATUS status = {.dwServiceType = SERVICE_WIN32_OWN_PROCESS,
                           .dwCurrentState = state,
                           .dwControlsAccepted = SERVICE_ACCEPT_STOP,
                           .dwCheckPoint = checkPoint,
                           .dwWaitHint = 2000};
  SetServiceStatus(g_status, &status);
}

// Only sets the event; ServiceMain wakes up and reports the stop itself.
DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP) SetEvent(g_stopped);
  return NO_ERROR;
}

// Takes a moment to start, as services do.
void WINAPI ServiceMain(DWORD, wchar_t**) {
  // Comes first, since SetServiceStatus needs this handle.
  g_status = RegisterServiceCtrlHandlerExW(kName, Control, nullptr);
  Report(SERVICE_START_PENDING, 1);
  // Keeps the service pending for 200 ms, so a caller that does not wait for it to run is caught
  // by the check of its state.
  Sleep(200);
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_stopped, INFINITE);
  Report(SERVICE_STOPPED);
}

// The smart-card service that Wine lacks.
CHILD_ROLE(SmartCardService) {
  // Created before the dispatcher starts, so that the event exists when ServiceMain and Control
  // use it.
  g_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SERVICE_TABLE_ENTRYW services[] = {{const_cast<wchar_t*>(kName), ServiceMain}, {}};
  // Blocks until the service has stopped, and fails in a process that the service manager did not
  // start.
  ASSERT_TRUE(StartServiceCtrlDispatcherW(services));
}

class SmartCardService : public testing::Test {
 protected:
  // Also called by a test between its rounds; the reset at the end makes the second call do
  // nothing.
  void TearDown() override {
    if (!service) return;
    SERVICE_STATUS status;
    ControlService(service.Get(), SERVICE_CONTROL_STOP, &status);
    std::ignore = WaitUntil([&] { return State() == SERVICE_STOPPED; });
    DeleteService(service.Get());
    // A deleted service disappears only once its handles are closed, so the next Install depends
    // on this.
    service.Reset();
  }

  void Install(DWORD startType, std::wstring program = {}) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The path is quoted because it may contain spaces.
    if (program.empty()) program = L'"' + std::wstring(self) + L"\" --child-role SmartCardService";
    // The one that the last case deleted may linger until its process has gone.
    std::ignore = WaitUntil([&] {
      service.Reset(CreateServiceW(manager.Get(), kName, L"Smart Card", SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
                                   program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
      // Ends the wait on success and on every error but the one that passes with time.
      return service || GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE;
    });
    ASSERT_TRUE(service) << GetLastError();
  }

  DWORD State() const {
    // Zeroed, so that a failed query gives 0, which is no service state.
    SERVICE_STATUS status = {};
    QueryServiceStatus(service.Get(), &status);
    return status.dwCurrentState;
  }

  DWORD StartType() const {
    // The strings of the configuration follow the structure in the same buffer, so it has to be
    // larger than the structure.
    BYTE buffer[4096];
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
    return QueryServiceConfigW(service.Get(), config, sizeof buffer, &needed) ? config->dwStartType
                                                                              : ~0u;
  }

  const UniqueService manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  UniqueService service;
};

TEST_F(SmartCardService, AStoppedServiceStartsAndStartsAutomaticallyFromNowOn) {
  // Windows does not start a disabled service, so that round passes only if the start type is
  // changed before the start.
  for (DWORD startType : {SERVICE_DEMAND_START, SERVICE_DISABLED, SERVICE_AUTO_START}) {
    SCOPED_TRACE(startType);
    Install(startType);
    EXPECT_NE(tokmod::StartSmartCardService(), 0);
    EXPECT_EQ(State(), SERVICE_RUNNING);
    EXPECT_EQ(StartType(), SERVICE_AUTO_START);
    TearDown();
  }
}

TEST_F(SmartCardService, ARunningServiceIsLeftAlone) {
  Install(SERVICE_DEMAND_START);
  ASSERT_TRUE(StartServiceW(service.Get(), 0, nullptr));
  // Waits out the pending phase, so that the function meets a service that is really running.
  ASSERT_TRUE(WaitUntil([&] { return State() == SERVICE_RUNNING; }));
  EXPECT_NE(tokmod::StartSmartCardService(), 0);
  EXPECT_EQ(StartType(), SERVICE_DEMAND_START);
}

TEST_F(SmartCardService, AServiceThatCannotStartIsReported) {
  EXPECT_EQ(tokmod::StartSmartCardService(), 0) << "there is no such service";
  // A service can be created for a program that does not exist; only its start fails.
  Install(SERVICE_DEMAND_START, L"C:\\no\\such\\program.exe");
  EXPECT_EQ(tokmod::StartSmartCardService(), 0);
  EXPECT_NE(State(), SERVICE_RUNNING);
}

}  // namespace
}  // namespace zorv::test
