/*
 * Carries token events to the user-interface thread and acts on them there. The listener methods
 * post messages to the window, and WindowProc unpacks them and calls the handler. An insertion
 * leads through remote control, the PIN prompt, the expiry warning and the web page, and dialogs
 * shown on the way run loops that deliver further messages. Two members tie the nested handlers
 * together: m_pinDialogs lets a removal end the dialogs of its slot, and m_closing stops new work
 * once closing has begun.
 */
#include "regdesk/app/main_frame.h"

#include "regdesk/app/installed_files.h"
#include "regdesk/app/message_box.h"
#include "regdesk/app/progress.h"
#include "regdesk/monitor/expiry.h"
#include "regdesk/remote/remote_control.h"
#include "regdesk/res/resource.h"
#include "tokdesk/common/certificate.h"
#include "tokdesk/common/language_table.h"
#include "tokdesk/common/product_settings.h"
#include "winkit/resource.h"

namespace zorv::regdesk {
namespace {

using desk::GetLangText;

constexpr UINT WM_TOKEN_INSERTED = 9752;  // wParam: the slot
constexpr UINT WM_TOKEN_REMOVED = 9940;   // wParam: the slot
constexpr UINT WM_TOKEN_PROGRESS = 9941;  // wParam: the slot above the event; lParam: its data

std::wstring NoticeTitle() { return GetLangText(11003, L"ZORV Certificate Registration"); }

}  // namespace

bool CMainFrame::Start() {
  const WNDCLASSW windowClass{.lpfnWndProc = DefWindowProcW,
                              .hInstance = winkit::ThisModule(),
                              .hIcon = winkit::ResourceIcon(IDI_PROGRAM),
                              .lpszClassName = kInstanceName};
  if (!RegisterClassW(&windowClass) ||
      !Create({.className = kInstanceName,
               .text = kProgramTitle,
               .style = WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX,
               .rect = winkit::RectAt(GetSystemMetrics(SM_CXSCREEN) / 2,
                                      GetSystemMetrics(SM_CYSCREEN) / 2, 10, 0)})) {
    return false;
  }
  // The icon comes before the monitor, because ShowTrayIcon and ShowBalloon use it without a test.
  m_trayIcon.emplace(Handle());
  m_monitor.StartMonitor(*this);
  return true;
}

void CMainFrame::ShowTrayIcon(bool shown) {
  shown ? m_trayIcon->Show(GetLangText(11000, L"Token is ready")) : m_trayIcon->Hide();
}

void CMainFrame::PostTokenInserted(CK_SLOT_ID slot) { Post(WM_TOKEN_INSERTED, slot); }

void CMainFrame::PostTokenRemoved(CK_SLOT_ID slot) { Post(WM_TOKEN_REMOVED, slot); }

void CMainFrame::PostTokenProgress(CK_SLOT_ID slot, CK_ULONG event, CK_ULONG data) {
  // Both parts must fit in 16 bits: event 0x12 in slot 3 travels as 0x00030012, and LOWORD gives
  // back 0x12.
  Post(WM_TOKEN_PROGRESS, MAKEWPARAM(event, slot), data);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The window itself stays until the dialogs that it owns have ended.
  if (message == WM_CLOSE || (message == WM_ENDSESSION && wParam)) {
    // A WM_ENDSESSION with a zero wParam says that the session goes on, so it does not come here.
    OnClose();
    return 0;
  }
  if (!m_closing) {
    if (message == WM_TOKEN_INSERTED) OnTokenInserted(wParam);
    if (message == WM_TOKEN_REMOVED) OnTokenRemoved(wParam);
    if (message == WM_TOKEN_PROGRESS) OnTokenProgress(LOWORD(wParam), lParam);
    if (message == WM_TRAY_NOTIFY && lParam == WM_LBUTTONDBLCLK) {
      StartInstalledProgram(m_config.MgrFileName);
    }
  }
  return Window::WindowProc(message, wParam, lParam);
}

bool CMainFrame::OnCommand(int id, int) {
  if (id != ID_APP_ABOUT) return false;
  winkit::Dialog(IDD_ABOUT).DoModal(Handle());
  return true;
}

// The program may be told to close during any of these steps.
void CMainFrame::OnTokenInserted(CK_SLOT_ID slot) {
  if (const std::optional<SlotRecord> record = m_monitor.FindSlot(slot)) RemoteControl(*record);
  if (m_config.CheckTokenPIN && !m_closing) PromptDefaultPinChange(slot);
  if (m_config.CheckCertDate && !m_closing) WarnOfExpiry(slot);
  if (m_config.OpenURL && !m_closing) OpenConfiguredUrl(L"http");
}

void CMainFrame::PromptDefaultPinChange(CK_SLOT_ID slot) {
  const std::optional<CK_TOKEN_INFO> info = GetTokenInfo(slot);
  if (!info || !(info->flags & CKF_USER_PIN_TO_BE_CHANGED)) return;
  if (!ShowMessageBox(GetLangText(10021,
                                  L"The user PIN has not been changed after initialized. Would you "
                                  L"like to change it now?"),
                      NoticeTitle(), MB_YESNO | MB_ICONINFORMATION | MB_TOPMOST)) {
    return;
  }
  CChangePinDlg dialog(TokenId::Of(slot, *info), *info);
  // Nested handlers can open a second dialog for the same slot, hence a multimap, and the iterator
  // erases just this entry. The erase must follow DoModal, since the map points to a local object.
  const auto entry = m_pinDialogs.emplace(slot, &dialog);
  const HWND outerDialog = winkit::ModalOwner();
  dialog.DoModal(outerDialog ? outerDialog : Handle());
  m_pinDialogs.erase(entry);
}

void CMainFrame::WarnOfExpiry(CK_SLOT_ID slot) {
  // Looked up afresh, because the slot may have changed while the PIN dialogs were open.
  const std::optional<SlotRecord> record = m_monitor.FindSlot(slot);
  if (!record || CheckCertificateExpiry(*record, desk::TicksNow(), desk::GetCertReminderDays()))
    return;
  ShowMessageBox(GetLangText(10019,
                             L"One certificate or more in the token is to be expired(or already "
                             L"expired). Please remember to renew."),
                 NoticeTitle(), MB_ICONINFORMATION);
}

void CMainFrame::OnTokenRemoved(CK_SLOT_ID slot) {
  // The map stays unchanged during the loop: an entry goes when its DoModal has returned, which is
  // after this handler.
  for (const auto& [dialogSlot, dialog] : m_pinDialogs) {
    if (dialogSlot == slot) dialog->CloseForRemovedToken();
  }
  // Counts as No, so a pending PIN question opens no dialog for the removed token.
  CloseMessageBox();
}

void CMainFrame::OnTokenProgress(CK_ULONG event, CK_ULONG data) {
  const Refresh refresh = RefreshFor(event, data);
  if (refresh == Refresh::kBeforeBalloon) m_monitor.EnumerateSlots();
  // An event without a text can still call for a refresh, as E_EVENT_OBJECT_DESTROYED does.
  if (const std::wstring text = ProgressText(event, data); !text.empty()) ShowBalloon(text);
  if (refresh == Refresh::kAfterBalloon) m_monitor.EnumerateSlots();
}

// At the end of a Windows session nothing runs after this, so it leaves nothing for later that
// would outlast the process.
void CMainFrame::OnClose() {
  // Set first, so a second close message that arrives meanwhile returns at once.
  if (std::exchange(m_closing, true)) return;
  m_monitor.StopMonitor();
  m_trayIcon->Hide();
  PostQuitMessage(0);
}

}  // namespace zorv::regdesk
