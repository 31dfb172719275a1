#pragma once

#include "tools/client/attributes.h"
#include "tools/client/token_module.h"

namespace zorv::client {

struct KeyPair {
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
};

// The object identifier of NIST P-256, for CKA_EC_PARAMS.
inline constexpr uint8_t kP256[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// An open session, which stands for its handle in a direct call. A member that does not return the
// result throws on failure.
class TokenSession {
 public:
  explicit TokenSession(CK_SLOT_ID slot, CK_FLAGS flags = CKF_RW_SESSION);
  TokenSession(const TokenSession&) = delete;
  ~TokenSession() { P11().C_CloseSession(handle_); }

  operator CK_SESSION_HANDLE() const { return handle_; }

  [[nodiscard]] CK_RV Login(std::string_view pin = kUserPin, CK_USER_TYPE type = CKU_USER) const;
  [[nodiscard]] CK_RV SetPin(std::string_view oldPin, std::string_view newPin) const;
  CK_STATE State() const;

  CK_OBJECT_HANDLE Create(const Attributes& attributes) const;
  std::vector<CK_OBJECT_HANDLE> Find(const Attributes& wanted = {}) const;
  // Throws unless exactly one object matches.
  CK_OBJECT_HANDLE FindOne(const Attributes& wanted) const;
  Bytes Get(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const;

  CK_OBJECT_HANDLE GenerateKey(CK_MECHANISM_TYPE mechanism, const Attributes& attributes) const;
  KeyPair GenerateKeyPair(CK_MECHANISM_TYPE mechanism, const Attributes& ofPublic,
                          const Attributes& ofPrivate) const;

  Bytes Sign(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, ByteView data) const;
  Bytes Encrypt(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, ByteView data) const;
  Bytes Decrypt(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, ByteView data) const;
  Bytes Digest(CK_MECHANISM mechanism, ByteView data) const;

 private:
  Bytes Run(CK_C_Sign operation, ByteView data) const;

  CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
};

}  // namespace zorv::client
