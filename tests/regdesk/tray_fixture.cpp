#include "tests/regdesk/tray_fixture.h"

#include "base/text.h"

namespace zorv::test {
namespace {

constexpr wchar_t kMainWindowClass[] = L"ZORV_RegDesk_0000a";

void CloseStore(HCERTSTORE store) { CertCloseStore(store, 0); }
using Store = UniqueResource<HCERTSTORE, CloseStore>;

Store OpenStore(const wchar_t* name) {
  Store store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, name));
  if (!store) throw std::runtime_error("cannot open a certificate store");
  return store;
}

StoreEntry EntryOf(PCCERT_CONTEXT certificate) {
  StoreEntry entry{
      {certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded}};
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
    return entry;
  Bytes buffer(size);
  auto* key = reinterpret_cast<CRYPT_KEY_PROV_INFO*>(buffer.data());
  if (CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, key, &size)) {
    entry.provider = key->pwszProvName ? key->pwszProvName : L"";
    entry.container = key->pwszContainerName ? key->pwszContainerName : L"";
    entry.keySpec = key->dwKeySpec;
  }
  return entry;
}

}  // namespace

std::vector<StoreEntry> Entries(const wchar_t* storeName) {
  const Store store = OpenStore(storeName);
  std::vector<StoreEntry> entries;
  for (PCCERT_CONTEXT entry = nullptr; (entry = CertEnumCertificatesInStore(store.Get(), entry));)
    entries.push_back(EntryOf(entry));
  return entries;
}

std::optional<StoreEntry> FindEntry(const wchar_t* storeName, ByteView der) {
  for (StoreEntry& entry : Entries(storeName)) {
    if (std::ranges::equal(entry.der, der)) return std::move(entry);
  }
  return {};
}

bool IsPersonal(ByteView der) { return FindEntry(L"MY", der).has_value(); }

void AddPersonalEntry(ByteView der, const std::wstring& provider, const std::wstring& container) {
  const UniqueCertificate certificate(
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), der.size()));
  CRYPT_KEY_PROV_INFO key{.pwszContainerName = const_cast<wchar_t*>(container.c_str()),
                          .pwszProvName = const_cast<wchar_t*>(provider.c_str()),
                          .dwProvType = PROV_RSA_FULL,
                          .dwKeySpec = AT_KEYEXCHANGE};
  const Store store = OpenStore(L"MY");
  if (!certificate ||
      !CertSetCertificateContextProperty(certificate.Get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &key) ||
      !CertAddCertificateContextToStore(store.Get(), certificate.Get(),
                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    throw std::runtime_error("cannot add a certificate to MY");
  }
  CertControlStore(store.Get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

Identity AddReadyIdentity(const TestToken& token, const std::string& name) {
  const Identity identity = token.AddIdentity({.commonName = name, .modulusBits = 1024});
  token.AcceptUserPin();
  return identity;
}

std::filesystem::path TrayProgram::Path() { return InstallFolder() / "regdesk.exe"; }

TrayProgram::TrayProgram() : process_(ChildProcess::Start(Path())) {
  if (!WaitUntil([&] { return FindWindowW(kMainWindowClass, nullptr) || !IsRunning(); }) ||
      !IsRunning()) {
    throw std::runtime_error("the tray program did not come up");
  }
}

TrayProgram::~TrayProgram() {
  if (IsRunning()) Close();
}

DWORD TrayProgram::RunAgain(std::wstring_view arguments) {
  const std::optional<DWORD> exitCode = ChildProcess::Start(Path(), arguments).Wait();
  if (!exitCode) throw std::runtime_error("a second start of the tray program did not end");
  return *exitCode;
}

void TrayProgram::Close() {
  RunAgain(L"-t");
  const std::optional<DWORD> exitCode = process_.Wait();
  if (exitCode) {
    EXPECT_EQ(*exitCode, 0u) << "the tray program's exit code";
  } else {
    ADD_FAILURE() << "the tray program did not end after -t";
  }
}

WindowDriver AwaitMessageBox() {
  return WindowDriver::Await({.className = L"ZORV_REGDESK_#001000b"});
}

WindowDriver AwaitChangePinDialog() {
  return WindowDriver::Await({.className = L"ZORV_REGDESK_#001000a"});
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

testing::AssertionResult NotificationArea::AwaitBalloon(std::wstring_view text) const {
  const auto shows = [&](const TrayRequest& request) {
    return (request.flags & NIF_INFO) && request.balloon.find(text) != request.balloon.npos;
  };
  if (WaitUntil([&] { return std::ranges::any_of(Requests(), shows); }))
    return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure() << "balloons shown:";
  for (const TrayRequest& request : Requests()) {
    if (request.flags & NIF_INFO) failure << " \"" << WideToUtf8(request.balloon) << '"';
  }
  return failure;
}

}  // namespace zorv::test
