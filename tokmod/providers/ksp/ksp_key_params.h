#pragma once

#include <memory>
#include <string>

#include "tokmod/core/slots/slot.h"

namespace zorv::tokmod {

// One key that a caller of the key storage provider can reach, under a handle of its context.
struct KSP_KEY_PARAMS {
  // The key container's name; empty for an ephemeral key and an imported public key.
  std::wstring name;
  DWORD keySpec = AT_KEYEXCHANGE;
  DWORD length = 0;  // Modulus bits.
  DWORD exportPolicy = 0;
  DWORD keyUsage = 0;  // NCRYPT_ALLOW_* bits.
  bool persisted = false;
  bool open = false;
  bool sessionOnly = false;  // An imported public key, which lives in this context alone.
  // An ephemeral key that this context generated, and which goes when its handle is freed.
  bool madeHere = false;
  HWND ownerWindow = nullptr;
  ObjPtr publicKey, privateKey;
  // The token that holds the key: a slot stands for one token for its whole life.
  std::weak_ptr<Slot> token;

  // Takes what the token says of the key; this context's own flags stay.
  void MergeFrom(const KSP_KEY_PARAMS& other);
  bool IsOn(const SlotPtr& slot) const { return slot && token.lock() == slot; }
  bool IsEphemeral() const { return name.empty() && persisted && !sessionOnly; }
};

using KeyParamsPtr = std::shared_ptr<KSP_KEY_PARAMS>;

// NCRYPT_ALLOW_DECRYPT_FLAG | NCRYPT_ALLOW_SIGNING_FLAG for an exchange key, else signing alone.
constexpr DWORD KeyUsageOfSpec(DWORD keySpec) {
  return keySpec & 1 ? NCRYPT_ALLOW_DECRYPT_FLAG | NCRYPT_ALLOW_SIGNING_FLAG
                     : NCRYPT_ALLOW_SIGNING_FLAG;
}

constexpr KeySlot KeySlotOfKeySpec(DWORD keySpec) {
  return keySpec & 1 ? kExchangeSlot : kSignatureSlot;
}

// The card keeps the first 39 characters of a container name, so names compare on as many.
bool SameKeyName(std::wstring_view a, std::wstring_view b);

}  // namespace zorv::tokmod
