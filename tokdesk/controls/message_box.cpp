#include "tokdesk/controls/message_box.h"

#include "tokdesk/controls/skin_button.h"
#include "tokdesk/res/resource.h"
#include "winkit/resource.h"

namespace zorv::tokdesk {
namespace {

using desk::GetLangText;

constexpr wchar_t kProfileKey[] = L"Software\\ZORV-CA\\ZORV-CA Kel Token Manager";
constexpr COLORREF kBackground = RGB(245, 245, 240);

// A lone OK and Yes/No have ids of their own and no default button; Escape answers No.
desk::MsgBoxButtons SkinnedButtons(UINT style) {
  desk::MsgBoxButtons buttons = desk::StandardButtons(style);
  const bool question = buttons.Has(IDYES);
  if (!question && buttons.escapeButton != IDOK) return buttons;
  for (desk::MsgBoxButton& button : buttons.row) {
    if (button.id == IDOK) button.id = IDC_MESSAGE_OK;
    if (button.id == IDYES) button.id = IDC_MESSAGE_YES;
    if (button.id == IDNO) button.id = IDC_MESSAGE_NO;
  }
  buttons.defaultButton = desk::kNoButton;
  buttons.escapeButton = question ? IDC_MESSAGE_NO : IDC_MESSAGE_OK;
  return buttons;
}

HICON Icon(UINT style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
      return LoadIcon(nullptr, IDI_ERROR);
    case MB_ICONQUESTION:
      return LoadIcon(nullptr, IDI_QUESTION);
    case MB_ICONWARNING:
      return winkit::ResourceIcon(ICO_WARNING);
    case MB_ICONINFORMATION:
      return LoadIcon(nullptr, IDI_INFORMATION);
    default:
      return winkit::ResourceIcon(ICO_NOTICE);
  }
}

std::unique_ptr<winkit::Window> MakeButton() {
  auto button = std::make_unique<CSkinButton>();
  button->SetImages({IMG_MESSAGE_BUTTON, IMG_MESSAGE_BUTTON_HOVER});
  return button;
}

}  // namespace

int ShowMessageBox(const std::wstring& text, UINT style, unsigned countdown) {
  desk::CMessageBoxDialog box({.templateId = IDD_MESSAGE_BOX,
                               .title = kMessageBoxTitle,
                               .icon = Icon(style),
                               .closeMessage = WM_CLOSE_MESSAGEBOX,
                               .closeResult = IDCANCEL,
                               .profileKey = kProfileKey,
                               .buttons = SkinnedButtons,
                               .captions = {{IDC_MESSAGE_OK, GetLangText(1422, L"OK")},
                                            {IDC_MESSAGE_YES, GetLangText(3534, L"Yes")},
                                            {IDC_MESSAGE_NO, GetLangText(3535, L"No")}},
                               .makeButton = MakeButton,
                               .background = kBackground},
                              text, style);
  box.SetCountdown(countdown);
  const int result = box.DoModal(winkit::ModalOwner());
  if (result == IDC_MESSAGE_YES) return kAnswerYes;
  return result == IDC_MESSAGE_NO ? kAnswerNo : result;
}

}  // namespace zorv::tokdesk
