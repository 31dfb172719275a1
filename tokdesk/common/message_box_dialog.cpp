#include "tokdesk/common/message_box_dialog.h"

#include "base/registry_key.h"
#include "winkit/message_loop.h"

namespace zorv::desk {
namespace {

constexpr UINT_PTR IDT_MSGBOX_COUNTDOWN = 2201;
constexpr UINT kTickMs = 1000;

}  // namespace

CMessageBoxDialog::CMessageBoxDialog(MessageBoxLook look, std::wstring message, UINT style,
                                     DWORD helpId)
    : Dialog(look.templateId),
      m_look(std::move(look)),
      m_message(std::move(message)),
      m_style(style),
      m_helpId(helpId),
      m_buttons(m_look.buttons(style)) {
  ChooseDefaultButton(m_buttons, style);
}

int CMessageBoxDialog::DoModal(HWND owner) {
  if (Remembers()) {
    const RegistryKey profile = RegistryKey::Open(HKEY_CURRENT_USER, ProfileSection());
    const int answer = profile.ReadDword(RememberKey().c_str()).value_or(kNoButton);
    if (answer != kNoButton) return answer;
  }
  return Dialog::DoModal(owner);
}

std::wstring CMessageBoxDialog::RememberKey() const {
  DWORD sum = 0;
  for (size_t i = 0; i < m_message.size(); ++i) sum += i * m_message[i];
  return std::to_wstring(static_cast<int>(m_helpId != 0 ? m_helpId : sum));
}

void CMessageBoxDialog::EndWithButton(int id) {
  if (m_checkBox.Send(BM_GETCHECK) == BST_CHECKED) {
    // An answer that cannot be stored is only asked for again.
    std::ignore = RegistryKey::Create(HKEY_CURRENT_USER, ProfileSection())
                      .WriteDword(RememberKey().c_str(), id);
  }
  EndDialog(id);
}

void CMessageBoxDialog::Escape() {
  if (m_buttons.escapeButton != kNoButton) EndWithButton(m_buttons.escapeButton);
}

bool CMessageBoxDialog::OnInitDialog() {
  SetText(m_look.title);
  SetWindowContextHelpId(Handle(), m_helpId);
  if (m_look.background) SetBackground(*m_look.background);
  DefineLayout();
  ApplyFrameStyles();
  if (!(m_style & MBF_NO_BEEP)) MessageBeep(m_style & MB_ICONMASK);
  if (m_countdown > 0) SetTimer(Handle(), IDT_MSGBOX_COUNTDOWN, kTickMs, nullptr);

  const bool hasDefault = m_buttons.defaultButton != kNoButton;
  // DM_SETDEFID would turn an owner-drawn button into a plain one.
  if (hasDefault && !m_look.makeButton) Send(DM_SETDEFID, m_buttons.defaultButton);
  SetFocus(GetDlgItem(Handle(), hasDefault ? m_buttons.defaultButton : m_buttons.row.front().id));
  return false;
}

void CMessageBoxDialog::ApplyFrameStyles() {
  if (m_style & MB_SYSTEMMODAL) ModifyStyle(0, DS_SYSMODAL);
  if (m_style & (MB_TOPMOST | MB_SYSTEMMODAL)) {
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (m_style & MB_SETFOREGROUND) SetForegroundWindow(Handle());
  if (m_buttons.escapeButton == kNoButton) {
    EnableMenuItem(GetSystemMenu(Handle(), FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
}

bool CMessageBoxDialog::PreTranslateMessage(MSG& message) {
  if (winkit::IsKeyDown(message, VK_RETURN)) {
    const int focused = GetDlgCtrlID(message.hwnd);
    const int answer = m_buttons.Has(focused) ? focused : m_buttons.defaultButton;
    answer == IDHELP ? ShowHelp() : EndWithButton(answer);
    return true;
  }
  if (winkit::IsKeyDown(message, VK_ESCAPE) || winkit::IsKeyDown(message, VK_CANCEL)) {
    Escape();
    return true;
  }
  return Dialog::PreTranslateMessage(message);
}

LRESULT CMessageBoxDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == m_look.closeMessage && message != WM_NULL) {
    EndDialog(m_look.closeResult);  // Not the holder's answer, so it is never remembered.
  } else if (message == WM_CLOSE) {
    Escape();
  } else if (message == WM_TIMER && wParam == IDT_MSGBOX_COUNTDOWN) {
    OnCountdownTick();
  } else {
    return Dialog::WindowProc(message, wParam, lParam);
  }
  return 0;
}

bool CMessageBoxDialog::OnCommand(int id, int code) {
  if (code != BN_CLICKED || !m_buttons.Has(id)) return true;
  id == IDHELP ? ShowHelp() : EndWithButton(id);
  return true;
}

void CMessageBoxDialog::ShowHelp() {
  // As the system's own box does: the owner shows the help for the box's context, which stays open.
  HELPINFO help = {.cbSize = sizeof help,
                   .iContextType = HELPINFO_WINDOW,
                   .iCtrlId = IDHELP,
                   .hItemHandle = Handle(),
                   .dwContextId = m_helpId};
  GetCursorPos(&help.MousePos);
  if (const HWND owner = GetWindow(Handle(), GW_OWNER)) {
    SendMessageW(owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
  }
}

void CMessageBoxDialog::OnCountdownTick() {
  if (m_countdown == 0) return;
  if (--m_countdown == 0) {
    KillTimer(Handle(), IDT_MSGBOX_COUNTDOWN);
    EndWithButton(m_buttons.defaultButton);
  }
  for (size_t i = 0; i < m_buttonCtrls.size(); ++i) {
    m_buttonCtrls[i]->SetText(Caption(m_buttons.row[i]));
  }
}

std::wstring CMessageBoxDialog::Caption(const MsgBoxButton& button) const {
  const auto translated = m_look.captions.find(button.id);
  std::wstring caption(translated != m_look.captions.end() ? translated->second : button.text);
  if (m_countdown > 0 && button.id == m_buttons.defaultButton) {
    caption += L" = " + std::to_wstring(m_countdown);
  }
  return caption;
}

}  // namespace zorv::desk
