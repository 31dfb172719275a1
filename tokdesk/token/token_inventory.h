#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "include/tokmod_aux.h"

namespace zorv::tokdesk {

// A token object as found in one session; the handle is good only while that session is open.
struct CTokenObject {
  CK_OBJECT_CLASS m_class = 0;
  CK_OBJECT_HANDLE m_handle = CK_INVALID_HANDLE;
};

// The certificate and keys that share one CKA_CONTAINER_NAME; the first of each kind found stays.
class CTokenContainer {
 public:
  explicit CTokenContainer(Bytes name) : m_name(std::move(name)) {}

  // Takes the object unless the container has one of its kind already.
  void Add(const CTokenObject& object);
  // A container without a name matches nothing.
  bool Matches(ByteView name) const;
  bool IsComplete() const { return m_publicKey && m_privateKey && m_certificate; }

  const Bytes& Name() const { return m_name; }
  const std::optional<CTokenObject>& PublicKey() const { return m_publicKey; }
  const std::optional<CTokenObject>& PrivateKey() const { return m_privateKey; }
  const std::optional<CTokenObject>& Certificate() const { return m_certificate; }

 private:
  std::optional<CTokenObject> m_publicKey, m_privateKey, m_certificate;
  Bytes m_name;
};

// Every token object of a session, certificates and keys grouped into containers in the order in
// which each container's first object was found. Elements keep their addresses until Clear.
class CTokenInventory {
 public:
  void Clear();
  CTokenContainer* FindContainer(ByteView name);
  CTokenContainer& AddContainer(Bytes name) { return m_containers.emplace_back(std::move(name)); }
  void AddDataObject(const CTokenObject& object) { m_dataObjects.push_back(object); }
  void AddSecretKey(const CTokenObject& object) { m_secretKeys.push_back(object); }
  void AddOtherObject(const CTokenObject& object) { m_otherObjects.push_back(object); }

  const std::deque<CTokenContainer>& Containers() const { return m_containers; }
  const std::vector<CTokenObject>& DataObjects() const { return m_dataObjects; }
  const std::vector<CTokenObject>& SecretKeys() const { return m_secretKeys; }
  const std::vector<CTokenObject>& OtherObjects() const { return m_otherObjects; }

  bool HasContainerWithPublicKey() const;
  bool HasContainerWithCertificate() const;

 private:
  std::deque<CTokenContainer> m_containers;
  std::vector<CTokenObject> m_dataObjects, m_secretKeys, m_otherObjects;
};

// Flags of a container check.
inline constexpr CK_RV CHK_CONTAINER_NO_PUBLIC_KEY = 0x2000;
inline constexpr CK_RV CHK_CONTAINER_NO_PRIVATE_KEY = 0x4000;
inline constexpr CK_RV CHK_CONTAINER_NO_CERTIFICATE = 0x8000;
inline constexpr CK_RV TOKEN_NOTHING_DELETED = 0xB1200027;

// What deleting containers asks of the user interface.
class ContainerDeletionUi {
 public:
  // Whether the holder agrees to lose this container; the name is in the ANSI code page.
  virtual bool ConfirmDeletion(ByteView containerName) = 0;
  virtual void ShowBusy(bool busy) = 0;

 protected:
  ~ContainerDeletionUi() = default;
};

}  // namespace zorv::tokdesk
