#pragma once

#include <optional>
#include <string>

#include "base/secure_memory.h"

namespace zorv::desk {

struct ProxySettings {
  std::wstring address;
  uint16_t port = 0;
  std::wstring user;
  SecureWString password;
  // A password is stored but cannot be deciphered; `password` is empty then.
  bool passwordDamaged = false;
};

// The product key's proxy; nothing unless it names both an address and a port.
std::optional<ProxySettings> ReadProxySettings();

// The stored form of a password: its UTF-8 bytes, AES-ECB enciphered, in hexadecimal. Every
// installation has the same key, so this hides the password from a glance and from nothing more.
std::wstring EncodeProxyPassword(std::wstring_view password);
std::optional<SecureWString> DecodeProxyPassword(std::wstring_view stored);

}  // namespace zorv::desk
