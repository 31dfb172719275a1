#include "tokmod/providers/minidriver/card_properties.h"

#include <cstring>

#include "tokmod/providers/minidriver/card_containers.h"
#include "tokmod/providers/minidriver/card_files.h"
#include "tokmod/providers/minidriver/card_pins.h"

namespace zorv::tokmod {
namespace {

constexpr char kCardIdFile[] = "cardid";
constexpr size_t kCardIdSize = 16;

// The host's question for a property, and its buffer for the answer.
struct Query {
  CardCall& call;
  DWORD flags;
  MutableByteView buffer;
  DWORD& size;

  DWORD Reserve(size_t needed) const {
    size = needed;
    return buffer.size() < needed ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS;
  }

  DWORD Put(ByteView value) const {
    RETURN_IF_FAILED(Reserve(value.size()));
    std::ranges::copy(value, buffer.begin());
    return ERROR_SUCCESS;
  }

  DWORD Number(DWORD value) const { return Put(BytesOf(value)); }

  // `fill` sees what the host has put into the record, such as its version.
  template <typename Record, typename Fill>
  DWORD Edit(Fill fill) const {
    Record record;
    RETURN_IF_FAILED(Reserve(sizeof record));
    std::memcpy(&record, buffer.data(), sizeof record);
    RETURN_IF_FAILED(fill(record));
    return Put(BytesOf(record));
  }

  bool IsWritable() const { return call.context().readOnly == 0; }
};

struct Assignment {
  CardCall& call;
  DWORD flags;
  const BYTE* data;
  DWORD size;

  template <typename Value>
  bool Read(Value& value) const {
    if (flags != 0 || !data || size != sizeof value) return false;
    std::memcpy(&value, data, sizeof value);
    return true;
  }
};

DWORD GetFreeSpace(const Query& q) {
  return q.Edit<CARD_FREE_SPACE_INFO>([&](auto& r) { return CardQueryFreeSpace(q.call, 0, &r); });
}

DWORD GetCapabilities(const Query& q) {
  return q.Edit<CARD_CAPABILITIES>([&](auto& r) { return CardQueryCapabilities(q.call, &r); });
}

DWORD GetKeySizes(const Query& q) {
  return q.Edit<CARD_KEY_SIZES>([&](auto& r) { return CardQueryKeySizes(q.call, q.flags, 0, &r); });
}

DWORD GetPinInformation(const Query& q) {
  return q.Edit<PIN_INFO>([&](auto& r) { return BuildPinInfo(q.flags, r); });
}

DWORD GetCardIdentifier(const Query& q) {
  RETURN_IF_FAILED(q.Reserve(kCardIdSize));
  SecureBytes id;
  RETURN_IF_FAILED(ReadCardFile(q.call, nullptr, kCardIdFile, id));
  if (id.size() != kCardIdSize) return SCARD_E_UNEXPECTED;
  return q.Put(id);
}

DWORD GetSerialNumber(const Query& q) {
  CK_TOKEN_INFO info;
  RETURN_IF_FAILED(q.Reserve(sizeof info.serialNumber));
  RETURN_IF_FAILED(MapToCardError(q.call.slot().GetTokenInfo(info)));
  return q.Put(info.serialNumber);
}

DWORD GetPinStrength(const Query& q) {
  RETURN_IF_FAILED(q.Reserve(sizeof(DWORD)));
  if (!IsRole(q.flags)) return SCARD_E_INVALID_PARAMETER;
  return q.Number(CARD_PIN_STRENGTH_PLAINTEXT);
}

DWORD GetAlgorithms(const Query& q) {
  if (q.flags == CARD_CIPHER_OPERATION) return q.Put(BytesOf(L"\0"));
  if (q.flags == CARD_ASYMMETRIC_OPERATION) return q.Put(BytesOf(L"RSA\0"));
  return SCARD_E_INVALID_PARAMETER;
}

DWORD GetPaddingSchemes(const Query& q) {
  if (q.flags == CARD_ASYMMETRIC_OPERATION) return q.Number(CARD_PADDING_PKCS1);
  return q.flags == CARD_CIPHER_OPERATION ? SCARD_E_UNSUPPORTED_FEATURE : SCARD_E_INVALID_PARAMETER;
}

DWORD SetReadOnlyMode(const Assignment& a) {
  DWORD mode;
  if (!a.Read(mode)) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(a.call.Lock());
  if (!IsSoLoggedIn(a.call.auth())) return SCARD_W_SECURITY_VIOLATION;
  a.call.context().readOnly = mode;
  return ERROR_SUCCESS;
}

// Checked and forgotten: the minidriver shows no window.
DWORD SetParentWindow(const Assignment& a) {
  HWND window;
  return a.Read(window) && (!window || IsWindow(window)) ? ERROR_SUCCESS
                                                         : SCARD_E_INVALID_PARAMETER;
}

DWORD SetPinContextString(const Assignment& a) {
  return a.flags == 0 ? ERROR_SUCCESS : SCARD_E_INVALID_PARAMETER;
}

DWORD SetCardIdentifier(const Assignment& a) {
  if (a.flags != 0 || a.size != kCardIdSize) return SCARD_E_INVALID_PARAMETER;
  return CardWriteFile(a.call, nullptr, kCardIdFile, 0, a.data, a.size);
}

template <DWORD MaxFlags = 0>
DWORD RefuseToSet(const Assignment& a) {
  return a.flags <= MaxFlags && a.data ? SCARD_E_UNSUPPORTED_FEATURE : SCARD_E_INVALID_PARAMETER;
}

constexpr DWORD kMaxPinId = 35;
constexpr bool kTakesFlags = true;

constexpr struct Property {
  std::wstring_view name;
  DWORD (*get)(const Query&);
  DWORD (*set)(const Assignment&) = RefuseToSet;
  bool takesFlags = false;
} kProperties[] = {
    {L"Free Space", GetFreeSpace},
    {L"Capabilities", GetCapabilities},
    {L"Key Sizes", GetKeySizes, RefuseToSet, kTakesFlags},
    {L"Read Only Mode", [](auto& q) { return q.Number(q.call.context().readOnly); },
     SetReadOnlyMode},
    {L"Cache Mode", [](auto& q) { return q.Number(CP_CACHE_MODE_NO_CACHE); }},
    {L"Supports Windows x.509 Enrollment", [](auto& q) { return q.Number(q.IsWritable()); }},
    {L"Card Identifier", GetCardIdentifier, SetCardIdentifier},
    {L"Card Serial Number", GetSerialNumber},
    {L"PIN Information", GetPinInformation, RefuseToSet<kMaxPinId>, kTakesFlags},
    {L"PIN List", [](auto& q) { return q.Number(PinSetOf(ROLE_USER) | PinSetOf(ROLE_ADMIN)); }},
    {L"Authenticated State", [](auto& q) { return q.Number(q.call.AuthenticatedRoles()); }},
    {L"PIN Strength Verify", GetPinStrength, RefuseToSet<kMaxPinId>, kTakesFlags},
    {L"Key Import Support",
     [](auto& q) { return q.Number(q.IsWritable() ? CARD_KEY_IMPORT_RSA_KEYEST : 0); }},
    {L"Algorithms", GetAlgorithms, RefuseToSet, kTakesFlags},
    {L"Padding Schemes", GetPaddingSchemes, RefuseToSet, kTakesFlags},
    {L"Chaining Modes", [](auto&) -> DWORD { return SCARD_E_UNSUPPORTED_FEATURE; }},
    {L"Parent Window", nullptr, SetParentWindow},
    {L"PIN Context String", nullptr, SetPinContextString},
};

const Property* FindProperty(std::wstring_view name) {
  const auto found = std::ranges::find(kProperties, name, &Property::name);
  return found == std::end(kProperties) ? nullptr : found;
}

constexpr std::wstring_view kContainerInfo = L"Container Info", kPinIdentifier = L"PIN Identifier",
                            kAssociatedEcdhKey = L"Associated ECDH Key";

}  // namespace

DWORD CardQueryCapabilities(CardCall& call, CARD_CAPABILITIES* capabilities) {
  if (!capabilities) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(CheckRecordVersion(capabilities->dwVersion));
  // Claiming to compress certificates keeps the host from doing it, so that we can parse them.
  *capabilities = {1, TRUE, call.context().readOnly == 0};
  return ERROR_SUCCESS;
}

DWORD CardQueryKeySizes(CardCall&, DWORD keySpec, DWORD flags, CARD_KEY_SIZES* sizes) {
  if (!sizes || flags != 0 || keySpec > 0xFF) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(CheckRecordVersion(sizes->dwVersion));
  if (keySpec < AT_KEYEXCHANGE || keySpec > AT_ECDHE_P521) return SCARD_E_INVALID_PARAMETER;
  const auto kind = FindKeySpec(keySpec);
  if (!kind) return SCARD_E_UNSUPPORTED_FEATURE;
  *sizes = kind->keyType == CKK_RSA ? CARD_KEY_SIZES{1, 1024, 1024, 2048, 1024}
                                    : CARD_KEY_SIZES{1, 256, 256, 256, 1};
  return ERROR_SUCCESS;
}

DWORD CardGetProperty(CardCall& call, const wchar_t* name, BYTE* data, DWORD capacity, DWORD* size,
                      DWORD flags) {
  if (!name || !*name || !data || !size) return SCARD_E_INVALID_PARAMETER;
  const Property* property = FindProperty(name);
  if (!property || !property->get) return SCARD_E_UNSUPPORTED_FEATURE;
  if (flags != 0 && !property->takesFlags) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(call.Lock());
  return property->get({call, flags, {data, capacity}, *size});
}

DWORD CardSetProperty(CardCall& call, const wchar_t* name, const BYTE* data, DWORD size,
                      DWORD flags) {
  const Property* property = name ? FindProperty(name) : nullptr;
  if (!property) return SCARD_E_INVALID_PARAMETER;
  return property->set({call, flags, data, size});
}

DWORD CardGetContainerProperty(CardCall& call, BYTE index, const wchar_t* name, BYTE* data,
                               DWORD capacity, DWORD* size, DWORD flags) {
  if (!name || !data || !size || flags != 0) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(call.LockObjects());
  if (!call.containers().GetContainerName(index)) return SCARD_E_NO_KEY_CONTAINER;
  const Query query{call, flags, {data, capacity}, *size};
  if (name == kPinIdentifier) return query.Number(ROLE_USER);
  if (name != kContainerInfo) return SCARD_E_INVALID_PARAMETER;
  return query.Edit<CONTAINER_INFO>(
      [&](auto& info) { return CardGetContainerInfo(call, index, 0, &info); });
}

DWORD CardSetContainerProperty(CardCall& call, BYTE, const wchar_t* name, const BYTE* data, DWORD,
                               DWORD flags) {
  RETURN_IF_FAILED(call.RequireWritable());
  if (!name || !data || flags != 0) return SCARD_E_INVALID_PARAMETER;
  const bool isKnown = name == kPinIdentifier || name == kAssociatedEcdhKey;
  return isKnown ? SCARD_E_UNSUPPORTED_FEATURE : SCARD_E_INVALID_PARAMETER;
}

}  // namespace zorv::tokmod
