#pragma once

#include "tokdesk/controls/picture_button.h"

namespace zorv::tokdesk {

// A check box without a caption; its "selected" picture is the ticked one. A click flips it before
// the parent hears of the click.
class CSkinCheckBox : public CPictureButton {
 public:
  bool IsChecked() const { return IsSelected(); }
  void SetCheck(bool checked) { SetSelected(checked); }

 private:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == BM_GETCHECK) return IsChecked() ? BST_CHECKED : BST_UNCHECKED;
    if (message == WM_LBUTTONDBLCLK) message = WM_LBUTTONDOWN;  // Two quick clicks flip it twice.
    return CPictureButton::WindowProc(message, wParam, lParam);
  }

  void OnReflectedCommand(int code) override {
    if (code == BN_CLICKED) SetCheck(!IsChecked());
  }

  // The box takes the size of the picture it shows.
  void PaintFace(HDC dc, const winkit::Image& image) override {
    const RECT bounds = image.Bounds(), client = ClientRect();
    if (!EqualRect(&bounds, &client)) {
      SetWindowPos(Handle(), nullptr, 0, 0, bounds.right, bounds.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    PaintImage(dc, image, bounds);
  }
};

}  // namespace zorv::tokdesk
