#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/win32.h"
#include "tokmod/core/objects/object.h"

namespace zorv::tokmod {

// A key container has a name and two key slots, each with three places.
using ContainerId = uint32_t;
enum KeySlot : uint8_t { kSignatureSlot = 0, kExchangeSlot = 1 };
enum KeyIndex : uint8_t { kPrivateKeyIndex = 0, kPublicKeyIndex = 1, kCertificateIndex = 2 };

inline constexpr KeySlot kKeySlots[] = {kSignatureSlot, kExchangeSlot};
inline constexpr KeyIndex kKeyIndexes[] = {kPrivateKeyIndex, kPublicKeyIndex, kCertificateIndex};

// The card keeps this much of a name, and names are compared on as much.
inline constexpr size_t kMaxContainerNameLength = 39;

struct KeyLocation {
  ContainerId id = 0;
  KeySlot slot = kSignatureSlot;

  bool operator==(const KeyLocation&) const = default;
};

// The key containers of a token. Callers hold the slot lock and have refreshed the slot's objects.
class IContainerManager {
 public:
  virtual ~IContainerManager() = default;

  // Catches up with the container files.
  [[nodiscard]] virtual CK_RV Load() = 0;

  // In ascending order.
  virtual std::vector<ContainerId> ListContainers() const = 0;
  virtual std::optional<std::wstring> GetContainerName(ContainerId id) const = 0;
  virtual std::optional<ContainerId> FindContainer(std::wstring_view name) const = 0;

  // Takes the lowest free id. kAlreadyExists, with that container's id, when the name is taken.
  [[nodiscard]] virtual CK_RV CreateContainer(std::wstring_view name, ContainerId& id) = 0;
  [[nodiscard]] virtual CK_RV DeleteContainer(ContainerId id) = 0;
  // A new container of that name that holds the objects in one key slot from its first write.
  // kAlreadyExists, with that container's id, when the name is taken.
  [[nodiscard]] virtual CK_RV CreateContainerHolding(std::wstring_view name, KeySlot slot,
                                                     const ObjList& objects, ContainerId& id) = 0;

  // With a location the object goes there, displacing (not deleting) what held its place; a new id
  // makes a container. Without one it joins its key, and a key that has none gets a container of
  // its own; whatever no container can hold is left alone.
  [[nodiscard]] virtual CK_RV AttachObject(const ObjPtr& object,
                                           std::optional<KeyLocation> location = {}) = 0;
  // Several objects for one key slot, which changes over to all of them at once or not at all.
  [[nodiscard]] virtual CK_RV AttachObjects(const ObjList& objects, KeyLocation location) = 0;
  [[nodiscard]] virtual CK_RV DetachObject(const ObjPtr& object, bool dropEmptyContainer) = 0;
  // The objects, which may be in several containers, leave them at one change.
  [[nodiscard]] virtual CK_RV DetachObjects(const ObjList& objects, bool dropEmptyContainers) = 0;
  // AttachObjects, and then `displaced` (what held their places) goes. Succeeds only when the
  // displaced private key, or else the first displaced object, is gone; otherwise the key slot
  // holds the displaced objects again.
  [[nodiscard]] virtual CK_RV ReplaceObjects(const ObjList& objects, KeyLocation location,
                                             const ObjList& displaced) = 0;

  // Null for an empty place or an unknown container.
  virtual ObjPtr GetObject(KeyLocation location, KeyIndex index) const = 0;
  virtual std::optional<KeyLocation> FindObject(const ObjPtr& object) const = 0;
};

}  // namespace zorv::tokmod
