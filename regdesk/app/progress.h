#pragma once

#include <string>

#include "include/tokmod_aux.h"

// What the program does about the library's extended events, whichever process caused them.
namespace zorv::regdesk {

// Empty when the event is not worth a balloon.
std::wstring ProgressText(CK_ULONG event, CK_ULONG data);

// Whether the token's certificates may have changed, and so are to be read again: before the
// event's balloon, or after it.
enum class Refresh { kNone, kBeforeBalloon, kAfterBalloon };
Refresh RefreshFor(CK_ULONG event, CK_ULONG data);

}  // namespace zorv::regdesk
