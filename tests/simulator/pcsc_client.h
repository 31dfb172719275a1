#pragma once

#include <gtest/gtest.h>

#include "base/hex.h"
#include "base/unique_resource.h"
#include "tests/support/environment.h"

#include <winscard.h>

namespace zorv::test {

// A bare PC/SC application, with one context and at most one card.
struct PcscClient {
  PcscClient() {
    EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, context.Receive()), 0);
  }

  explicit PcscClient(const std::wstring& reader) : PcscClient() {
    DWORD protocol;
    EXPECT_EQ(SCardConnectW(context.Get(), reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1,
                            &card, &protocol),
              0);
  }

  // The answer in hexadecimal; empty, with `result` set, when there is none.
  std::string Send(const std::string& command) {
    const Bytes bytes = Hex(command);
    BYTE answer[4096];
    DWORD size = sizeof answer;
    result = SCardTransmit(card, SCARD_PCI_T1, bytes.data(), bytes.size(), nullptr, answer, &size);
    return result == SCARD_S_SUCCESS ? BytesToHex({answer, size}) : "";
  }

  LONG Reconnect() const {
    return SCardReconnect(card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, SCARD_LEAVE_CARD, nullptr);
  }

  UniqueResource<SCARDCONTEXT, SCardReleaseContext> context;
  SCARDHANDLE card = 0;
  LONG result = SCARD_S_SUCCESS;
};

}  // namespace zorv::test
