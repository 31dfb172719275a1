#pragma once

#include "tokmod/core/pcsc/device.h"
#include "tokmod/core/pcsc/pcsc_handles.h"

namespace zorv::tokmod {

// A PC/SC reader. It connects on first use, unless it is given a context and a card handle, which
// stay their owner's. Failures are CKR_DEVICE_REMOVED (no card), CKR_GENERAL_ERROR (no connection)
// or CKR_DEVICE_ERROR.
class pcsc_dev_t final : public vq_dev_t {
 public:
  pcsc_dev_t(std::wstring readerName, ByteView atr, SCARDCONTEXT context = 0, SCARDHANDLE card = 0);

  CK_RV Lock() override;
  void Unlock() override;
  CK_RV Transmit(ByteView command, SecureBytes& answer, StatusWord& word) override;

 private:
  SCARDCONTEXT Context() const { return lentContext_ ? lentContext_ : ownContext_.Get(); }
  SCARDHANDLE Card() const { return lentCard_ ? lentCard_ : ownCard_.Get(); }

  CK_RV EnsureConnected();
  CK_RV BeginTransaction();
  void EndTransaction();
  CK_RV Resume();
  CK_RV Recover(LONG status);
  CK_RV Reconnect(DWORD initialization);
  CK_RV Exchange(ByteView command, SecureBytes& answer, StatusWord& word);
  const SCARD_IO_REQUEST* IoRequest() const;

  const SCARDCONTEXT lentContext_;
  const SCARDHANDLE lentCard_;
  UniquePcscContext ownContext_;
  UniquePcscCard ownCard_;
  DWORD protocol_ = SCARD_PROTOCOL_T1;
  unsigned lockDepth_ = 0;
  bool inTransaction_ = false;
  bool resetToReport_ = false;
};

}  // namespace zorv::tokmod
