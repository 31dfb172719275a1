#include "base/text.h"
#include "tokmod/core/objects/certificate.h"
#include "tokmod/core/store/container_keys.h"
#include "tokmod/providers/common/key_replacement.h"
#include "tokmod/providers/ksp/ksp_context.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxPropertyName = 64;
constexpr DWORD kLengthIncrement = 64, kDefaultLength = 1024;
constexpr DWORD kMinLength = 1024, kMaxLength = 2048;
constexpr wchar_t kLengths[] = L"Lengths";

bool IsPropertyName(LPCWSTR name) {
  return name && wcsnlen(name, kMaxPropertyName + 1) <= kMaxPropertyName;
}

Bytes Dword(DWORD value) { return ToBytes(BytesOf(value)); }

Bytes Text(std::wstring_view text) {
  return ToBytes(AsBytes(text.data(), (text.size() + 1) * sizeof(wchar_t)));
}

// The value of a property that the key's record answers; nothing for an unknown name.
std::optional<Bytes> RecordProperty(const KSP_KEY_PARAMS& key, std::wstring_view name) {
  const Bytes rsa = ToBytes(AsBytes(L"RSA\0", 8));
  const struct {
    std::wstring_view name;
    Bytes value;
  } table[] = {
      {L"Algorithm Name", rsa},
      {L"Algorithm Group", rsa},
      {L"Block Length", Dword((key.length + 7) / 8)},
      {L"Export Policy", Dword(key.exportPolicy)},
      {L"Key Usage", Dword(key.keyUsage)},
      {L"Key Type", Dword(0)},
      {L"Length", Dword(key.length)},
      {L"Name", Text(key.name)},
      {L"Unique Name", Text(key.name)},
      {L"HWND Handle", Dword(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(key.ownerWindow)))}};
  for (const auto& row : table) {
    if (row.name == name) return row.value;
  }
  return std::nullopt;
}

// Whether the certificate certifies the key: the same RSA modulus or EC point.
SECURITY_STATUS CheckCertificateKey(const KSP_KEY_PARAMS& key, ByteView der) {
  if (!key.publicKey) return NTE_NO_KEY;
  const Bytes value = GetPublicKeyBytes(*key.publicKey);
  if (value.empty()) return NTE_NOT_FOUND;
  Bytes certified;
  if (GetCertPublicKeyBytes(der, certified) != CKR_OK) return NTE_FAIL;
  return certified == value ? S_OK : NTE_BAD_DATA;
}

}  // namespace

SECURITY_STATUS CKspContext::KeyLengths(DWORD lengths[4]) const {
  lengths[0] = kMinLength, lengths[1] = kMaxLength;
  lengths[2] = kLengthIncrement, lengths[3] = kDefaultLength;
  if (!BoundSlot()) return S_OK;
  AlgFactory* factory = GetAlgFactory();
  CK_MECHANISM_INFO info;
  if (!factory || factory->GetMechanismInfo(CKM_RSA_PKCS_KEY_PAIR_GEN, info) != CKR_OK) {
    return NTE_FAIL;
  }
  lengths[0] = info.ulMinKeySize, lengths[1] = info.ulMaxKeySize;
  return S_OK;
}

SECURITY_STATUS CKspContext::GetKeyProperty(NCRYPT_KEY_HANDLE key, LPCWSTR property, BYTE* output,
                                            DWORD outputSize, DWORD* resultSize) {
  (void)Refresh();  // A session-only key needs no token.
  if (!IsPropertyName(property) || !resultSize) return Failed(NTE_INVALID_PARAMETER);
  const KSP_KEY_PARAMS* record = FindKey(key, true);
  if (!record) record = FindPendingKey(key, true);
  if (!record) return NTE_INVALID_HANDLE;
  const std::wstring_view name(property);
  if (name == kLengths) {
    DWORD lengths[4];
    const SECURITY_STATUS failure = KeyLengths(lengths);
    if (failure) {
      *resultSize = sizeof lengths;
      return Failed(failure);
    }
    return HandOut(AsBytes(lengths, sizeof lengths), output, outputSize, resultSize);
  }
  const auto value = RecordProperty(*record, name);
  if (!value) return Failed(NTE_NOT_SUPPORTED);
  if ((name == L"Name" || name == L"Unique Name") && record->name.empty()) {
    *resultSize = 0;
    return NTE_NOT_SUPPORTED;
  }
  return HandOut(*value, output, outputSize, resultSize);
}

SECURITY_STATUS CKspContext::SetKeyProperty(NCRYPT_KEY_HANDLE key, LPCWSTR property,
                                            const BYTE* input, DWORD inputSize) {
  (void)Refresh();
  if (!IsPropertyName(property) || !input) return Failed(NTE_INVALID_PARAMETER);
  KSP_KEY_PARAMS* record = FindPendingKey(key, true);
  if (!record) record = FindKey(key, true);
  if (!record) return NTE_INVALID_HANDLE;
  const std::wstring_view name(property);
  DWORD value = 0;
  if (name == L"Key Usage" || name == L"Length" || name == L"HWND Handle") {
    if (inputSize != sizeof value) return Failed(NTE_BAD_DATA);
    std::memcpy(&value, input, sizeof value);
  }
  if (name == L"Key Usage" || name == L"Length") {
    if (record->persisted) return Failed(NTE_BAD_KEY_STATE);
    (name == L"Length" ? record->length : record->keyUsage) = value;
  } else if (name == L"HWND Handle") {
    record->ownerWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
  } else if (name == L"SmartCardKeyCertificate") {
    return WriteKeyCertificate({input, inputSize}, *record);
  }
  return S_OK;  // Other properties are accepted and change nothing.
}

// The new certificate is on the token before the one that it replaces goes.
SECURITY_STATUS CKspContext::WriteKeyCertificate(ByteView der, const KSP_KEY_PARAMS& record) {
  const UniqueCertificate parsed = ParseCertificate(der);
  if (!parsed || parsed.Get()->cbCertEncoded > der.size()) return Failed(NTE_FAIL);
  der = der.first(parsed.Get()->cbCertEncoded);
  const ObjPtr certificate = CertToTemplate(der, true);
  if (!certificate) return Failed(CERT_E_INVALID_NAME);
  if (const SECURITY_STATUS failure = CheckCertificateKey(record, der)) return Failed(failure);
  const SlotPtr slot = BoundSlot();
  if (!slot || !slot->HasToken()) return Failed(NTE_NO_KEY);
  IContainerManager* containers = slot->GetContainerManager();
  const auto location = containers ? containers->FindObject(record.publicKey) : std::nullopt;
  const auto container = location ? containers->GetContainerName(location->id) : std::nullopt;
  if (!container) return Failed(NTE_FAIL);
  if (const SECURITY_STATUS failure = EnsureLogin(record.ownerWindow)) return failure;
  const DWORD idSpec =
      record.keySpec == AT_KEYEXCHANGE || record.keySpec == AT_SIGNATURE ? record.keySpec : 3;
  certificate->SetAttribute(CKA_ID, KeyIdText(*container, idSpec));
  return ReplaceCertificate(*slot, *location, certificate) == CKR_OK ? S_OK : Failed(NTE_FAIL);
}

}  // namespace zorv::tokmod
