#include "tokmod/core/pcsc/pcsc_device.h"

namespace zorv::tokmod {
namespace {

constexpr DWORD kProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
constexpr int kMaxReconnections = 3;
constexpr int kMaxFollowUps = 16;

// The card's follow-up instruction is 0x0C, not ISO's 0xC0, and each answer replaces the last.
constexpr uint8_t kFollowUp[] = {0x00, 0x0C, 0x00, 0x00, 0x00};

bool HasMoreData(StatusWord word) { return word >> 8 == 0x61; }

bool IsCardAbsent(LONG status) {
  return status == SCARD_W_REMOVED_CARD || status == SCARD_E_NO_SMARTCARD;
}

}  // namespace

pcsc_dev_t::pcsc_dev_t(std::wstring readerName, ByteView atr, SCARDCONTEXT context,
                       SCARDHANDLE card)
    : vq_dev_t(std::move(readerName), atr), lentContext_(context), lentCard_(card) {}

CK_RV pcsc_dev_t::Lock() {
  if (lockDepth_ == 0) RETURN_IF_FAILED(BeginTransaction());
  ++lockDepth_;
  return std::exchange(resetToReport_, false) ? kCardReset : CKR_OK;
}

void pcsc_dev_t::Unlock() {
  if (lockDepth_ > 0 && --lockDepth_ == 0) EndTransaction();
}

CK_RV pcsc_dev_t::Transmit(ByteView command, SecureBytes& answer, StatusWord& word) {
  RETURN_IF_FAILED(Resume());
  RETURN_IF_FAILED(Exchange(command, answer, word));
  for (int followUps = 0; HasMoreData(word); ++followUps) {
    if (followUps == kMaxFollowUps) return CKR_DEVICE_ERROR;
    RETURN_IF_FAILED(Exchange(kFollowUp, answer, word));
  }
  return CKR_OK;
}

CK_RV pcsc_dev_t::EnsureConnected() {
  if (!Context()) ownContext_ = EstablishPcscContext();
  if (!Context()) return CKR_GENERAL_ERROR;
  if (Card()) return CKR_OK;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  const LONG status =
      SCardConnectW(Context(), GetName().c_str(), SCARD_SHARE_SHARED, kProtocols, &card, &protocol);
  if (IsCardAbsent(status)) {
    NoteReach(Reach::kNoCard);
    return CKR_DEVICE_REMOVED;
  }
  if (status != SCARD_S_SUCCESS || !card) return CKR_GENERAL_ERROR;
  NoteReach(Reach::kAnswered);
  ownCard_.Reset(card);
  protocol_ = protocol;
  return CKR_OK;
}

CK_RV pcsc_dev_t::BeginTransaction() {
  for (int attempt = 0; attempt <= kMaxReconnections; ++attempt) {
    RETURN_IF_FAILED(EnsureConnected());
    const LONG status = SCardBeginTransaction(Card());
    inTransaction_ = status == SCARD_S_SUCCESS;
    if (inTransaction_) return CKR_OK;
    RETURN_IF_FAILED(Recover(status));
  }
  return CKR_DEVICE_ERROR;
}

void pcsc_dev_t::EndTransaction() {
  if (std::exchange(inTransaction_, false)) SCardEndTransaction(Card(), SCARD_LEAVE_CARD);
}

// Gets back the connection and the transaction that a recovery gave up.
CK_RV pcsc_dev_t::Resume() {
  RETURN_IF_FAILED(lockDepth_ > 0 && !inTransaction_ ? BeginTransaction() : EnsureConnected());
  return std::exchange(resetToReport_, false) ? kCardReset : CKR_OK;
}

CK_RV pcsc_dev_t::Recover(LONG status) {
  switch (status) {
    case SCARD_W_REMOVED_CARD:
    case SCARD_E_NO_SMARTCARD:
    case SCARD_E_SERVICE_STOPPED:
      if (lentCard_) {
        NoteReach(IsCardAbsent(status) ? Reach::kNoCard : Reach::kNoAnswer);
        return IsCardAbsent(status) ? CKR_DEVICE_REMOVED : CKR_DEVICE_ERROR;
      }
      resetToReport_ = true;
      inTransaction_ = false;
      ownCard_.Reset();
      if (status == SCARD_E_SERVICE_STOPPED) ownContext_.Reset();
      return CKR_OK;
    case SCARD_W_RESET_CARD:
      // To answer another's reset with our own would have two processes reset each other for ever.
      return Reconnect(SCARD_LEAVE_CARD);
    case SCARD_W_UNPOWERED_CARD:
    case SCARD_E_INVALID_VALUE:
      return Reconnect(SCARD_RESET_CARD);
    default:
      return CKR_DEVICE_ERROR;
  }
}

CK_RV pcsc_dev_t::Reconnect(DWORD initialization) {
  resetToReport_ = true;
  DWORD protocol = 0;
  const LONG status =
      SCardReconnect(Card(), SCARD_SHARE_SHARED, kProtocols, initialization, &protocol);
  // A transaction may or may not have survived the reset; ending it settles that.
  EndTransaction();
  if (status != SCARD_S_SUCCESS) return CKR_DEVICE_ERROR;
  protocol_ = protocol;
  return CKR_OK;
}

CK_RV pcsc_dev_t::Exchange(ByteView command, SecureBytes& answer, StatusWord& word) {
  SecureArray<kMaxApduSize> buffer;
  DWORD size = buffer.size();
  const LONG status = SCardTransmit(Card(), IoRequest(), command.data(), command.size(), nullptr,
                                    buffer.data(), &size);
  if (status != SCARD_S_SUCCESS) {
    const CK_RV recovered = Recover(status);
    if (recovered == CKR_DEVICE_ERROR) NoteReach(Reach::kNoAnswer);
    RETURN_IF_FAILED(recovered);
    return Resume();
  }
  NoteReach(Reach::kAnswered);
  if (size < sizeof word || size > buffer.size()) return CKR_DEVICE_ERROR;
  answer.assign(buffer.begin(), buffer.begin() + size - sizeof word);
  word = buffer[size - 2] << 8 | buffer[size - 1];
  return CKR_OK;
}

const SCARD_IO_REQUEST* pcsc_dev_t::IoRequest() const {
  static constexpr SCARD_IO_REQUEST kT0{SCARD_PROTOCOL_T0, sizeof kT0};
  static constexpr SCARD_IO_REQUEST kT1{SCARD_PROTOCOL_T1, sizeof kT1};
  return protocol_ == SCARD_PROTOCOL_T0 ? &kT0 : protocol_ == SCARD_PROTOCOL_T1 ? &kT1 : nullptr;
}

}  // namespace zorv::tokmod
