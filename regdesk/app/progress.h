#pragma once

#include <string>

#include "include/tokmod_aux.h"

// What the program does about the library's extended events, whichever process caused them.
namespace zorv::regdesk {

// Empty when the event is not worth a balloon.
std::wstring ProgressText(CK_ULONG event, CK_ULONG data);

// Whether the token's certificates may have changed.
bool ChangesCertificates(CK_ULONG event, CK_ULONG data);

}  // namespace zorv::regdesk
