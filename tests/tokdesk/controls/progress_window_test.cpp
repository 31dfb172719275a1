/*
 * Checks that the progress bar keeps moving while the thread that asked for it handles no
 * messages. The dialog runs on a DialogThread, and ShowProgress turns it on and off from the
 * test's thread.
 */
#include "tokdesk/controls/progress_window.h"

#include <gtest/gtest.h>

#include "tests/support/window_driver.h"
#include "tokdesk/controls/window_names.h"
#include "tokdesk/res/resource.h"
#include "winkit/dialog_thread.h"

namespace zorv::tokdesk {
namespace {

using test::WaitUntil;
using test::WindowDriver;

// This thread stands for the busy user-interface thread: it handles no message while it waits.
TEST(ProgressWindowTest, TheMarqueeMovesWhileTheUserInterfaceThreadIsBusy) {
  CProgressDlg progress;
  const winkit::DialogThread thread(progress);
  // FindWindowW finds hidden windows too, so this waits for the window to exist, not to be shown.
  ASSERT_TRUE(WaitUntil([] { return FindWindowW(nullptr, kProgressTitle) != nullptr; }));
  ShowProgress(true);
  const WindowDriver window = WindowDriver::Await({.title = kProgressTitle});
  const WindowDriver bar = window.Control(IDC_PROGRESS_BAR);

  const std::vector<uint32_t> first = bar.Picture();
  EXPECT_TRUE(WaitUntil([&] { return bar.Picture() != first; })) << "the bar stood still";
  ShowProgress(false);
}

}  // namespace
}  // namespace zorv::tokdesk
