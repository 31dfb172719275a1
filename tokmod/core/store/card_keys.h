#pragma once

#include "tokmod/core/objects/object.h"

namespace zorv::tokmod {

// The card key files or slots that keys of this kind may have, in the order they are handed out.
std::vector<uint16_t> KeyFileIds(CK_OBJECT_CLASS objectClass, CK_KEY_TYPE keyType);

// CKA_KEY_FID can come from an application's template, so only this says that it names a key file.
bool HasCardKeyFile(const IObj& object);

// Object files can be read without a PIN. This empties the secret attributes of a sensitive or
// non-extractable key that the card holds, except those that a software mechanism still needs.
// True when it emptied any.
bool DropCardHeldSecrets(IObj& key);

}  // namespace zorv::tokmod
