#include "tokmod/pkcs11/object_search.h"

#include "tokmod/pkcs11/caller_template.h"
#include "tokmod/pkcs11/container_name.h"

namespace zorv::tokmod {
namespace {

// Applications built with a wider CK_ULONG pass these in more than four bytes.
constexpr CK_ATTRIBUTE_TYPE kNumbers[] = {
    CKA_CLASS,     CKA_CERTIFICATE_TYPE, CKA_CERTIFICATE_CATEGORY,
    CKA_KEY_TYPE,  CKA_MODULUS_BITS,     CKA_VALUE_BITS,
    CKA_VALUE_LEN, CKA_KEY_FID};

bool StartsWith(ByteView whole, ByteView start) {
  return whole.size() >= start.size() && Equal(whole.first(start.size()), start);
}

// Any leading part of the name matches, up to and including its terminator.
bool MatchesName(const std::optional<std::string>& name, const CK_ATTRIBUTE& wanted) {
  if (!name) return false;
  return !wanted.pValue || StartsWith(AsBytes(name->c_str(), name->size() + 1),
                                      AsBytes(wanted.pValue, wanted.ulValueLen));
}

bool MatchesValue(const IObj& object, const CK_ATTRIBUTE& entry) {
  if (!object.HasAttribute(entry.type)) return false;
  const ByteView stored = object.Value(entry.type),
                 wanted = AsBytes(entry.pValue, entry.ulValueLen);
  if (std::ranges::count(kNumbers, entry.type))
    return stored.size() == sizeof(CK_ULONG) && StartsWith(wanted, stored);
  if (entry.type == CKA_EC_POINT && wanted.size() == stored.size() + 1) {
    return StartsWith(wanted, stored) ||
           (wanted[0] == kUncompressedPoint && Equal(wanted.subspan(1), stored));
  }
  return Equal(wanted, stored);
}

}  // namespace

bool ObjectSearch::IsSearchable(AttributeTemplate wanted) {
  return std::ranges::all_of(wanted, [](const CK_ATTRIBUTE& entry) {
    return entry.pValue || entry.ulValueLen == 0 || entry.type == CKA_CONTAINER_NAME;
  });
}

ObjectSearch::ObjectSearch(Slot& slot, AttributeTemplate wanted)
    : results_(slot.GetObjectManager()->ListObjects()) {
  const IContainerManager& containers = *slot.GetContainerManager();
  std::erase_if(results_, [&](const ObjPtr& object) {
    return !std::ranges::all_of(wanted, [&](const CK_ATTRIBUTE& entry) {
      return entry.type == CKA_CONTAINER_NAME
                 ? MatchesName(ContainerNameOf(object, containers), entry)
                 : MatchesValue(*object, entry);
    });
  });
}

CK_OBJECT_HANDLE ObjectSearch::Next(bool includePrivate) {
  while (position_ < results_.size()) {
    const IObj& object = *results_[position_++];
    if (includePrivate || !object.IsTrue(CKA_PRIVATE)) return object.handle();
  }
  return CK_INVALID_HANDLE;
}

}  // namespace zorv::tokmod
