#include "winkit/painted_window.h"

#include "winkit/gdi.h"

namespace zorv::winkit {

void PaintParentBackground(HWND child, HDC dc) {
  const HWND parent = GetParent(child);
  POINT origin = {};
  MapWindowPoints(child, parent, &origin, 1);
  const SavedDc saved(dc);
  OffsetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
  SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
}

LRESULT PaintedWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      PaintBuffered(BeginPaint(Handle(), &paint));
      EndPaint(Handle(), &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintBuffered(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_SETCURSOR:
      if (!WantsHandCursor()) break;
      SetCursor(LoadCursor(nullptr, IDC_HAND));
      return TRUE;
  }
  return Window::WindowProc(message, wParam, lParam);
}

void PaintedWindow::PaintBuffered(HDC target) {
  const BackBuffer buffer(target, ClientRect());
  PaintParentBackground(Handle(), buffer.Dc());
  Paint(buffer.Dc());
}

}  // namespace zorv::winkit
