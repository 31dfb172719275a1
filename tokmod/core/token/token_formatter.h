#pragma once

#include "tokmod/core/card/card_keys.h"
#include "tokmod/core/card/card_layout.h"

namespace zorv::tokmod {

// Erases a card and builds the layout that the rest of the library expects.
class TokenFormatter {
 public:
  TokenFormatter(IToken& token, CardSession& session, CardFiles& files, CardKeys& keys)
      : token_(token), session_(session), files_(files), keys_(keys) {}

  // Bad parameters leave the card untouched. Any later failure leaves it half built, to be
  // formatted again.
  [[nodiscard]] CK_RV FormatToken(const E_PRIVATE_INIT_PARAMS& params);

  [[nodiscard]] CK_RV ClearContainerMap();

 private:
  CK_RV Build(const E_PRIVATE_INIT_PARAMS& params);
  CK_RV Erase();
  CK_RV CreateDirectories();
  CK_RV CreatePins(const E_PRIVATE_INIT_PARAMS& params);
  CK_RV CreateKeys();
  CK_RV PutCardGuid();
  CK_RV CreateNamedFiles(const E_PRIVATE_INIT_PARAMS& params);

  CK_RV CreateDf(FileId id, std::string_view name, uint16_t value, uint8_t changeAccess);
  CK_RV CreateKeyFile(FileId id, uint8_t value);
  CK_RV CreatePublicFile(FileId id, ByteView content);
  CK_RV InstallKey(CardKeyType type, uint8_t id, uint8_t useAccess, uint8_t changeAccess,
                   ByteView key, uint8_t retryLimit = 0);

  IToken& token_;
  CardSession& session_;
  CardFiles& files_;
  CardKeys& keys_;
};

}  // namespace zorv::tokmod
