#pragma once

#include <optional>

#include "winkit/window.h"

namespace zorv::winkit {

// Registers the system's dialog class under a name of our own, for templates with a CLASS line.
// True also when it is registered already.
bool RegisterDialogClass(const wchar_t* name);

// The innermost modal dialog of the calling thread, which is to own the next one; null when there
// is none. Unlike the active window it does not vanish while the user works in another program.
HWND ModalOwner();

// A dialog made from a template of this module.
class Dialog : public Window {
 public:
  static constexpr int kNoResult = -1;

  explicit Dialog(int templateId) : templateId_(templateId) {}

  // Runs a loop of its own, so that PreTranslateMessage sees the keys. Gives the value passed to
  // EndDialog; kNoResult when the dialog could not be made, was destroyed or met WM_QUIT.
  int DoModal(HWND owner = nullptr);
  void EndDialog(int result);

  // A modeless dialog, or a child when the template says so. It is destroyed with this object.
  bool Create(HWND parent);

  bool PreTranslateMessage(MSG& message) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(int id, int code) override;

  // True lets the system give the focus to the first control.
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // Called by DoModal between two messages, when no handler that its loop started is running.
  virtual void AfterMessage() {}

  void Bind(Window& control, int id) { control.Attach(GetDlgItem(Handle(), id)); }
  // Fills the dialog and the ground of its controls with a colour.
  void SetBackground(COLORREF colour);
  // Centres the dialog on its owner, or without a visible one on the screen.
  void CentreOnOwner();

 private:
  static INT_PTR CALLBACK DialogProc(HWND handle, UINT message, WPARAM, LPARAM lParam) noexcept;

  int templateId_;
  std::optional<int> result_;
  std::optional<COLORREF> background_;
};

}  // namespace zorv::winkit
