#pragma once

#include <atomic>
#include <optional>

#include "tokmod/core/card/auth_manager.h"

namespace zorv::tokmod {

// The card's PIN references.
enum class PinRole : uint8_t { kUser = 1, kSo = 2 };

constexpr std::optional<PinRole> RoleOf(PinId id) {
  const auto role = static_cast<PinRole>(id & 0xFF);
  return role == PinRole::kUser || role == PinRole::kSo ? std::optional(role) : std::nullopt;
}

// Who this process has logged in to a token. Both may be, but the card knows only the later one,
// and only that one's key is kept.
class LoginState {
 public:
  // These two need no lock.
  bool IsLoggedIn(PinRole role) const { return loggedIn_ & Bit(role); }
  bool IsAnyoneLoggedIn() const { return loggedIn_ != 0; }

  // `key` is empty when the caller computed the cryptogram itself.
  void OnAccepted(PinRole role, ByteView key) {
    loggedIn_ |= Bit(role);
    keyOwner_ = role;
    key_ = ToSecureBytes(key);
  }

  void OnPinReplaced(PinRole role, ByteView key) {
    if (HasKey() && keyOwner_ == role) key_ = ToSecureBytes(key);
  }

  void Logout(PinRole role) {
    loggedIn_ &= ~Bit(role);
    if (keyOwner_ == role) ForgetKey();
  }

  void LogoutAll() {
    loggedIn_ = 0;
    ForgetKey();
  }

  // While there is a key, its owner is logged in.
  bool HasKey() const { return !key_.empty(); }
  PinRole KeyOwner() const { return keyOwner_; }
  const SecureBytes& Key() const { return key_; }
  void ForgetKey() { key_ = SecureBytes(); }

 private:
  static unsigned Bit(PinRole role) { return 1u << static_cast<unsigned>(role); }

  std::atomic<unsigned> loggedIn_ = 0;
  PinRole keyOwner_ = PinRole::kUser;
  SecureBytes key_;
};

}  // namespace zorv::tokmod
