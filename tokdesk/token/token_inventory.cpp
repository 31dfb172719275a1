/*
 * Groups certificates and keys by container name, with lookup and insertion as separate steps:
 * AddContainer does not check for duplicates, so names stay unique only if the caller tries
 * FindContainer first.
 */
#include "tokdesk/token/token_inventory.h"

#include <algorithm>

namespace zorv::tokdesk {

void CTokenContainer::Add(const CTokenObject& object) {
  // Any class but the two key kinds lands in the certificate's place, even CKO_DATA, so callers
  // must sort objects by class beforehand.
  std::optional<CTokenObject>& place = object.m_class == CKO_PUBLIC_KEY    ? m_publicKey
                                       : object.m_class == CKO_PRIVATE_KEY ? m_privateKey
                                                                           : m_certificate;
  if (!place) place = object;
}

bool CTokenContainer::Matches(ByteView name) const {
  return !m_name.empty() && std::ranges::equal(m_name, name);
}

void CTokenInventory::Clear() {
  m_containers.clear();
  m_dataObjects.clear();
  m_secretKeys.clear();
  m_otherObjects.clear();
}

CTokenContainer* CTokenInventory::FindContainer(ByteView name) {
  // Should two containers share a name, the earlier one wins.
  const auto found = std::ranges::find_if(
      m_containers, [&](const CTokenContainer& container) { return container.Matches(name); });
  return found == m_containers.end() ? nullptr : &*found;
}

bool CTokenInventory::HasContainerWithPublicKey() const {
  return std::ranges::any_of(m_containers, [](auto& c) { return c.PublicKey().has_value(); });
}

bool CTokenInventory::HasContainerWithCertificate() const {
  return std::ranges::any_of(m_containers, [](auto& c) { return c.Certificate().has_value(); });
}

}  // namespace zorv::tokdesk
