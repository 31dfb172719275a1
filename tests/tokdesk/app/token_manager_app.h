#pragma once

#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/window_driver.h"

namespace zorv::tokdesk {

// The installed token manager, started for a test and closed at its end.
class TokenManagerApp {
 public:
  // Returns once the window shows its token list.
  explicit TokenManagerApp(std::wstring_view arguments = {});
  ~TokenManagerApp();

  const test::WindowDriver& Window() const { return window_; }
  test::WindowDriver Control(int id) const { return window_.Control(id); }
  const test::ChildProcess& Process() const { return process_; }

  std::vector<std::wstring> Tokens() const { return Control(kTokenList).Items(); }
  std::wstring SelectedToken() const { return Control(kTokenList).Text(); }
  void AwaitTokens(const std::vector<std::wstring>& tokens) const;
  void SelectToken(const std::wstring& label) const;
  std::wstring LoginText() const { return Control(kLoginButton).Text(); }

  // The page or sub-page that shows a control of this id; waits for it.
  test::WindowDriver PageWith(int controlId) const;
  test::WindowDriver FindPageWith(int controlId) const;  // Does not wait.
  // Shows the Login page with the Login button and logs in.
  void LogIn(std::wstring_view pin) const;
  // Logs in through the Certificate button and opens the list's first row; gives the list.
  test::WindowDriver OpenCertificateList(std::wstring_view pin) const;
  // Exports the open row's certificate to that file through the save dialog, and waits for the
  // program to say that it is done.
  void ExportCertificate(const test::WindowDriver& list, const std::filesystem::path& path) const;

  // The open message box of the program, once it shows this text; then answers it.
  void AwaitMessage(std::wstring_view text) const;
  test::WindowDriver AwaitMessageBox() const;

  // The Home page's problem lines, once they are these; what they are otherwise.
  std::vector<std::wstring> AwaitProblems(const std::vector<std::wstring>& expected) const;
  // Which picture the health indicator shows: 0 red, 1 amber, 2 green; -1 for none of them.
  int IndicatorImage() const;
  void AwaitIndicator(int image) const;

  static constexpr int kTokenList = 1016;
  static constexpr int kLoginButton = 1013;

 private:
  test::ChildProcess process_;
  test::WindowDriver window_;
};

}  // namespace zorv::tokdesk
