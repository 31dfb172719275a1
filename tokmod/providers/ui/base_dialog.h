#pragma once

#include <functional>
#include <map>

#include "base/win32.h"

namespace zorv::tokmod {

// A modal dialog from a template of this module, on the calling thread, whose messages go to the
// handlers that the concrete dialog registers in its constructor.
class CBaseDialog {
 public:
  using Handler = std::function<INT_PTR(WPARAM, LPARAM)>;

  CBaseDialog(int templateId, HWND owner);
  CBaseDialog(const CBaseDialog&) = delete;
  virtual ~CBaseDialog();

  // The value passed to EndDialog, or -1 when the dialog could not be made.
  INT_PTR DoModal();

  HWND Handle() const { return IsWindow(window_) ? window_ : nullptr; }
  HWND Owner() const { return owner_; }

 protected:
  // The first handler of a message counts; a message without one gets the default processing.
  void AddHandler(UINT message, Handler handler);

  void EndWith(INT_PTR result) const { EndDialog(window_, result); }
  HWND Item(int id) const { return GetDlgItem(window_, id); }
  void EnableItem(int id, bool enabled) const { EnableWindow(Item(id), enabled); }
  void ShowItem(int id, bool shown) const { ShowWindow(Item(id), shown ? SW_SHOW : SW_HIDE); }
  bool IsChecked(int id) const { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }
  void Check(int id, bool checked) const {
    CheckDlgButton(window_, id, checked ? BST_CHECKED : BST_UNCHECKED);
  }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

  std::map<UINT, Handler> handlers_;
  HWND window_ = nullptr;
  const int templateId_;
  const HWND owner_;
};

// Centres a dialog on its owner within the owner's monitor, or without a visible owner on the
// primary monitor's work area.
void CenterOnMonitor(HWND window);

// Brings a dialog of a program in the background to the front, and keeps it topmost.
void ForceForeground(HWND window, bool activateFirst = false);

}  // namespace zorv::tokmod
