#pragma once

#include "tokmod/providers/minidriver/card_call.h"

namespace zorv::tokmod {

DWORD CardQueryCapabilities(CardCall& call, CARD_CAPABILITIES* capabilities);
DWORD CardQueryKeySizes(CardCall& call, DWORD keySpec, DWORD flags, CARD_KEY_SIZES* sizes);

DWORD CardGetProperty(CardCall& call, const wchar_t* name, BYTE* data, DWORD capacity, DWORD* size,
                      DWORD flags);
DWORD CardSetProperty(CardCall& call, const wchar_t* name, const BYTE* data, DWORD size,
                      DWORD flags);
DWORD CardGetContainerProperty(CardCall& call, BYTE index, const wchar_t* name, BYTE* data,
                               DWORD capacity, DWORD* size, DWORD flags);
DWORD CardSetContainerProperty(CardCall& call, BYTE index, const wchar_t* name, const BYTE* data,
                               DWORD size, DWORD flags);

}  // namespace zorv::tokmod
