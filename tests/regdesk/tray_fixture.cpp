#include "tests/regdesk/tray_fixture.h"

#include "base/text.h"
#include "regdesk/res/resource.h"

namespace zorv::test {

Identity AddReadyIdentity(const TestToken& token, const std::string& name) {
  const Identity identity = token.AddIdentity({.commonName = name, .modulusBits = 1024});
  token.AcceptUserPin();
  return identity;
}

WindowDriver AwaitMessageBox() { return WindowDriver::Await({.className = L"" MESSAGE_BOX_CLASS}); }

bool AwaitNoMessageBox() {
  return WaitUntil([] { return !WindowDriver::Find({.className = L"" MESSAGE_BOX_CLASS}); });
}

WindowDriver AwaitChangePinDialog() {
  return WindowDriver::Await({.className = L"" CHANGE_PIN_CLASS});
}

WindowDriver AcceptPinPrompt() {
  const WindowDriver prompt = AwaitMessageBox();
  EXPECT_TRUE(Shows(prompt, L"The user PIN has not been changed after initialized."));
  prompt.Control(IDYES).Click();
  return AwaitChangePinDialog();
}

std::vector<std::wstring> SubmitPinChange(const WindowDriver& dialog, std::wstring_view oldPin,
                                          std::wstring_view newPin) {
  dialog.Control(IDC_OLD_PIN).Replace(oldPin);
  dialog.Control(IDC_NEW_PIN).Replace(newPin);
  dialog.Control(IDC_CONFIRM_PIN).Replace(newPin);
  dialog.Control(IDC_CHANGE_OK).Click();
  const WindowDriver box = AwaitMessageBox();
  const std::vector<std::wstring> texts = box.Texts();
  box.Control(IDOK).Click();
  box.AwaitClosed();
  return texts;
}

bool Contains(const std::vector<std::wstring>& texts, std::wstring_view text) {
  return std::ranges::any_of(
      texts, [&](const std::wstring& shown) { return shown.find(text) != shown.npos; });
}

bool Shows(const WindowDriver& window, std::wstring_view text) {
  return Contains(window.Texts(), text);
}

}  // namespace zorv::test

namespace zorv::test {
namespace {

// The record that Wine's shell32 sends with WM_COPYDATA, the mode in dwData.
struct WineNotifyData {
  LONG window;
  UINT id, flags, callbackMessage;
  WCHAR tip[128];
  DWORD state, stateMask;
  WCHAR info[256];
  UINT timeout;
  WCHAR infoTitle[64];
  DWORD infoFlags;
  GUID guid;
  UINT width, height, planes, bpp;
};

}  // namespace

NotificationArea::NotificationArea() {
  const UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  thread_ = std::thread([this, event = ready.Get()] { Run(event); });
  WaitForSingleObject(ready.Get(), INFINITE);
}

NotificationArea::~NotificationArea() {
  Release();
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.join();
}

void NotificationArea::Run(HANDLE ready) {
  threadId_ = GetCurrentThreadId();
  const WNDCLASSW windowClass{.lpfnWndProc = Receive,
                              .hInstance = GetModuleHandleW(nullptr),
                              .lpszClassName = L"Shell_TrayWnd"};
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, L"Shell_TrayWnd", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetEvent(ready);
  for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;) DispatchMessageW(&message);
  DestroyWindow(window);
}

LRESULT CALLBACK NotificationArea::Receive(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  auto* area = reinterpret_cast<NotificationArea*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (message != WM_COPYDATA || !area || copy->cbData < sizeof(WineNotifyData))
    return DefWindowProcW(window, message, wParam, lParam);
  const auto* data = static_cast<const WineNotifyData*>(copy->lpData);
  const TrayRequest request{static_cast<DWORD>(copy->dwData), data->id, data->flags,
                            std::wstring(data->tip, wcsnlen(data->tip, std::size(data->tip))),
                            std::wstring(data->info, wcsnlen(data->info, std::size(data->info)))};
  if (area->Holds(request)) area->HoldUntilReleased();
  return TRUE;
}

bool NotificationArea::Holds(const TrayRequest& request) {
  const std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (!hold_ || !(request.flags & NIF_INFO) || request.balloon.find(*hold_) == request.balloon.npos)
    return false;
  hold_.reset();
  return held_ = true;
}

// Messages that the program's other threads send are delivered while this one waits.
void NotificationArea::HoldUntilReleased() {
  const HANDLE release = release_.Get();
  while (MsgWaitForMultipleObjects(1, &release, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

void NotificationArea::HoldBalloon(std::wstring_view text) {
  const std::lock_guard lock(mutex_);
  hold_ = text;
}

testing::AssertionResult NotificationArea::AwaitHeld() const {
  if (WaitUntil([&] {
        const std::lock_guard lock(mutex_);
        return held_;
      })) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no balloon was held";
}

std::vector<TrayRequest> NotificationArea::Requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

size_t NotificationArea::CountBalloons(std::wstring_view text) const {
  return std::ranges::count_if(Requests(), [&](const TrayRequest& request) {
    return (request.flags & NIF_INFO) && request.balloon.find(text) != request.balloon.npos;
  });
}

testing::AssertionResult NotificationArea::AwaitBalloon(std::wstring_view text,
                                                        size_t count) const {
  if (WaitUntil([&] { return CountBalloons(text) >= count; })) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure() << "balloons shown:";
  for (const TrayRequest& request : Requests()) {
    if (request.flags & NIF_INFO) failure << " \"" << WideToUtf8(request.balloon) << '"';
  }
  return failure;
}

}  // namespace zorv::test
