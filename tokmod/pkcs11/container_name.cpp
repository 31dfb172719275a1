#include "tokmod/pkcs11/container_name.h"

#include "base/hex.h"
#include "base/text.h"
#include "tokmod/core/store/container_keys.h"

namespace zorv::tokmod {
namespace {

std::string InGuidForm(Bytes bytes) {
  bytes.resize(16);
  std::string text = BytesToHex(bytes);
  for (const size_t at : {20, 16, 12, 8}) text.insert(at, 1, '-');
  return text;
}

}  // namespace

std::optional<std::string> ContainerNameOf(const ObjPtr& object,
                                           const IContainerManager& containers) {
  if (const auto location = containers.FindObject(object)) {
    const auto name = containers.GetContainerName(location->id);
    return name ? std::optional(WideToNarrow(*name, CP_ACP)) : std::nullopt;
  }
  if (ClassOf(*object) != CKO_CERTIFICATE) return std::nullopt;
  const Bytes publicKey = GetPublicKeyBytes(*object);
  return InGuidForm(publicKey.empty() ? ToBytes(object->Value(CKA_VALUE)) : publicKey);
}

}  // namespace zorv::tokmod
