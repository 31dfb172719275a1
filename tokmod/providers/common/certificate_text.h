#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/win32.h"

// What the providers read of a certificate to choose a default key, and how they split a
// container name. None of these keeps state.
namespace zorv::tokmod {

// A certificate good for smart-card logon: its enhanced key usage lists smart-card logon or the
// certificate request agent, or it has no such extension at all. `notBefore` is written whenever
// the bytes are a certificate.
bool IsSmartCardLogonCert(ByteView der, FILETIME& notBefore);

struct CertAltNames {
  std::optional<std::wstring> principalName;  // The other name of type UPN.
  std::optional<std::wstring> email;          // The RFC 822 name.
};

// The subject alternative names; nothing without that extension, or when it cannot be read. A later
// entry of a kind replaces an earlier one.
std::optional<CertAltNames> GetCertAltNames(ByteView der);

// True when `text` is longer than `suffix` and ends with it, whatever the letters' case.
bool EndsWithNoCase(std::wstring_view suffix, std::wstring_view text);

// The computer's DNS domain; empty when it has none.
std::wstring GetDnsDomainName();

// "\\.\" reader "\" container, or a container name alone. False when the container part has 260
// characters or more.
struct SplitName {
  std::wstring reader, container;
};
bool SplitContainerName(std::wstring_view name, SplitName& split);

}  // namespace zorv::tokmod
