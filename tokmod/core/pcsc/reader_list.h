#pragma once

#include <string>
#include <vector>

#include "tokmod/core/pcsc/device_bus.h"
#include "tokmod/core/pcsc/pcsc_handles.h"

namespace zorv::tokmod {

// The readers as PC/SC last described them. It turns each new description into a listener's calls.
class ReaderList {
 public:
  explicit ReaderList(BusListener& listener);

  // True at first, and for as long as PC/SC will not announce new readers by itself.
  bool NeedsRescan() const;
  void Rescan(SCARDCONTEXT context);

  // SCardGetStatusChange over all readers; after its success, ProcessChanges.
  LONG AwaitChange(SCARDCONTEXT context, DWORD milliseconds);
  void ProcessChanges(SCARDCONTEXT context);

  // Whether every listed reader has been looked into.
  bool IsSettled() const { return !hasNewReaders_; }

  // Reports every card as removed, so that the next change reports it as inserted.
  void ForgetCards();

 private:
  void Replace(std::vector<std::wstring> names);
  void ReportChange(const SCARD_READERSTATEW& reader);
  void ReportRemoval(const SCARD_READERSTATEW& reader);
  std::span<SCARD_READERSTATEW> Readers() { return std::span(states_).subspan(1); }

  BusListener& listener_;
  std::vector<std::wstring> names_;
  // The Plug and Play pseudo-reader, then one entry that points into each of names_.
  std::vector<SCARD_READERSTATEW> states_;
  bool hasNewReaders_ = false;
};

}  // namespace zorv::tokmod
