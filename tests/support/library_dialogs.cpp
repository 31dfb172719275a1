/*
 * Posts IDCANCEL to the windows found for this process, searching anew on each poll, until the
 * condition holds or WaitUntil's deadline passes.
 */
#include "tests/support/library_dialogs.h"

namespace zorv::test {

void CancelDialogsUntil(const std::function<bool()>& condition) {
  std::ignore = WaitUntil([&] {
    for (const WindowDriver& window : WindowDriver::FindAll({.processId = GetCurrentProcessId()})) {
      window.Post(WM_COMMAND, IDCANCEL);
    }
    return condition();
  });
}

}  // namespace zorv::test
