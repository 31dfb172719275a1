#include "tokdesk/pages/container_prompt.h"

#include "base/text.h"
#include "tokdesk/controls/message_box.h"
#include "tokdesk/controls/progress_window.h"

namespace zorv::tokdesk {

using desk::GetLangText;

std::wstring AnsiToText(ByteView bytes) {
  const std::string_view text = AsText(bytes);
  return NarrowToWide(text.substr(0, text.find('\0')), CP_ACP);
}

bool CContainerPrompt::ConfirmDeletion(ByteView containerName) {
  return Ask(GetLangText(5147, L"Are you want to delete container '") + AnsiToText(containerName) +
             GetLangText(5148, L"'?\nClick 'Yes' to continue, Click 'No' to abort this action."));
}

void CContainerPrompt::ShowBusy(bool busy) {
  ShowProgress(busy);
  if (busy) SetProgressText(GetLangText(6015, L"Deleting container..."));
}

}  // namespace zorv::tokdesk
