/*
 * Chooses the text for a failed PIN entry from the result code and the tries left.
 */
#include "tokdesk/pages/pin_messages.h"

namespace zorv::tokdesk {

std::wstring PinFailureText(CK_RV result, int triesLeft, const PinTexts& texts) {
  const bool wrong = result == CKR_PIN_INCORRECT;
  if (result == CKR_PIN_LOCKED || (wrong && triesLeft == 0))
    return desk::GetLangText(texts.blocked);
  // For a wrong PIN, 0 tries give `blocked`, 1 gives `lastTry`, 3 gives `wrong` with 3 as its
  // argument, and -1 falls through to the error code.
  if (wrong && triesLeft == 1) return desk::GetLangText(texts.lastTry);
  if (wrong && triesLeft > 1) {
    return desk::FormatLangText(texts.wrong.id, texts.wrong.english, {triesLeft});
  }
  return TokenFailureText(result);
}

std::wstring TokenFailureText(CK_RV result) {
  return desk::FormatLangText(5190, L"The token could not do this. Error code: 0x%08X", {result});
}

}  // namespace zorv::tokdesk
