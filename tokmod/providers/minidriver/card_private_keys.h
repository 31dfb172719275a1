#pragma once

#include "tokmod/providers/minidriver/card_call.h"

// The host's RSA data are little-endian; an ECDSA signature is r then s, big-endian.
namespace zorv::tokmod {

DWORD CardSignData(CardCall& call, CARD_SIGNING_INFO* info);
DWORD CardRSADecrypt(CardCall& call, CARD_RSA_DECRYPT_INFO* info);

}  // namespace zorv::tokmod
