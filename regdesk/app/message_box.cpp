/*
 * Shows the program's message boxes through a shared dialog class, with captions and icons chosen
 * from the MB_ style and button texts from the language table. A box has its own window class,
 * which is how CloseMessageBox finds it without a pointer.
 */
#include "regdesk/app/message_box.h"

#include "regdesk/res/resource.h"
#include "tokdesk/common/language_table.h"
#include "tokdesk/common/message_box_dialog.h"
#include "winkit/resource.h"

namespace zorv::regdesk {
namespace {

using desk::GetLangText;

constexpr wchar_t kProfileKey[] = LR"(Software\Local AppWizard-Generated Applications\RegDesk)";

class CTrayMessageBox : public desk::CMessageBoxDialog {
 public:
  using CMessageBoxDialog::CMessageBoxDialog;

 protected:
  bool OnInitDialog() override {
    // This is the title bar's icon; the one that HeadingFor picks goes in separately.
    Send(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(winkit::ResourceIcon(IDI_PROGRAM)));
    return CMessageBoxDialog::OnInitDialog();
  }
};

struct Heading {
  const wchar_t* icon;
  std::wstring caption;
};

Heading HeadingFor(UINT style, const std::wstring& title) {
  const std::wstring information = GetLangText(2002, L"ZORV - Information");
  // The mask keeps the icon bits alone: MB_YESNO | MB_ICONINFORMATION | MB_TOPMOST is 0x40044, of
  // which 0x40 is left, so the passed title goes unused.
  switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
      return {IDI_ERROR, information};
    case MB_ICONQUESTION:
      return {IDI_QUESTION, GetLangText(2003, L"ZORV - Choose")};
    case MB_ICONWARNING:
      return {IDI_WARNING, GetLangText(2001, L"ZORV - Warning")};
    case MB_ICONINFORMATION:
      return {IDI_INFORMATION, information};
    default:
      return {IDI_INFORMATION, title};
  }
}

}  // namespace

bool ShowMessageBox(const std::wstring& text, const std::wstring& title, UINT style,
                    unsigned countdown) {
  winkit::RegisterDialogClass(TEXT(MESSAGE_BOX_CLASS));
  const auto [icon, caption] = HeadingFor(style, title);
  CTrayMessageBox box({.templateId = IDD_MESSAGE_BOX,
                       .title = caption.empty() ? kProgramTitle : caption,
                       .icon = LoadIconW(nullptr, icon),
                       .closeMessage = WM_CLOSE_MESSAGEBOX,
                       .closeResult = IDNO,
                       .profileKey = kProfileKey,
                       .captions = {{IDOK, GetLangText(1, L"OK")},
                                    {IDYES, GetLangText(3, L"Yes")},
                                    {IDNO, GetLangText(4, L"No")}}},
                      text, style);
  box.SetCountdown(countdown);
  // Everything but Yes gives false, including OK and a box ended by CloseMessageBox.
  return box.DoModal(winkit::ModalOwner()) == IDYES;
}

void CloseMessageBox() {
  if (const HWND box = FindWindowW(TEXT(MESSAGE_BOX_CLASS), nullptr)) {
    // Waits until the box has handled the message, which ends it with IDNO, its closeResult.
    SendMessageW(box, WM_CLOSE_MESSAGEBOX, 0, 0);
  }
}

}  // namespace zorv::regdesk
