#include "tokmod/core/base/identity_strings.h"
#include "tokmod/core/objects/certificate.h"
#include "tokmod/providers/common/key_replacement.h"
#include "tokmod/providers/csp/csp_answers.h"
#include "tokmod/providers/csp/csp_context.h"

namespace zorv::tokmod {
namespace {

// The length of the DER element at `der`, from its header alone; 0 when it is no SEQUENCE.
size_t DerLength(const BYTE* der) {
  if (!der || der[0] != 0x30) return 0;
  if (!(der[1] & 0x80)) return 2 + der[1];
  const size_t count = der[1] & 0x7F;
  if (count == 0 || count > 4) return 0;
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) length = length << 8 | der[2 + i];
  return length > 0x1000000 ? 0 : 2 + count + length;
}

// The certificate must be for this key. Without the public key the private key tells.
bool CertMatchesKey(ByteView der, const ObjPtr& publicKey, const ObjPtr& privateKey) {
  const ObjPtr& key = publicKey ? publicKey : privateKey;
  Bytes modulus;
  if (!key || GetCertRsaModulus(der, modulus) != CKR_OK) return false;
  return Equal(modulus, StripLeadingZeros(key->Value(CKA_MODULUS)));
}

bool AddToStore(HCERTSTORE store, const IObj& certificate, const std::wstring& container) {
  const ByteView der = certificate.Value(CKA_VALUE);
  PCCERT_CONTEXT added = nullptr;
  if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                        der.size(), CERT_STORE_ADD_ALWAYS, &added)) {
    return false;
  }
  const UniqueCertificate owned(added);
  CRYPT_KEY_PROV_INFO info = {const_cast<wchar_t*>(container.c_str()),
                              const_cast<wchar_t*>(IdentityStrings::kCspName),
                              PROV_RSA_FULL,
                              0,
                              0,
                              nullptr,
                              AT_KEYEXCHANGE};
  return CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
}

}  // namespace

HRESULT CCspContext::ContainerKeySize(DWORD keySpec, DWORD& bytes) {
  const auto keySlot = KeySlotOfSpec(keySpec);
  if (!keySlot) return NTE_BAD_KEYSET;
  if (!OpenContainer()) return NTE_FAIL;
  ObjPtr key = GetContainerObject(*keySlot, kPublicKeyIndex);
  if (!key) {
    key = GetContainerObject(*keySlot, kPrivateKeyIndex);
    if (!key) return NTE_BAD_KEYSET;
    if (!EnsureLogin()) return LastErrorSlot();
  }
  bytes = key->Value(CKA_MODULUS).size();
  return bytes ? S_OK : NTE_BAD_KEY;
}

BOOL CCspContext::SetKeyCertificate(KeySlot keySlot, const BYTE* data) {
  if (!OpenContainer()) return Fail(NTE_FAIL);
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  if (!slot) return Fail(NTE_FAIL);
  const size_t length = DerLength(data);
  if (length == 0) return Fail(NTE_FAIL);
  const ByteView der(data, length);
  if (!ParseCertificate(der)) return Fail(NTE_FAIL);
  const ObjPtr certificate = CertToTemplate(der, true);
  if (!certificate) return Fail(CERT_E_INVALID_NAME);
  if (!CertMatchesKey(der, GetContainerObject(keySlot, kPublicKeyIndex),
                      GetContainerObject(keySlot, kPrivateKeyIndex))) {
    return Fail(NTE_BAD_KEY);
  }
  if (!EnsureLogin()) return FALSE;
  certificate->SetAttribute(CKA_ID, KeyIdText(keySlot == kExchangeSlot ? 1 : 2));
  const CK_RV stored = ReplaceCertificate(*slot, *ContainerKeyLocation(keySlot), certificate);
  return stored == CKR_OK ? TRUE : Fail(SCARD_E_WRITE_TOO_MANY);
}

BOOL CCspContext::UserCertificateStore(BYTE* data, DWORD* length) {
  const SlotPtr slot = BoundSlot();
  if (!slot) return Fail(ERROR_INVALID_PARAMETER);
  const LockedSlot locked(slot);
  if (!locked) return Fail(ProviderFailure(slot.get(), ERROR_BUSY));
  if (slot->RefreshObjects() != CKR_OK) return Fail(ProviderFailure(slot.get(), NTE_FAIL));
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!store) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const IContainerManager* manager = slot->GetContainerManager();
  if (!manager) {
    CertCloseStore(store, 0);
    return Fail(NTE_FAIL);
  }
  size_t added = 0;
  const IContainerManager& containers = *manager;
  for (const ContainerId id : containers.ListContainers()) {
    const KeyLocation location{id, kExchangeSlot};
    const ObjPtr certificate = containers.GetObject(location, kCertificateIndex);
    if (certificate && containers.GetObject(location, kPrivateKeyIndex) &&
        containers.GetObject(location, kPublicKeyIndex) &&
        AddToStore(store, *certificate, containers.GetContainerName(id).value_or(L""))) {
      ++added;
    }
  }
  // The store becomes the caller's only when it is handed out, as four bytes.
  static_assert(sizeof store == sizeof(DWORD));
  const auto handle = reinterpret_cast<DWORD>(store);
  if (added == 0 || !data || !AnswerDword(handle, data, length)) {
    CertCloseStore(store, 0);
    if (added == 0) return Fail(ERROR_INVALID_PARAMETER);
    return data ? FALSE : AnswerDword(handle, data, length);
  }
  return TRUE;
}

}  // namespace zorv::tokmod
