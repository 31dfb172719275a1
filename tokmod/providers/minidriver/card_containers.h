#pragma once

#include "tokmod/providers/minidriver/card_call.h"

// The host's container index is the token's container id, and its keys are ordinary token objects.
namespace zorv::tokmod {

struct KeySpecKind {
  CK_KEY_TYPE keyType;
  KeySlot slot;
};

// Nothing for a key spec other than the two of RSA and the two of P-256.
std::optional<KeySpecKind> FindKeySpec(DWORD keySpec);

// An import takes its key slot from the blob, not from the key spec.
DWORD CardCreateContainer(CardCall& call, BYTE index, DWORD flags, DWORD keySpec, DWORD bits,
                          const BYTE* blob);
// Deletes the keys. The certificates and the container map are the host's business.
DWORD CardDeleteContainer(CardCall& call, BYTE index, DWORD reserved);
DWORD CardGetContainerInfo(CardCall& call, BYTE index, DWORD flags, CONTAINER_INFO* info);

}  // namespace zorv::tokmod
