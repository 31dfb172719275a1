#pragma once

#include <future>

#include "tests/core/slot_fixture.h"
#include "tests/support/library_dialogs.h"

// The library's dialogs, run on a thread of their own as a provider would run them, and driven
// from the test's thread.
namespace zorv::test {

struct LoginOutcome {
  int result;
  bool loggedIn, removed, blocked;
  HRESULT error;
};

// A dialog's run on a thread of its own. A test that fails while the dialog is open has it
// cancelled at the end, so that the thread can end.
template <typename Result>
class DialogRun {
 public:
  explicit DialogRun(std::function<Result()> run) : future_(std::async(std::launch::async, run)) {}
  DialogRun(DialogRun&&) = default;
  ~DialogRun() {
    if (future_.valid()) CancelDialogsUntil([&] { return IsReady(); });
  }

  Result Get() {
    if (!IsReady(kDeadline)) throw std::runtime_error("the dialog is still open");
    return future_.get();
  }

 private:
  bool IsReady(std::chrono::milliseconds wait = {}) const {
    return future_.wait_for(wait) == std::future_status::ready;
  }

  std::future<Result> future_;
};

// Locks the reader's slot and runs the login dialog under that lock, as the providers do.
DialogRun<LoginOutcome> StartLogin(const std::wstring& readerName);

// Waits for a message box of the login dialog, closes it and gives its text.
std::wstring AcceptMessage(const wchar_t* title = kMessageTitle);

// A formatted token in a reader of its own, with nobody logged in.
class DialogTest : public SlotTest {
 protected:
  void SetUp() override;

  DialogRun<LoginOutcome> Login() const { return StartLogin(reader.WideName()); }
  bool HolderLoggedIn() const;
  // Logs in with the PIN from outside the dialogs, and logs out again.
  CK_RV TryPin(std::string_view pin) const;
};

}  // namespace zorv::test
