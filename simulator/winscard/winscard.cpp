// Takes the place of Windows' winscard.dll, and passes each call on to the simulator.

#define WINSCARDDATA
#include "base/win32.h"

#include <winscard.h>

#include <list>
#include <mutex>
#include <thread>

#include "base/hex.h"
#include "base/text.h"
#include "simulator/winscard/connection.h"

namespace {

using namespace zorv;
using simulator::Connection;
using simulator::Fields;
using std::to_string;

// Never destroyed: threads may still be inside a call while the process exits.
struct Client {
  // Pins the DLL until the process ends, whatever FreeLibrary calls follow, because WatchService's
  // detached thread runs its code.
  Client() {
    HMODULE self;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"winscard.dll", &self);
  }

  std::mutex mutex;
  // Contexts belong to this connection. It never blocks, so the simulator sees the process end.
  Connection owner;
  // Connections with no call under way; Call adds one when it finds none, so the list grows to the
  // largest number of calls that ran at once.
  std::list<Connection> idle;
};

Client& TheClient() {
  static Client& client = *new Client;
  return client;
}

// A reply taken apart: {"0", "7"} gives code 0 and Number(0) 7, while an empty reply leaves
// SCARD_E_NO_SERVICE. Number and Hex check neither index nor format, so look at code first.
struct Answer {
  explicit Answer(Fields fields) {
    if (fields.empty()) return;
    // Codes arrive in decimal and unsigned, since errors have the top bit set: 2148532253 is
    // 0x8010001D, SCARD_E_NO_SERVICE, too large for a signed 32-bit long.
    code = fields[0] == "error" ? SCARD_F_INTERNAL_ERROR : std::stoul(fields[0]);
    results.assign(fields.begin() + 1, fields.end());
  }

  DWORD Number(size_t index) const { return std::stoul(results[index]); }
  Bytes Hex(size_t index) const { return *HexToBytes(results[index]); }

  LONG code = SCARD_E_NO_SERVICE;
  Fields results;
};

// A call may block, so each takes a connection of its own.
Answer Call(const Fields& request) {
  Client& client = TheClient();
  std::list<Connection> borrowed;
  std::unique_lock lock(client.mutex);
  if (client.idle.empty()) client.idle.emplace_back();
  // Splicing relinks the list node, so the Connection itself stays put, and the exchange below
  // runs with the mutex free for other calls.
  borrowed.splice(borrowed.end(), client.idle, client.idle.begin());
  lock.unlock();
  Answer answer(borrowed.front().Exchange(request));
  lock.lock();
  client.idle.splice(client.idle.end(), borrowed);
  return answer;
}

// WinSCard's rule for results of unknown size: null asks for it, and SCARD_AUTOALLOCATE for a
// buffer.
template <typename Container, typename Element>
LONG HandOut(const Container& content, Element* buffer, DWORD* size) {
  if (!size) return buffer ? SCARD_E_INVALID_PARAMETER : SCARD_S_SUCCESS;
  // The needed size is stored in any case, in elements: content of 5 offered room for 3 sets *size
  // to 5 and returns SCARD_E_INSUFFICIENT_BUFFER with nothing copied.
  const DWORD capacity = std::exchange(*size, content.size());
  if (!buffer) return SCARD_S_SUCCESS;
  // Here buffer is really the address of the caller's pointer. This test comes before the
  // comparison because SCARD_AUTOALLOCATE is the largest DWORD and would pass as ample room.
  // SCardFreeMemory frees the block.
  if (capacity == SCARD_AUTOALLOCATE) {
    buffer = *reinterpret_cast<Element**>(buffer) =
        static_cast<Element*>(std::calloc(content.size(), sizeof(Element)));
  } else if (capacity < content.size()) {
    return SCARD_E_INSUFFICIENT_BUFFER;
  }
  std::ranges::copy(content, buffer);
  return SCARD_S_SUCCESS;
}

// Each name ends in a zero and the list in one more, and the length counts them: {"A", "B"} gives
// five characters, an empty list one.
std::wstring MultiString(const Fields& names) {
  std::wstring text;
  for (const std::string& name : names) text += Utf8ToWide(name) + L'\0';
  return text + L'\0';
}

// Makes a manual-reset event in the service's present state and leaves a thread to follow it. With
// the service down, the first wait is for its start and sets the event, the next for its stop and
// resets it. A wait that fails ends the thread, and the event keeps its last state.
HANDLE WatchService() {
  const Answer answer = Call({"is-running"});
  const bool running = answer.code == SCARD_S_SUCCESS && answer.Number(0);
  const HANDLE started = CreateEventW(nullptr, TRUE, running, nullptr);
  std::thread([started, awaited = !running]() mutable {
    for (; Call({"wait-for-service", to_string(awaited)}).code == SCARD_S_SUCCESS;
         awaited = !awaited) {
      awaited ? SetEvent(started) : ResetEvent(started);
    }
  }).detach();
  return started;
}

}  // namespace

extern "C" {

const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};

HANDLE WINAPI SCardAccessStartedEvent() {
  // One event serves the whole process, so SCardReleaseStartedEvent has nothing to close.
  static const HANDLE started = WatchService();
  return started;
}

void WINAPI SCardReleaseStartedEvent() {}

LONG WINAPI SCardEstablishContext(DWORD, LPCVOID, LPCVOID, SCARDCONTEXT* context) {
  if (!context) return SCARD_E_INVALID_PARAMETER;
  // This goes through owner and not through Call, and a Connection takes one thread at a time,
  // hence the lock.
  const std::lock_guard lock(TheClient().mutex);
  const Answer answer(TheClient().owner.Exchange({"establish"}));
  *context = answer.code ? 0 : answer.Number(0);
  return answer.code;
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT context) {
  return Call({"release", to_string(context)}).code;
}

LONG WINAPI SCardIsValidContext(SCARDCONTEXT context) {
  return Call({"is-valid", to_string(context)}).code;
}

// Call gives this a connection of its own, so it gets through while an SCardGetStatusChangeW still
// waits on another.
LONG WINAPI SCardCancel(SCARDCONTEXT context) { return Call({"cancel", to_string(context)}).code; }

LONG WINAPI SCardFreeMemory(SCARDCONTEXT, LPCVOID memory) {
  std::free(const_cast<void*>(memory));
  return SCARD_S_SUCCESS;
}

LONG WINAPI SCardListReadersW(SCARDCONTEXT context, LPCWSTR, LPWSTR readers, DWORD* size) {
  const Answer answer = Call({"list-readers", to_string(context)});
  return answer.code ? answer.code : HandOut(MultiString(answer.results), readers, size);
}

LONG WINAPI SCardListReadersA(SCARDCONTEXT context, LPCSTR, LPSTR readers, DWORD* size) {
  const Answer answer = Call({"list-readers", to_string(context)});
  if (answer.code) return answer.code;
  // Converted before HandOut, so that the size counts bytes of the ANSI text and not UTF-16 units.
  return HandOut(WideToNarrow(MultiString(answer.results), CP_ACP), readers, size);
}

LONG WINAPI SCardGetStatusChangeW(SCARDCONTEXT context, DWORD timeoutMs, SCARD_READERSTATEW* states,
                                  DWORD count) {
  // Two fields per reader follow these three. The answer holds a changed flag, then an event state
  // and an ATR per reader: reader 1 has results 3 and 4.
  Fields request{"status-change", to_string(context), to_string(timeoutMs)};
  for (const SCARD_READERSTATEW& state : std::span(states, count)) {
    request.insert(request.end(), {WideToUtf8(state.szReader), to_string(state.dwCurrentState)});
  }
  const Answer answer = Call(request);
  if (answer.code) return answer.code;
  for (DWORD i = 0; i < count; ++i) {
    states[i].dwEventState = answer.Number(1 + 2 * i);
    states[i].cbAtr = sizeof states[i].rgbAtr;
    HandOut(answer.Hex(2 + 2 * i), states[i].rgbAtr, &states[i].cbAtr);
  }
  return answer.Number(0) ? SCARD_S_SUCCESS : SCARD_E_TIMEOUT;
}

LONG WINAPI SCardConnectW(SCARDCONTEXT context, LPCWSTR reader, DWORD shareMode, DWORD protocols,
                          SCARDHANDLE* card, DWORD* protocol) {
  if (!reader || !card || !protocol) return SCARD_E_INVALID_PARAMETER;
  if (shareMode != SCARD_SHARE_SHARED) return SCARD_E_INVALID_VALUE;
  if (!(protocols & SCARD_PROTOCOL_T1)) return SCARD_E_PROTO_MISMATCH;
  const Answer answer = Call({"connect", to_string(context), WideToUtf8(reader)});
  *card = answer.code ? 0 : answer.Number(0);
  *protocol = SCARD_PROTOCOL_T1;
  return answer.code;
}

LONG WINAPI SCardReconnect(SCARDHANDLE card, DWORD, DWORD, DWORD disposition, DWORD* protocol) {
  if (protocol) *protocol = SCARD_PROTOCOL_T1;
  return Call({"reconnect", to_string(card), to_string(disposition)}).code;
}

LONG WINAPI SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
  return Call({"disconnect", to_string(card), to_string(disposition)}).code;
}

LONG WINAPI SCardBeginTransaction(SCARDHANDLE card) {
  return Call({"begin", to_string(card)}).code;
}

LONG WINAPI SCardEndTransaction(SCARDHANDLE card, DWORD disposition) {
  return Call({"end", to_string(card), to_string(disposition)}).code;
}

LONG WINAPI SCardStatusW(SCARDHANDLE card, LPWSTR reader, DWORD* readerSize, DWORD* state,
                         DWORD* protocol, BYTE* atr, DWORD* atrSize) {
  const Answer answer = Call({"status", to_string(card)});
  if (answer.code) return answer.code;
  if (state) *state = SCARD_SPECIFIC;
  if (protocol) *protocol = SCARD_PROTOCOL_T1;
  const LONG code = HandOut(MultiString({answer.results[0]}), reader, readerSize);
  return code ? code : HandOut(answer.Hex(1), atr, atrSize);
}

LONG WINAPI SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* request, const BYTE* command,
                          DWORD commandSize, SCARD_IO_REQUEST*, BYTE* response,
                          DWORD* responseSize) {
  if (!request || !command || !response) return SCARD_E_INVALID_PARAMETER;
  if (request->dwProtocol != SCARD_PROTOCOL_T1) return SCARD_E_PROTO_MISMATCH;
  const Answer answer = Call({"transmit", to_string(card), BytesToHex({command, commandSize})});
  // By now the command has gone out: a response buffer that is too small loses the answer, not the
  // command's effect.
  return answer.code ? answer.code : HandOut(answer.Hex(0), response, responseSize);
}

}  // extern "C"
