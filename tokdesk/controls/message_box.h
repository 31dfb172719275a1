#pragma once

#include "tokdesk/common/language_table.h"
#include "tokdesk/common/message_box_dialog.h"

namespace zorv::tokdesk {

// Never visible: it serves to find an open box.
inline constexpr wchar_t kMessageBoxTitle[] = L"ZORV_MSGBOX_TOKENMANAGER_1@98100a";
inline constexpr UINT WM_CLOSE_MESSAGEBOX = 6731;

inline constexpr int IDC_MESSAGE_OK = 1124;
inline constexpr int IDC_MESSAGE_YES = 2004;
inline constexpr int IDC_MESSAGE_NO = 2006;

inline constexpr int kAnswerYes = 1;
inline constexpr int kAnswerNo = 0;

// There is no third button, so these boxes have no default one.
inline constexpr UINT kNoticeStyle = MB_OK | MB_DEFBUTTON3;
inline constexpr UINT kQuestionStyle = MB_YESNO | MB_DEFBUTTON3;

// The token manager's skinned box. Gives kAnswerYes, kAnswerNo, or else the id that ended the box:
// IDCANCEL when WM_CLOSE_MESSAGEBOX did. Other windows' messages are delivered meanwhile.
int ShowMessageBox(const std::wstring& text, UINT style, unsigned countdown = 0);

inline void ShowWarning(desk::LangText text) {
  ShowMessageBox(desk::GetLangText(text), MB_ICONWARNING);
}
inline void ShowError(desk::LangText text) {
  ShowMessageBox(desk::GetLangText(text), MB_ICONERROR);
}
inline void ShowNotice(desk::LangText text) {
  ShowMessageBox(desk::GetLangText(text), kNoticeStyle);
}
inline bool Ask(const std::wstring& question) {
  return ShowMessageBox(question, kQuestionStyle) == kAnswerYes;
}

}  // namespace zorv::tokdesk
