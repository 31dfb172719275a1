#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "include/tokmod_aux.h"

// Access to tokens through the loaded library.
namespace zorv::regdesk {

CK_FUNCTION_LIST& Pkcs11();
E_AUX_FUNCTION_LIST& Auxiliary();

std::optional<CK_TOKEN_INFO> GetTokenInfo(CK_SLOT_ID slot);

// One particular token. Its slot may come to hold another one at any time.
struct TokenId {
  static TokenId Of(CK_SLOT_ID slot, const CK_TOKEN_INFO& info);
  static std::optional<TokenId> In(CK_SLOT_ID slot);

  // Reads the serial number again. Ask just before a PIN is sent, or another token loses a try.
  bool IsPresent() const { return In(slot) == *this; }
  bool operator==(const TokenId&) const = default;

  CK_SLOT_ID slot;
  std::string serial;  // with its blank padding, up to a zero byte
};

// A read-write session for the length of one operation.
class TokenSession {
 public:
  explicit TokenSession(CK_SLOT_ID slot);
  TokenSession(const TokenSession&) = delete;
  ~TokenSession();

  [[nodiscard]] CK_RV OpenResult() const { return m_openResult; }
  CK_SESSION_HANDLE Handle() const { return m_handle; }

  // PINs are UTF-8.
  [[nodiscard]] CK_RV Login(CK_USER_TYPE user, std::string_view pin) const;
  [[nodiscard]] CK_RV SetPin(std::string_view oldPin, std::string_view newPin) const;
  [[nodiscard]] CK_RV InitPin(std::string_view pin) const;
  void Logout() const;

  struct Criterion {
    CK_ATTRIBUTE_TYPE type;
    ByteView value;
  };

  // Nothing when the search fails.
  std::optional<std::vector<CK_OBJECT_HANDLE>> Find(
      std::initializer_list<Criterion> criteria) const;
  std::optional<Bytes> Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const;

 private:
  CK_SESSION_HANDLE m_handle = CK_INVALID_HANDLE;
  CK_RV m_openResult;
};

}  // namespace zorv::regdesk
