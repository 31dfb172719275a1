#pragma once

#include <string>

#include "base/win32.h"

namespace zorv::regdesk {

inline constexpr wchar_t kProgramTitle[] = L"RegDesk";

// Ends an open box as if No had been chosen.
inline constexpr UINT WM_CLOSE_MESSAGEBOX = 6685;

// True for Yes. The title shows only when the style has no icon; each icon has a caption of its
// own.
bool ShowMessageBox(const std::wstring& text, const std::wstring& title, UINT style,
                    unsigned countdown = 0);

// Ends the innermost open box, if any.
void CloseMessageBox();

}  // namespace zorv::regdesk
