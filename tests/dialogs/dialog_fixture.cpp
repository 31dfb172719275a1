#include "tests/dialogs/dialog_fixture.h"

#include "tokmod/providers/ui/login_ui.h"

namespace zorv::test {

DialogRun<LoginOutcome> StartLogin(const std::wstring& readerName) {
  const SlotPtr slot = AwaitToken(readerName);
  return DialogRun<LoginOutcome>([slot] {
    LockedSlot locked(slot);
    CLoginUI login(slot);
    const int result = login.Run();
    return LoginOutcome{result, login.IsLoggedIn(), login.IsRemoved(), login.IsBlocked(),
                        login.error()};
  });
}

std::wstring AcceptMessage(const wchar_t* title) {
  const WindowDriver box = WindowDriver::Await({.title = title});
  std::wstring text;
  for (const std::wstring& part : box.Texts()) {
    if (part != L"OK") text += part;
  }
  box.Control(IDOK).Click();
  box.AwaitClosed();
  return text;
}

void DialogTest::SetUp() {
  SlotTest::SetUp();
  tokmod::PinDialogChoices::Save({});
  Open()->GetAuthManager()->LogoutAll();
}

bool DialogTest::HolderLoggedIn() const { return IsUserLoggedIn(*Open()->GetAuthManager()); }

CK_RV DialogTest::TryPin(std::string_view pin) const {
  const LockedSlot slot = Open();
  const CK_RV result = LoginWithPin(*slot->GetAuthManager(), CKU_USER, AsBytes(pin));
  slot->GetAuthManager()->LogoutAll();
  return result;
}

}  // namespace zorv::test
