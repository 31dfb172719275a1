#include "base/text.h"
#include "tokmod/core/base/identity_strings.h"
#include "tokmod/providers/csp/csp_answers.h"
#include "tokmod/providers/csp/csp_context.h"

namespace zorv::tokmod {
namespace {

constexpr DWORD kImplementation = CRYPT_IMPL_MIXED | CRYPT_IMPL_REMOVABLE;
constexpr DWORD kVersion = 0x20060704;
constexpr DWORD kEnumeratedNameLength = 261;

constexpr struct ProviderAlgorithm {
  ALG_ID id;
  DWORD bits, minBits, maxBits;
  const char* name;
  const char* longName;
} kProviderAlgorithms[] = {
    {CALG_RSA_SIGN, 1024, 1024, 2048, "RSA_SIGN", "RSA Signature"},
    {CALG_RSA_KEYX, 1024, 1024, 2048, "RSA_KEYX", "RSA Key Exchange"},
    {CALG_RC2, 40, 8, 256, "RC2", "RSA Data Security's RC2"},
    {CALG_RC4, 128, 40, 256, "RC4", "RSA Data Security's RC4"},
    {CALG_DES, 56, 56, 56, "DES", "Data Encryption Standard (DES)"},
    {CALG_3DES, 168, 168, 168, "3DES", "Three Key Triple DES"},
    {CALG_AES_128, 128, 128, 128, "AES-128", "Advanced Encryption Standard(AES-128)"},
    {CALG_AES_192, 192, 192, 192, "AES-192", "Advanced Encryption Standard(AES-192)"},
    {CALG_AES_256, 256, 256, 256, "AES-256", "Advanced Encryption Standard(AES-256)"},
    {CALG_SHA1, 160, 160, 160, "SHA1", "Secure Hash Algorithm (SHA-1)"},
    {CALG_SHA_256, 256, 256, 256, "SHA256", "Secure Hash Algorithm (SHA-256)"},
    {CALG_SHA_384, 384, 384, 384, "SHA384", "Secure Hash Algorithm (SHA-384)"},
    {CALG_SHA_512, 512, 512, 512, "SHA512", "Secure Hash Algorithm (SHA-512)"},
    {CALG_MD2, 128, 128, 128, "MD2", "Message Digest 2 (MD2)"},
    {CALG_MD5, 128, 128, 128, "MD5", "Message Digest 5 (MD5)"},
    {CALG_SSL3_SHAMD5, 288, 288, 288, "SSL3 SHAMD5", "SSL3 SHAMD5"},
    {CALG_HMAC, 0, 0, 0, "HMAC", "Keyed hash (HMAC)"},
};

static_assert(sizeof(PROV_ENUMALGS) == 32 && sizeof(PROV_ENUMALGS_EX) == 88);

template <size_t Size>
DWORD CopyName(char (&field)[Size], const char* name) {
  strncpy(field, name, Size - 1);
  return static_cast<DWORD>(strlen(field) + 1);
}

Bytes EnumEntry(const ProviderAlgorithm& row, bool extended) {
  if (!extended) {
    PROV_ENUMALGS entry = {row.id, row.bits};
    entry.dwNameLen = CopyName(entry.szName, row.name);
    return ToBytes(BytesOf(entry));
  }
  PROV_ENUMALGS_EX entry = {row.id, row.bits, row.minBits, row.maxBits};
  entry.dwNameLen = CopyName(entry.szName, row.name);
  entry.dwLongNameLen = CopyName(entry.szLongName, row.longName);
  return ToBytes(BytesOf(entry));
}

Bytes AnsiText(std::wstring_view text) {
  const std::string narrow = WideToNarrow(text, CP_ACP);
  return ToBytes(AsBytes(narrow.c_str(), narrow.size() + 1));
}

}  // namespace

BOOL CCspContext::GetProvParam(DWORD parameter, BYTE* data, DWORD* length, DWORD flags) {
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  switch (parameter) {
    case PP_ENUMALGS:
    case PP_ENUMALGS_EX:
      return EnumerateAlgorithms(parameter == PP_ENUMALGS_EX, data, length, flags);
    case PP_ENUMCONTAINERS:
      return EnumerateContainers(data, length, flags);
    case PP_IMPTYPE:
      return AnswerDword(kImplementation, data, length);
    case PP_NAME:
      return Answer(AnsiText(IdentityStrings::kCspName), data, length);
    case PP_VERSION:
      return AnswerDword(kVersion, data, length);
    case PP_CONTAINER:
    case PP_UNIQUE_CONTAINER:
      if (IsVerifyContext() || containerName_.empty()) {
        *length = 0;
        return Fail(NTE_BAD_TYPE);
      }
      return Answer(AnsiText(containerName_), data, length);
    case PP_PROVTYPE:
      return AnswerDword(PROV_RSA_FULL, data, length);
    case PP_KEYSTORAGE:
      return AnswerDword(CRYPT_SEC_DESCR, data, length);
    case PP_SIG_KEYSIZE_INC:
    case PP_KEYX_KEYSIZE_INC:
      return AnswerDword(0, data, length);
    case PP_KEYSPEC:
      return AnswerDword(AT_KEYEXCHANGE | AT_SIGNATURE, data, length);
    case PP_USER_CERTSTORE:
      return UserCertificateStore(data, length);
    default:
      return Fail(NTE_BAD_TYPE);
  }
}

BOOL CCspContext::EnumerateAlgorithms(bool extended, BYTE* data, DWORD* length, DWORD flags) {
  size_t& position = algorithmPositions_[extended];
  if (flags & CRYPT_FIRST) position = 0;
  if (position >= std::size(kProviderAlgorithms)) return Fail(ERROR_NO_MORE_ITEMS);
  if (!Answer(EnumEntry(kProviderAlgorithms[position], extended), data, length)) return FALSE;
  if (data) ++position;
  return TRUE;
}

BOOL CCspContext::EnumerateContainers(BYTE* data, DWORD* length, DWORD flags) {
  if (flags > 3) return Fail(NTE_BAD_FLAGS);
  ContainerEnumeration& list = containers_;
  if (flags & CRYPT_FIRST) {
    list.names.clear();
    for (const auto& [id, slot] : ListTokenSlots()) {
      const LockedSlot locked(slot);
      if (!locked) return Fail(ProviderFailure(slot.get(), ERROR_BUSY));
      if (slot->RefreshObjects() != CKR_OK) return Fail(ProviderFailure(slot.get(), NTE_FAIL));
      const IContainerManager* containers = slot->GetContainerManager();
      if (!containers) continue;
      for (const ContainerId container : containers->ListContainers()) {
        if (auto name = containers->GetContainerName(container)) list.names.insert(*name);
      }
    }
    list.cursor = list.names.begin();
  }
  if (!list.cursor || *list.cursor == list.names.end()) return Fail(ERROR_NO_MORE_ITEMS);
  const Bytes name = AnsiText(**list.cursor);
  const bool fits = data && *length >= name.size();
  if (!fits) {
    *length = kEnumeratedNameLength;
    return data ? Fail(ERROR_MORE_DATA) : TRUE;
  }
  std::ranges::copy(name, data);
  *length = name.size();
  ++*list.cursor;
  return TRUE;
}

BOOL CCspContext::SetProvParam(DWORD parameter, const BYTE* data, DWORD) {
  if (!OpenContainer()) return Fail(NTE_FAIL);
  if (parameter != PP_KEYEXCHANGE_PIN && parameter != PP_SIGNATURE_PIN) return Fail(NTE_BAD_TYPE);
  SlotPtr slot = BoundSlot();
  if (!IsTokenNeeded()) {
    const SlotMap tokens = ListTokenSlots();
    if (tokens.empty()) return Fail(NTE_FAIL);
    slot = tokens.begin()->second;
  }
  if (!slot) return Fail(NTE_BAD_UID);
  // The slot of a context without a token is not locked by the export.
  const LockedSlot locked(slot);
  if (!locked) return Fail(NTE_BAD_UID);
  IAuthManager* auth = slot->GetAuthManager();
  if (!auth) return Fail(NTE_FAIL);
  PinId user;
  if (auth->UserTypeToPinId(CKU_USER, user) != CKR_OK) return Fail(NTE_FAIL);
  if (!data) {
    auth->Logout(user);
    return TRUE;
  }
  if (IsSoLoggedIn(*auth)) return Fail(SCARD_W_SECURITY_VIOLATION);
  const SecureString pin(reinterpret_cast<const char*>(data));
  switch (auth->Login(user, HashPin(AsBytes(pin)))) {
    case CKR_OK:
      return TRUE;
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE:
      return Fail(SCARD_E_INVALID_CHV);
    case CKR_PIN_LOCKED:
      slot->Notify(SlotEventType::PinLocked);
      return Fail(SCARD_W_CHV_BLOCKED);
    case CKR_DEVICE_REMOVED:
    case CKR_DEVICE_ERROR:  // No PIN was refused: the card went, or did not answer.
      return Fail(ProviderFailure(slot.get(), NTE_FAIL));
    default:
      return Fail(SCARD_W_WRONG_CHV);
  }
}

}  // namespace zorv::tokmod
