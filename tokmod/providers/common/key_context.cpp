/*
 * Ties provider handles to contexts, and each context to the slot whose token it works with.
 * BindToken settles on a slot id once; later calls look the slot up again by that id through
 * BoundSlot and lock it with LockBoundSlot, so a context does not keep a slot alive. The context
 * manager guards its map with its own mutex and makes new contexts outside it.
 */
#include "tokmod/providers/common/key_context.h"

#include <atomic>

#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"

namespace zorv::tokmod {
namespace {

constexpr int kReaderAttempts = 20;
constexpr DWORD kReaderPauseMs = 1000;

// The first slot of that reader once it holds a token, waiting for one to arrive; 0 for none.
CK_SLOT_ID WaitForReaderToken(std::wstring_view reader) {
  // 20 tries with a pause of 1000 ms make the 20 s. The slots are listed anew each time, so a
  // reader plugged in meanwhile is found.
  for (int attempt = 0; attempt < kReaderAttempts; ++attempt) {
    const SlotMap slots = ListSlotsByReader(reader);
    if (!slots.empty() && slots.begin()->second->HasToken()) return slots.begin()->first;
    Sleep(kReaderPauseMs);
  }
  return 0;
}

bool IsCandidate(const SlotPtr& slot) {
  if (!slot->HasToken()) return false;
  const LockedSlot locked(slot);
  return locked && slot->IsApplicationPresent();
}

}  // namespace

bool CKeyContext::BindToken(DWORD flags, std::wstring_view container, std::wstring_view reader) {
  if (!tokenNeeded_) return true;
  bindFailure_ = NTE_FAIL;
  if (!reader.empty()) {
    const CK_SLOT_ID id = WaitForReaderToken(reader);
    if (id != 0) slotId_ = id;
    return id != 0;
  }
  const SlotMap tokens = ListTokenSlots();
  // A sole token is taken without looking for the container on it.
  if (tokens.size() <= 1) {
    if (tokens.empty()) {
      bindFailure_ = SCARD_E_NO_SMARTCARD;
      return false;
    }
    slotId_ = tokens.begin()->first;
    return true;
  }
  if (container.empty()) return BindChoice(tokens);
  // A new container is on no token yet, so every slot is a choice; BindChoice drops those without
  // a token.
  return BindChoice(flags & CRYPT_NEWKEYSET ? ListAllSlots() : ListSlotsWithContainer(container));
}

bool CKeyContext::BindChoice(const SlotMap& choices) {
  CK_SLOT_ID candidate = 0;
  size_t candidates = 0;
  for (const auto& [id, slot] : choices) {
    // The last match wins, which matters only when it is the sole one: with two, a silent context
    // fails and any other asks the user.
    if (IsCandidate(slot)) candidate = id, ++candidates;
  }
  if (candidates == 0 || (candidates > 1 && silent_)) {
    bindFailure_ = candidates == 0 ? NTE_BAD_KEYSET : NTE_SILENT_CONTEXT;
    return false;
  }
  if (candidates > 1) {
    const auto manager = GetSlotManager();
    // The slot is looked up once more because it may have gone while the dialog was open. A
    // failure here leaves the NTE_FAIL that BindToken set.
    if (SelectTokenSlot(nullptr, choices, candidate) != S_OK || candidate == 0 || !manager ||
        !manager->GetSlot(candidate)) {
      return false;
    }
  }
  slotId_ = candidate;
  return true;
}

HRESULT ProviderFailure(const Slot* held, HRESULT failure) {
  // ERROR_BUSY is a plain Win32 code, compared as it stands and not wrapped by HRESULT_FROM_WIN32.
  const bool catchAll = failure == NTE_FAIL || failure == static_cast<HRESULT>(ERROR_BUSY);
  if (!catchAll || !held) return failure;
  if (!held->HasToken() || held->IsTokenAway()) return SCARD_E_NO_SMARTCARD;
  return held->IsCardSilent() ? NTE_DEVICE_NOT_READY : failure;
}

SlotPtr CKeyContext::BoundSlot() const {
  const auto manager = GetSlotManager();
  return manager && slotId_ ? manager->GetSlot(slotId_) : nullptr;
}

HRESULT CKeyContext::LockBoundSlot(std::optional<LockedSlot>& held) const {
  SlotPtr slot = BoundSlot();
  if (!slot) return S_OK;
  // When locking fails, held still contains a LockedSlot, one that tests false. With no slot found
  // above, held is left as it came, although the result is S_OK.
  if (!held.emplace(slot)) return slot->IsTokenAway() ? SCARD_E_NO_SMARTCARD : NTE_BAD_UID;
  return slot->HasToken() && slot->RefreshObjects() != CKR_OK ? NTE_FAIL : S_OK;
}

AlgFactory* CKeyContext::TokenFactory(Slot& slot) {
  if (AlgFactory* factory = slot.GetAlgFactory()) return factory;
  // The random bytes are thrown away; the request is made to set the token working, after which
  // the factory is asked for again and may still be null.
  uint8_t wakeUp[8];
  (void)slot.GenerateRandom(wakeUp);
  return slot.GetAlgFactory();
}

KeyContextPtr CKeyContextManager::CreateContext() {
  const uint32_t handle = NextHandle();
  // The counter gives 1 first and reaches 0 only by wrapping after 4294967295; 0 is kept to mean
  // no handle.
  if (handle == 0) return nullptr;
  KeyContextPtr context = CreateContext(handle);
  if (!context) return nullptr;
  const ThreadMutexHolder hold(mutex_);
  contexts_.emplace(handle, context);
  return context;
}

KeyContextPtr CKeyContextManager::FindContext(uint32_t handle) const {
  const ThreadMutexHolder hold(mutex_);
  const auto found = contexts_.find(handle);
  return found == contexts_.end() ? nullptr : found->second;
}

HRESULT CKeyContextManager::RemoveContext(uint32_t handle) {
  KeyContextPtr removed;  // Destroyed after the lock is given up.
  const ThreadMutexHolder hold(mutex_);
  const auto found = contexts_.find(handle);
  if (handle == 0 || found == contexts_.end()) return NTE_BAD_UID;
  removed = std::move(found->second);
  contexts_.erase(found);
  return S_OK;
}

uint32_t CKeyContextManager::NextHandle() {
  static std::atomic<uint32_t> counter = 0;
  return ++counter;
}

}  // namespace zorv::tokmod
