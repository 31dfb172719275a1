#pragma once

#include <optional>

#include "tokmod/core/card/card_session.h"
#include "tokmod/core/token/token_record.h"

namespace zorv::tokmod {

// A token's label, flags and login time-out, and its description for PKCS#11; see IToken.
class TokenInformation {
 public:
  TokenInformation(IToken& token, CardSession& session) : token_(token), session_(session) {}

  [[nodiscard]] CK_RV GetTokenInfo(CK_TOKEN_INFO& info);
  [[nodiscard]] CK_RV SetLabel(std::string_view label);
  [[nodiscard]] CK_RV SetLabelAndFlags(std::string_view label, CK_FLAGS flags);
  [[nodiscard]] CK_RV GetTokenFlags(CK_FLAGS& flags) { return Get(&TokenRecord::flags, flags); }
  [[nodiscard]] CK_RV SetTokenFlags(CK_FLAGS flags) {
    return Write(offsetof(TokenRecord, flags), BytesOf(flags));
  }
  [[nodiscard]] CK_RV GetLoginTimeout(CK_ULONG& milliseconds) {
    return Get(&TokenRecord::loginTimeoutMs, milliseconds);
  }
  [[nodiscard]] CK_RV SetLoginTimeout(CK_ULONG milliseconds) {
    return Write(offsetof(TokenRecord, loginTimeoutMs), BytesOf(milliseconds));
  }
  // How many writes this object has tried.
  uint64_t Version() const { return writes_; }
  // After a format, which makes the record anew.
  void Forget() {
    ++writes_;
    known_.reset();
  }

 private:
  CK_RV Read(TokenRecord& record);
  CK_RV Get(CK_ULONG TokenRecord::*field, CK_ULONG& value);
  CK_RV Write(size_t offset, ByteView bytes);

  struct Known {
    FileVersion version;
    TokenRecord record;
  };

  IToken& token_;
  CardSession& session_;
  uint64_t writes_ = 0;
  // The record as it was read last, while the index gives its file that version.
  std::optional<Known> known_;
};

}  // namespace zorv::tokmod
