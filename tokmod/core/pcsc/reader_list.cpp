#include "tokmod/core/pcsc/reader_list.h"

#include <ranges>

#include "base/text.h"
#include "tokmod/core/pcsc/pcsc_device.h"

namespace zorv::tokmod {
namespace {

constexpr wchar_t kPnpReader[] = L"\\\\?PNP?\\NOTIFICATION";

bool HoldsCard(DWORD state) { return state & SCARD_STATE_PRESENT; }
bool HoldsWorkingCard(DWORD state) { return HoldsCard(state) && !(state & SCARD_STATE_MUTE); }

// PC/SC counts insertions and removals in a state's upper half.
WORD EventCount(DWORD state) { return HIWORD(state); }

DevicePtr MakeDevice(const SCARD_READERSTATEW& reader) {
  const ByteView atr(reader.rgbAtr, std::min<size_t>(reader.cbAtr, sizeof reader.rgbAtr));
  return std::make_shared<pcsc_dev_t>(reader.szReader, atr);
}

LONG ListReaders(SCARDCONTEXT context, std::vector<std::wstring>& names) {
  std::string all;
  LONG status = SCARD_E_INSUFFICIENT_BUFFER;
  // A reader may arrive between the two calls.
  for (int attempt = 0; attempt < 3 && status == SCARD_E_INSUFFICIENT_BUFFER; ++attempt) {
    DWORD size = 0;
    status = SCardListReadersA(context, nullptr, nullptr, &size);
    if (status != SCARD_S_SUCCESS) break;
    all.assign(size, '\0');
    status = SCardListReadersA(context, nullptr, all.data(), &size);
  }
  if (status != SCARD_S_SUCCESS) return status;
  for (const auto name : std::views::split(all, '\0')) {
    if (name.empty()) break;
    names.push_back(NarrowToWide({name.begin(), name.end()}, CP_ACP));
  }
  return status;
}

}  // namespace

ReaderList::ReaderList(BusListener& listener) : listener_(listener), states_{{kPnpReader}} {}

bool ReaderList::NeedsRescan() const {
  constexpr DWORD kUnusable = SCARD_STATE_IGNORE | SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE |
                              SCARD_STATE_MUTE | SCARD_STATE_UNPOWERED;
  const DWORD state = states_.front().dwCurrentState;
  return state == SCARD_STATE_UNAWARE || (state & kUnusable);
}

void ReaderList::Rescan(SCARDCONTEXT context) {
  std::vector<std::wstring> names;
  switch (ListReaders(context, names)) {
    case SCARD_S_SUCCESS:
    case SCARD_E_NO_SERVICE:
    case SCARD_E_SERVICE_STOPPED:
    case SCARD_E_NO_READERS_AVAILABLE:
      Replace(std::move(names));
      listener_.OnReaderListChanged(names_);
  }
}

LONG ReaderList::AwaitChange(SCARDCONTEXT context, DWORD milliseconds) {
  return SCardGetStatusChangeW(context, milliseconds, states_.data(), states_.size());
}

void ReaderList::ProcessChanges(SCARDCONTEXT context) {
  hasNewReaders_ = false;
  for (SCARD_READERSTATEW& reader : Readers()) {
    ReportChange(reader);
    reader.dwEventState &= ~(SCARD_STATE_UNAVAILABLE | SCARD_STATE_IGNORE | SCARD_STATE_CHANGED);
    reader.dwCurrentState = reader.dwEventState;
  }
  if (const DWORD state = states_.front().dwEventState; state & SCARD_STATE_CHANGED) {
    Rescan(context);
    states_.front().dwCurrentState = state & ~SCARD_STATE_CHANGED;
  }
}

void ReaderList::ForgetCards() {
  for (SCARD_READERSTATEW& reader : Readers()) {
    if (!HoldsCard(reader.dwCurrentState)) continue;
    reader.dwCurrentState = SCARD_STATE_UNAWARE;
    ReportRemoval(reader);
  }
}

void ReaderList::Replace(std::vector<std::wstring> names) {
  std::vector<SCARD_READERSTATEW> states(1 + names.size());
  states.front() = states_.front();
  for (size_t i = 0; i < names.size(); ++i) {
    const auto known = std::ranges::find(Readers(), names[i], &SCARD_READERSTATEW::szReader);
    if (known != Readers().end()) {
      states[1 + i] = *known;
    } else {
      hasNewReaders_ = true;
    }
    states[1 + i].szReader = names[i].c_str();
  }
  for (const SCARD_READERSTATEW& reader : Readers()) {
    const bool gone = std::ranges::find(names, reader.szReader) == names.end();
    if (gone && HoldsWorkingCard(reader.dwCurrentState)) ReportRemoval(reader);
  }
  names_.swap(names);
  states_.swap(states);
}

void ReaderList::ReportChange(const SCARD_READERSTATEW& reader) {
  const DWORD before = reader.dwCurrentState, now = reader.dwEventState;
  const bool sameCard =
      HoldsCard(before) && HoldsCard(now) && EventCount(before) == EventCount(now);
  if (HoldsCard(before) && !sameCard) ReportRemoval(reader);
  if (HoldsWorkingCard(now) && !(sameCard && HoldsWorkingCard(before))) {
    listener_.OnTokenInserted(MakeDevice(reader));
  }
}

void ReaderList::ReportRemoval(const SCARD_READERSTATEW& reader) {
  listener_.OnTokenRemoved(*MakeDevice(reader));
}

}  // namespace zorv::tokmod
