#pragma once

#include <string_view>
#include <vector>

#include "base/win32.h"

namespace zorv::desk {

// Style bits beside those of the Windows message box.
inline constexpr UINT MBF_REMEMBER_DISPLAY = 0x01000000;
inline constexpr UINT MBF_REMEMBER_ANSWER = 0x02000000;
inline constexpr UINT MBF_YES_TO_ALL = 0x04000000;
inline constexpr UINT MBF_NO_TO_ALL = 0x08000000;
inline constexpr UINT MBF_BUTTONS_RIGHT = 0x10000000;
inline constexpr UINT MBF_NO_BEEP = 0x20000000;

// Button sets and results beside those of the Windows message box.
inline constexpr UINT MB_CONTINUEABORT = 7, MB_SKIPSKIPALLCANCEL = 8, MB_IGNOREIGNOREALLCANCEL = 9;
inline constexpr int IDYESTOALL = 14, IDNOTOALL = 15, IDSKIP = 16, IDSKIPALL = 17, IDIGNOREALL = 18;

inline constexpr int kNoButton = -1;

struct MsgBoxButton {
  int id;
  std::wstring_view text;
};

struct MsgBoxButtons {
  std::vector<MsgBoxButton> row;  // From left to right.
  int defaultButton = kNoButton;
  int escapeButton = kNoButton;

  bool Has(int id) const;
};

// The buttons of a style's set, with Help when it is asked for.
MsgBoxButtons StandardButtons(UINT style);

// Applies the style's MB_DEFBUTTON bits; they change nothing when the row is too short.
void ChooseDefaultButton(MsgBoxButtons& buttons, UINT style);

}  // namespace zorv::desk
