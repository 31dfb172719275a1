#pragma once

#include "tokmod/core/slots/slot.h"
#include "tokmod/providers/common/key_objects.h"

// Putting keys into a container takes two steps: GenerateOnCard or ImportToCard, then ReplaceKeys.
// Keep the slot locked from before the first to after the second, with its objects refreshed and
// the user logged in. A step that fails leaves the card as it was before the first.
namespace zorv::tokmod {

// Has the card generate an RSA or EC pair and fills in the two objects. The other processes hear
// that a generation began, and of a failure; FinishGeneration tells them how it ended once the pair
// is stored or not, since a pair that could not be stored was never made.
[[nodiscard]] CK_RV GenerateOnCard(Slot& slot, const KeyPair& keys);
// Gives `stored`, the result of storing a generated pair.
CK_RV FinishGeneration(Slot& slot, CK_RV stored);

// Writes the keys into card key files. The private key may be missing.
[[nodiscard]] CK_RV ImportToCard(Slot& slot, const KeyPair& keys);

enum class OldCertificate { kKeep, kDelete };

// Stores the keys, switches the key slot over to them, and only then deletes the keys that they
// displace. It succeeds only when the old private key (or the old certificate) is gone; otherwise
// the old objects keep their place and the new ones are deleted. A container id that is new makes
// a container.
[[nodiscard]] CK_RV ReplaceKeys(Slot& slot, KeyLocation location, const KeyPair& keys,
                                OldCertificate certificate = OldCertificate::kKeep);

// Stores the keys in a new container of that name, which appears with them or not at all.
// kAlreadyExists when the name is taken.
[[nodiscard]] CK_RV StoreKeysInNewContainer(Slot& slot, std::wstring_view name, KeySlot keySlot,
                                            const KeyPair& keys, ContainerId& id);

// The same for a key slot's certificate.
[[nodiscard]] CK_RV ReplaceCertificate(Slot& slot, KeyLocation location, const ObjPtr& certificate);

}  // namespace zorv::tokmod
