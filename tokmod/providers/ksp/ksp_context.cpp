#include "tokmod/providers/ksp/ksp_context.h"

#include <mutex>
#include <set>

#include "base/text.h"
#include "tokmod/core/base/identity_strings.h"
#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxPropertyName = 64;
constexpr size_t kMaxProviderName = 0xFFFF;
constexpr wchar_t kUseContext[] = L"Use Context";

std::shared_ptr<CKspContextManager> CreateManager() {
  auto manager = std::make_shared<CKspContextManager>();
  InitProviderLanguage();
  return manager;
}

Bytes DwordBytes(DWORD value) { return ToBytes(BytesOf(value)); }

Bytes TextBytes(std::wstring_view text) {
  return ToBytes(AsBytes(text.data(), (text.size() + 1) * sizeof(wchar_t)));
}

// The blocks that EnumAlgorithms has handed out and FreeBuffer has not yet taken back.
std::mutex algorithmListsMutex;
std::set<void*> algorithmLists;

}  // namespace

std::shared_ptr<CKspContextManager> GetKspContextManager() {
  return GetSessionSingleton<CKspContextManager>(SessionSingleton::kKspContextManager,
                                                 CreateManager);
}

bool FreeAlgorithmList(void* list) {
  const std::lock_guard hold(algorithmListsMutex);
  if (!algorithmLists.erase(list)) return false;
  HeapFree(GetProcessHeap(), 0, list);
  return true;
}

SECURITY_STATUS HandOut(ByteView value, BYTE* output, DWORD outputSize, DWORD* resultSize) {
  *resultSize = outputSize;
  return OutputBuffer(output, resultSize).Put(value) == CKR_OK ? S_OK : NTE_BUFFER_TOO_SMALL;
}

SECURITY_STATUS PutOutput(ByteView value, BYTE* output, DWORD outputSize, DWORD* resultSize) {
  const SECURITY_STATUS put = HandOut(value, output, outputSize, resultSize);
  return put == S_OK ? S_OK : Failed(put);
}

SECURITY_STATUS CKspContext::OpenProvider(NCRYPT_PROV_HANDLE* handle, LPCWSTR name) {
  if (!handle || !name) return Failed(NTE_INVALID_PARAMETER);
  const std::wstring_view given(name, wcsnlen(name, kMaxProviderName / sizeof(wchar_t) + 1));
  if ((given.size() + 1) * sizeof(wchar_t) > kMaxProviderName) {
    return Failed(NTE_INVALID_PARAMETER);
  }
  if (given != IdentityStrings::kKspName && given != IdentityStrings::kCspName) {
    return Failed(NTE_INVALID_PARAMETER);
  }
  properties_ = {{L"Impl Type", DwordBytes(NCRYPT_IMPL_HARDWARE_FLAG)},
                 {L"Max Name Length", DwordBytes(MAX_PATH)},
                 {L"Name", TextBytes(IdentityStrings::kKspName)},
                 {L"Version", DwordBytes(0x00010000)},
                 {kUseContext, {}},
                 {L"Security Descr Support", DwordBytes(1)}};
  *handle = this->handle();
  return S_OK;
}

SECURITY_STATUS CKspContext::FreeProvider() {
  (void)Refresh();  // Only to know the keys; a token that has gone takes its keys along.
  return Flush();
}

SECURITY_STATUS CKspContext::Flush() {
  for (auto entry = keys_.begin(); entry != keys_.end();) {
    if (entry->second->madeHere && entry->second->IsEphemeral()) {
      const uint32_t handle = entry->first;
      if (const SECURITY_STATUS failure = DeleteKeyObjects(handle)) return failure;
      entry = keys_.upper_bound(handle);
    } else {
      entry = keys_.erase(entry);
    }
  }
  keys_.clear();
  pendingKeys_.clear();
  enumNames_.clear();
  return S_OK;
}

SECURITY_STATUS CKspContext::GetProviderProperty(LPCWSTR property, BYTE* output, DWORD outputSize,
                                                 DWORD* resultSize) {
  if (!property || !resultSize || wcsnlen(property, kMaxPropertyName + 1) > kMaxPropertyName) {
    return Failed(NTE_INVALID_PARAMETER);
  }
  const auto found = properties_.find(std::wstring_view(property));
  if (found == properties_.end()) return Failed(NTE_NOT_SUPPORTED);
  return PutOutput(found->second, output, outputSize, resultSize);
}

// A value set here changes nothing that the provider reports.
SECURITY_STATUS CKspContext::SetProviderProperty(LPCWSTR property, const BYTE* input) {
  if (!property || !input || wcsnlen(property, kMaxPropertyName + 1) > kMaxPropertyName) {
    return Failed(NTE_INVALID_PARAMETER);
  }
  return std::wstring_view(property) == kUseContext ? S_OK : Failed(NTE_NOT_SUPPORTED);
}

SECURITY_STATUS CKspContext::IsAlgSupported(LPCWSTR algorithm) const {
  if (!algorithm) return Failed(NTE_INVALID_PARAMETER);
  // Not stored: callers ask this of every provider.
  return std::ranges::find(algorithms_, algorithm) != algorithms_.end() ? S_OK : NTE_NOT_SUPPORTED;
}

SECURITY_STATUS CKspContext::EnumAlgorithms(DWORD operations, DWORD* count,
                                            NCryptAlgorithmName** list) {
  if (!count || !list) return Failed(NTE_INVALID_PARAMETER);
  constexpr DWORD kOffered = NCRYPT_ASYMMETRIC_ENCRYPTION_OPERATION | NCRYPT_SIGNATURE_OPERATION;
  if (operations != 0 && !(operations & kOffered)) return Failed(NTE_NOT_SUPPORTED);
  size_t size = algorithms_.size() * sizeof(NCryptAlgorithmName);
  for (const std::wstring& name : algorithms_) size += (name.size() + 1) * sizeof(wchar_t);
  auto* block = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
  if (!block) return Failed(NTE_NO_MEMORY);
  auto* records = reinterpret_cast<NCryptAlgorithmName*>(block);
  auto* text = reinterpret_cast<wchar_t*>(records + algorithms_.size());
  for (size_t i = 0; i < algorithms_.size(); ++i) {
    records[i] = {text, NCRYPT_ASYMMETRIC_ENCRYPTION_INTERFACE, kOffered, 0};
    text = std::ranges::copy(algorithms_[i], text).out + 1;
  }
  {
    const std::lock_guard hold(algorithmListsMutex);
    algorithmLists.insert(block);
  }
  *count = algorithms_.size();
  *list = records;
  return S_OK;
}

AlgFactory* CKspContext::GetAlgFactory() const {
  const SlotPtr slot = BoundSlot();
  return slot && slot->HasToken() ? TokenFactory(*slot) : nullptr;
}

void KSP_KEY_PARAMS::MergeFrom(const KSP_KEY_PARAMS& other) {
  if (!persisted) return;
  const bool wasOpen = open, wasSessionOnly = sessionOnly, wasMadeHere = madeHere;
  HWND owner = ownerWindow;
  *this = other;
  open = wasOpen, sessionOnly = wasSessionOnly, madeHere = wasMadeHere, ownerWindow = owner;
}

bool SameKeyName(std::wstring_view a, std::wstring_view b) {
  return a.substr(0, kMaxContainerNameLength) == b.substr(0, kMaxContainerNameLength);
}

}  // namespace zorv::tokmod
