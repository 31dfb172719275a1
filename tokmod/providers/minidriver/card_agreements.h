#pragma once

#include "tokmod/providers/minidriver/card_call.h"

// ECDH on P-256. The card cannot do it, so it runs in software, and only for an imported key, whose
// object holds the private value. An agreement lasts until it is destroyed.
namespace zorv::tokmod {

DWORD CardConstructDHAgreement(CardCall& call, CARD_DH_AGREEMENT_INFO* info);
DWORD CardDeriveKey(CardCall& call, CARD_DERIVE_KEY* info);
DWORD CardDestroyDHAgreement(CardCall& call, BYTE index, DWORD flags);

}  // namespace zorv::tokmod
