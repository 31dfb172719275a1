#pragma once

#include <string>

#include "include/tokmod_aux.h"
#include "tokdesk/common/language_table.h"

namespace zorv::tokdesk {

// The texts of one place that reports a refused PIN; `wrong` may show the tries left with %d.
struct PinTexts {
  desk::LangText blocked, lastTry, wrong;
};

// "Blocked" only for a PIN that is locked, "invalid" only for a wrong one with its tries left
// (-1 when the card did not say), and any other failure with its code.
std::wstring PinFailureText(CK_RV result, int triesLeft, const PinTexts& texts);

std::wstring TokenFailureText(CK_RV result);

}  // namespace zorv::tokdesk
