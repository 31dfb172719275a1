#pragma once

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
