// Goes through the running token manager's pages as a user would, saves a picture of each, and
// closes the program: a demonstration for a machine without a display.

#include <iostream>

#include "base/text.h"
#include "tests/support/window_driver.h"
#include "tokdesk/controls/cert_list_ctrl.h"
#include "tokdesk/controls/window_names.h"
#include "tokdesk/res/resource.h"
#include "tools/client/token_module.h"

using namespace zorv;
using test::WindowDriver;

namespace {

void Save(const WindowDriver& window, const std::string& name) {
  window.Screenshot(name);
  std::cout << "    saved " << name << ".png\n" << std::flush;
}

// The page or sub-page that shows a control of this id.
WindowDriver PageWith(const WindowDriver& main, int controlId) {
  WindowDriver page;
  const auto found = [&] {
    const WindowDriver control = main.FindControl(controlId);
    return control && (page = control.Parent()) != main;
  };
  if (!test::WaitUntil(found))
    throw std::runtime_error("no page shows control " + std::to_string(controlId));
  return page;
}

void ShowCertificates(const WindowDriver& main) {
  main.Control(IDC_CERTIFICATE_BUTTON).Click();
  const WindowDriver login = PageWith(main, IDC_PIN);
  Save(main, "demo_login");
  login.Control(IDC_PIN).Type(Utf8ToWide(client::kUserPin));
  login.Press(VK_RETURN);
  const WindowDriver list = PageWith(main, IDC_CERT_LIST).Control(IDC_CERT_LIST);
  list.ClickAt(40, 30);  // The first row opens and shows its buttons.
  list.Control(tokdesk::ID_CERT_EXPORT);
  Save(main, "demo_certificates");
}

void ShowManageToken(const WindowDriver& main) {
  main.Control(IDC_MANAGE_TOKEN_BUTTON).Click();
  PageWith(main, IDC_CURRENT_NAME).Control(IDC_CURRENT_NAME).AwaitText(L"Demo");
  Save(main, "demo_token_name");
  // The new-name field has the same id as the button.
  PageWith(main, IDC_CHANGE_NAME_BUTTON).Control(IDC_CHANGE_PIN_BUTTON).Click();
  PageWith(main, IDC_NEW_PIN_CAPTION)
      .Control(IDC_NEW_PIN_CAPTION)
      .AwaitText(L"New User Pin (8 to 12 characters)");
  Save(main, "demo_change_pin");
}

void ShowAbout(const WindowDriver& main) {
  main.Control(IDC_ABOUT_LINK).Click();
  const WindowDriver about =
      WindowDriver::Await({.processId = main.ProcessId(), .control = IDC_VERSION});
  Save(about, "demo_about");
  about.Control(IDC_ABOUT_CLOSE).Click();
  about.AwaitClosed();
}

}  // namespace

int main() try {
  const WindowDriver main = WindowDriver::Await({.className = tokdesk::kMainWindowClass});
  main.Control(IDC_TOKEN_LIST).AwaitText(L"Demo");
  if (!test::WaitUntil([] { return !WindowDriver::Find({.title = tokdesk::kProgressTitle}); }))
    throw std::runtime_error("the progress window stayed");
  Save(main, "demo_home");
  ShowCertificates(main);
  ShowManageToken(main);
  ShowAbout(main);
  main.Close();
  return 0;
} catch (const std::exception& error) {
  std::cerr << "error: " << error.what() << '\n';
  return 1;
}
