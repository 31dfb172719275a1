// How CMessageBoxDialog makes its controls and places them.

#include <algorithm>

#include "tokdesk/common/message_box_dialog.h"
#include "winkit/gdi.h"

namespace zorv::desk {
namespace {

using winkit::MeasureText;
using winkit::RectAt;

// In dialog units.
constexpr int kMargin = 8;
constexpr int kGap = 4;
constexpr int kCheckMarkWidth = 14;
constexpr SIZE kMinButton = {40, 14};

constexpr int kWidthBeyondHalfScreen = 100;
constexpr int kUnusedId = -1;

RECT At(int x, int y, SIZE size) { return RectAt(x, y, size.cx, size.cy); }

}  // namespace

SIZE CMessageBoxDialog::Units(int x, int y) const {
  constexpr int kScale = 1000;
  RECT scale = RectAt(0, 0, kScale, kScale);
  MapDialogRect(Handle(), &scale);
  return {x * scale.right / kScale, y * scale.bottom / kScale};
}

void CMessageBoxDialog::CreateControl(Window& control, winkit::WindowSpec spec) {
  spec.style |= WS_CHILD | WS_VISIBLE;
  spec.parent = Handle();
  control.Create(spec);
  control.Send(WM_SETFONT, reinterpret_cast<WPARAM>(Font()));
}

SIZE CMessageBoxDialog::CreateIconControl() {
  if (!m_look.icon) return {};
  CreateControl(m_iconCtrl,
                {.className = L"Static", .style = SS_ICON | WS_DISABLED, .id = kUnusedId});
  m_iconCtrl.Send(STM_SETICON, reinterpret_cast<WPARAM>(m_look.icon));
  return {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
}

SIZE CMessageBoxDialog::CreateMessageControl(int iconWidth) {
  const DWORD alignment = m_style & MB_RIGHT ? SS_RIGHT : SS_LEFT;
  const DWORD order = m_style & MB_RTLREADING ? WS_EX_RTLREADING : 0;
  CreateControl(m_messageCtrl, {.className = L"Static",
                                .text = m_message,
                                .style = alignment | SS_NOPREFIX,
                                .exStyle = order,
                                .id = kMessageId});
  int maxWidth = GetSystemMetrics(SM_CXSCREEN) / 2 + kWidthBeyondHalfScreen;
  if (iconWidth > 0) maxWidth -= 2 * Units(kMargin, 0).cx + iconWidth;
  return MeasureText(m_message, Font(), DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS, maxWidth);
}

SIZE CMessageBoxDialog::CreateCheckBox() {
  if (!Remembers()) return {};
  const wchar_t* text = m_style & MBF_REMEMBER_DISPLAY ? L"Don't display this &message again."
                                                       : L"Don't ask this &question again.";
  CreateControl(m_checkBox, {.className = L"Button",
                             .text = text,
                             .style = BS_AUTOCHECKBOX | WS_TABSTOP,
                             .id = kRememberCheckBoxId});
  m_checkBox.Send(BM_SETCHECK, BST_CHECKED);
  const SIZE extent = MeasureText(text, Font(), DT_SINGLELINE);
  return {extent.cx + Units(kCheckMarkWidth, 0).cx, extent.cy};
}

SIZE CMessageBoxDialog::CreateButtonControls() {
  SIZE size = Units(kMinButton.cx, kMinButton.cy);
  for (const MsgBoxButton& button : m_buttons.row) {
    m_buttonCtrls.push_back(m_look.makeButton ? m_look.makeButton() : std::make_unique<Window>());
    CreateControl(
        *m_buttonCtrls.back(),
        {.className = L"Button", .text = Caption(button), .style = WS_TABSTOP, .id = button.id});
    const SIZE extent = MeasureText(Caption(button), Font(), DT_SINGLELINE);
    size = {std::max(size.cx, extent.cx), std::max(size.cy, extent.cy)};
  }
  return {size.cx + 2 * Units(kGap, 0).cx, size.cy + 2 * Units(1, 0).cx};
}

void CMessageBoxDialog::DefineLayout() {
  const SIZE margin = Units(kMargin, kMargin), gap = Units(kGap, kGap);
  const SIZE icon = CreateIconControl();
  const SIZE message = CreateMessageControl(icon.cx);
  const SIZE checkBox = CreateCheckBox();
  const SIZE button = CreateButtonControls();

  const int left = margin.cx + (m_look.icon ? margin.cx + icon.cx : 0);
  m_iconCtrl.Move(At(margin.cx, margin.cy, icon));
  m_messageCtrl.Move(At(left, margin.cy, message));
  SIZE client = {left + message.cx + 2 * margin.cx, message.cy + gap.cy + 2 * margin.cy};
  if (m_look.icon) client.cy = std::max(client.cy, 3 * margin.cy + icon.cy);

  if (Remembers()) {
    const RECT rect = At(left, 2 * margin.cy + gap.cy + message.cy, checkBox);
    m_checkBox.Move(rect);
    client = {std::max(client.cx, rect.right + margin.cx),
              std::max(client.cy, rect.bottom + margin.cy)};
  }

  const LONG rowWidth = m_buttonCtrls.size() * (button.cx + gap.cx) - gap.cx;
  client = {std::max(client.cx, rowWidth + 2 * margin.cx), client.cy + margin.cy + button.cy};
  const int spare = client.cx - rowWidth;
  int x = m_style & MBF_BUTTONS_RIGHT ? spare - margin.cx : spare / 2;
  for (const auto& control : m_buttonCtrls) {
    control->Move(At(x, client.cy - button.cy - margin.cy, button));
    x += button.cx + gap.cx;
  }

  RECT frame = At(0, 0, client);
  AdjustWindowRectEx(&frame, GetWindowLongW(Handle(), GWL_STYLE), FALSE,
                     GetWindowLongW(Handle(), GWL_EXSTYLE));
  Move(frame);
  CentreOnOwner();
}

}  // namespace zorv::desk
