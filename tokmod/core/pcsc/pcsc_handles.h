#pragma once

#include "base/unique_resource.h"

#include <winscard.h>

namespace zorv::tokmod {

inline void DisconnectCard(SCARDHANDLE card) { SCardDisconnect(card, SCARD_LEAVE_CARD); }

using UniquePcscContext = UniqueResource<SCARDCONTEXT, SCardReleaseContext>;
using UniquePcscCard = UniqueResource<SCARDHANDLE, DisconnectCard>;

// Empty on failure.
inline UniquePcscContext EstablishPcscContext() {
  SCARDCONTEXT context = 0;
  const LONG status = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
  return UniquePcscContext(status == SCARD_S_SUCCESS ? context : 0);
}

}  // namespace zorv::tokmod
