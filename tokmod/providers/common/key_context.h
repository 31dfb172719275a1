#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "tokmod/core/platform/thread_mutex.h"
#include "tokmod/mechanisms/alg_factory.h"
#include "tokmod/providers/common/slot_lists.h"

// What the CryptoAPI provider and the key storage provider hand out as a provider handle.
namespace zorv::tokmod {

// A provider call's failure as its caller is to hear it, by the slot that the call held. Only a
// catch-all (NTE_FAIL, or ERROR_BUSY for a lock that failed) can hide the card: while the slot's
// token is away it is SCARD_E_NO_SMARTCARD, the answer for a slot without a token, and after the
// card's answer was lost NTE_DEVICE_NOT_READY. Any other code says what happened, and stays.
HRESULT ProviderFailure(const Slot* held, HRESULT failure);

class CKeyContext {
 public:
  explicit CKeyContext(uint32_t handle) : handle_(handle) {}
  CKeyContext(const CKeyContext&) = delete;
  CKeyContext& operator=(const CKeyContext&) = delete;
  virtual ~CKeyContext() = default;

  uint32_t handle() const { return handle_; }
  CK_SLOT_ID slotId() const { return slotId_; }
  bool IsTokenNeeded() const { return tokenNeeded_; }
  bool IsSilent() const { return silent_; }
  void SetSilent(bool silent = true) { silent_ = silent; }
  void SetNoTokenNeeded() { tokenNeeded_ = false; }

  // Several threads may share a handle; each call holds this, before any slot lock.
  ThreadMutex& mutex() { return mutex_; }

  // Binds the context to a token: the one in `reader` when it is named (waiting up to 20 s for
  // it), the only one present, or one that holds `container` (every slot when CRYPT_NEWKEYSET is
  // among `flags`), asking the user when several qualify and the context may show a dialog. True
  // when bound or when no token is needed. Call it with no slot locked.
  bool BindToken(DWORD flags, std::wstring_view container, std::wstring_view reader);
  // Why the last BindToken failed: SCARD_E_NO_SMARTCARD, NTE_BAD_KEYSET for no candidate,
  // NTE_SILENT_CONTEXT when only the user could choose, or NTE_FAIL.
  HRESULT BindFailure() const { return bindFailure_; }

  // The bound slot; null when the context has none, or when it has gone.
  SlotPtr BoundSlot() const;
  // Takes the bound slot's lock into `held` and refreshes its objects; a context bound to no slot
  // needs neither. SCARD_E_NO_SMARTCARD when the lock fails because the token is away, NTE_BAD_UID
  // when it fails otherwise, NTE_FAIL when the refresh does.
  [[nodiscard]] HRESULT LockBoundSlot(std::optional<LockedSlot>& held) const;
  // The token's factory, which a token makes when it first works; call it under the slot lock.
  static AlgFactory* TokenFactory(Slot& slot);

 private:
  bool BindChoice(const SlotMap& choices);

  const uint32_t handle_;
  CK_SLOT_ID slotId_ = 0;
  bool tokenNeeded_ = true;
  bool silent_ = false;
  HRESULT bindFailure_ = NTE_FAIL;
  ThreadMutex mutex_;
};

using KeyContextPtr = std::shared_ptr<CKeyContext>;

// The contexts of one Windows session, by handle. Handles come from one counter for the whole
// process, shared by both providers, so that no two ever coincide. Any thread may call.
class CKeyContextManager {
 public:
  CKeyContextManager() = default;
  CKeyContextManager(const CKeyContextManager&) = delete;
  CKeyContextManager& operator=(const CKeyContextManager&) = delete;
  virtual ~CKeyContextManager() = default;

  // A new context under a new handle; null when none can be made.
  KeyContextPtr CreateContext();
  // Null for an unknown handle. A context that is removed lives on while a caller holds it.
  KeyContextPtr FindContext(uint32_t handle) const;
  // NTE_BAD_UID for 0 or an unknown handle.
  [[nodiscard]] HRESULT RemoveContext(uint32_t handle);

  template <typename Context>
  std::shared_ptr<Context> Find(uint32_t handle) const {
    return std::static_pointer_cast<Context>(FindContext(handle));
  }

 protected:
  virtual KeyContextPtr CreateContext(uint32_t handle) = 0;

 private:
  static uint32_t NextHandle();

  mutable ThreadMutex mutex_;
  std::map<uint32_t, KeyContextPtr> contexts_;
};

// The manager of one provider's contexts.
template <typename Context>
class KeyContextManagerOf : public CKeyContextManager {
 public:
  using CKeyContextManager::CreateContext;

 protected:
  KeyContextPtr CreateContext(uint32_t handle) override {
    return std::make_shared<Context>(handle);
  }
};

}  // namespace zorv::tokmod
