#include "tokdesk/common/message_box_buttons.h"

#include <algorithm>

namespace zorv::desk {
namespace {

constexpr MsgBoxButton kOk = {IDOK, L"&Ok"};
constexpr MsgBoxButton kCancel = {IDCANCEL, L"&Cancel"};
constexpr MsgBoxButton kAbort = {IDABORT, L"&Abort"};
constexpr MsgBoxButton kRetry = {IDRETRY, L"&Retry"};
constexpr MsgBoxButton kTryAgain = {IDTRYAGAIN, L"&Retry"};
constexpr MsgBoxButton kIgnore = {IDIGNORE, L"&Ignore"};
constexpr MsgBoxButton kIgnoreAll = {IDIGNOREALL, L"Ignore &all"};
constexpr MsgBoxButton kYes = {IDYES, L"&Yes"};
constexpr MsgBoxButton kYesToAll = {IDYESTOALL, L"Yes to &all"};
constexpr MsgBoxButton kNo = {IDNO, L"&No"};
constexpr MsgBoxButton kNoToAll = {IDNOTOALL, L"No to a&ll"};
constexpr MsgBoxButton kContinue = {IDCONTINUE, L"&Continue"};
constexpr MsgBoxButton kSkip = {IDSKIP, L"&Skip"};
constexpr MsgBoxButton kSkipAll = {IDSKIPALL, L"Skip &all"};
constexpr MsgBoxButton kHelp = {IDHELP, L"&Help"};

constexpr size_t kLastDefaultIndex = 5;

std::vector<MsgBoxButton> YesNoRow(UINT style) {
  std::vector<MsgBoxButton> row = {kYes};
  if (style & MBF_YES_TO_ALL) row.push_back(kYesToAll);
  row.push_back(kNo);
  if (style & MBF_NO_TO_ALL) row.push_back(kNoToAll);
  if ((style & MB_TYPEMASK) == MB_YESNOCANCEL) row.push_back(kCancel);
  return row;
}

std::vector<MsgBoxButton> Row(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {kOk, kCancel};
    case MB_ABORTRETRYIGNORE:
      return {kAbort, kRetry, kIgnore};
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return YesNoRow(style);
    case MB_RETRYCANCEL:
      return {kRetry, kCancel};
    case MB_CANCELTRYCONTINUE:
      return {kCancel, kTryAgain, kContinue};
    case MB_CONTINUEABORT:
      return {kContinue, kAbort};
    case MB_SKIPSKIPALLCANCEL:
      return {kSkip, kSkipAll, kCancel};
    case MB_IGNOREIGNOREALLCANCEL:
      return {kIgnore, kIgnoreAll, kCancel};
    default:
      return {kOk};
  }
}

}  // namespace

bool MsgBoxButtons::Has(int id) const {
  return std::ranges::find(row, id, &MsgBoxButton::id) != row.end();
}

MsgBoxButtons StandardButtons(UINT style) {
  MsgBoxButtons buttons = {Row(style)};
  buttons.defaultButton = buttons.row.front().id;
  if (buttons.Has(IDOK)) buttons.escapeButton = IDOK;
  if (buttons.Has(IDCANCEL)) buttons.escapeButton = IDCANCEL;
  if (style & MB_HELP) buttons.row.push_back(kHelp);
  return buttons;
}

void ChooseDefaultButton(MsgBoxButtons& buttons, UINT style) {
  size_t index = (style & MB_DEFMASK) / MB_DEFBUTTON2;
  if (index == 0) return;
  if (index > kLastDefaultIndex) index = 0;
  if (index < buttons.row.size()) buttons.defaultButton = buttons.row[index].id;
}

}  // namespace zorv::desk
