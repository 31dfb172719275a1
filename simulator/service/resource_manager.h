#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "simulator/card/card.h"

namespace zorv::simulator {

// The WinSCard result codes in use. An operation fails by throwing one.
enum class ScardError : uint32_t {
  Cancelled = 0x80100002,
  InvalidHandle = 0x80100003,
  UnknownReader = 0x80100009,
  NotTransacted = 0x80100016,
  NoService = 0x8010001D,
  ServiceStopped = 0x8010001E,
  NoReaders = 0x8010002E,
  DataLost = 0x8010002F,
  ResetCard = 0x80100068,
  RemovedCard = 0x80100069,
};

struct ReaderState {
  std::string name;
  uint32_t current = 0, event = 0;
  Bytes atr;
};

// Windows' smart-card service: readers, contexts, handles and transactions. The caller holds
// `mutex` for every operation and calls Announce after it; those that block let go meanwhile.
class ResourceManager {
 public:
  using Id = uint32_t;

  std::mutex mutex;
  void Announce() { changed_.notify_all(); }

  // Requests on card handles so far, from every client.
  uint64_t cardCalls = 0;

  // The hardware.
  Card& AddCard(std::unique_ptr<Card> card);
  Card& FindCard(const Bytes& serial);
  void Plug(const std::string& reader, bool plugged);
  void Insert(const std::string& reader, Card* card);  // null empties the reader
  void Reset(Card& card);

  // The service.
  bool IsRunning() const { return running_; }
  void SetRunning(bool running);
  void WaitUntilRunningIs(bool running);

  // The clients. A context belongs to an owner, and goes with it.
  Id EstablishContext(const void* owner);
  void CheckContext(Id context);
  void ReleaseContext(Id context);
  void ReleaseOwner(const void* owner);
  void Cancel(Id context);
  std::vector<std::string> ListReaders() const;
  // False after a time-out; the states are filled either way.
  bool GetStatusChange(Id context, uint32_t timeoutMs, std::vector<ReaderState>& states);

  Id Connect(Id context, const std::string& reader);
  void Reconnect(Id handle, bool reset);
  void Disconnect(Id handle, bool reset);
  void BeginTransaction(Id handle);
  void EndTransaction(Id handle, bool reset);
  ReaderState Status(Id handle);
  Bytes Transmit(Id handle, const Bytes& command);

 private:
  struct Reader {
    bool plugged = false;
    Card* card = nullptr;
    uint16_t events = 0;
    unsigned resets = 0;
    Id transactionOwner = 0;
    unsigned transactionDepth = 0;
  };

  struct Context {
    const void* owner;
    bool stopped = false;
    unsigned cancellations = 0;
  };

  struct Handle {
    Id context;
    std::string reader;
    uint16_t events;  // what the reader's counters were when it connected
    unsigned resets;
  };

  Handle& FindHandle(Id handle);
  Reader& ReaderWithCard(const std::string& name);
  Reader& CheckedReader(Id handle);
  void WaitForTurn(Id handle);
  void ResetThrough(Id handle);
  void Forget(Id handle);
  bool Update(ReaderState& state) const;

  std::condition_variable_any changed_;
  bool running_ = true;
  uint16_t readerListVersion_ = 1;
  Id nextId_ = 0x1000;
  std::map<Bytes, std::unique_ptr<Card>> cards_;
  std::map<std::string, Reader> readers_;
  std::map<Id, Context> contexts_;
  std::map<Id, Handle> handles_;
};

}  // namespace zorv::simulator
