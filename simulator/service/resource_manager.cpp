/*
 * Simulates the smart-card service under one mutex, which the caller holds. Two counters in each
 * reader drive it: events rises as cards come and go, resets as the card is reset. Connect copies
 * both into a handle, and CheckedReader compares them later to learn what happened in between.
 * Operations that must wait sleep on changed_ and test their condition again after an Announce;
 * handles and readers can change meanwhile, so they are looked up after the wait.
 */
#include "simulator/service/resource_manager.h"

#include <strings.h>

namespace zorv::simulator {
namespace {

// The low word of a reader state; the high word counts events.
enum StateBit : uint32_t {
  kIgnore = 0x01,
  kChanged = 0x02,
  kUnknown = 0x04,
  kUnavailable = 0x08,
  kEmpty = 0x10,
  kPresent = 0x20,
  kInUse = 0x100,
};

constexpr char kPnpReader[] = R"(\\?PnP?\Notification)";

void Require(bool condition, ScardError otherwise) {
  if (!condition) throw otherwise;
}

}  // namespace

Card& ResourceManager::AddCard(std::unique_ptr<Card> card) {
  // If the serial number is taken, try_emplace leaves the card unmoved, and it is destroyed by the
  // throw.
  const auto [entry, added] = cards_.try_emplace(card->chip.memory.serial, std::move(card));
  if (!added) throw std::invalid_argument("a card has that serial number already");
  return *entry->second;
}

Card& ResourceManager::FindCard(const Bytes& serial) {
  if (!cards_.contains(serial)) throw std::invalid_argument("no card " + ToHex(serial));
  return *cards_[serial];
}

void ResourceManager::Plug(const std::string& name, bool plugged) {
  Reader& reader = readers_[name];
  // A repeat changes nothing, so existing handles stay valid.
  if (std::exchange(reader.plugged, plugged) == plugged) return;
  ++readerListVersion_;
  // A card stays in its reader, but loses power and its connections.
  Insert(name, std::exchange(reader.card, nullptr));
}

void ResourceManager::Insert(const std::string& name, Card* card) {
  for (auto& [otherName, other] : readers_) {
    // A card sits in one reader at a time, so it leaves the other first.
    if (card && other.card == card && otherName != name) Insert(otherName, nullptr);
  }
  Reader& reader = readers_.at(name);
  // One step for a card leaving and one for a card arriving: filling an empty reader adds 1, a
  // swap adds 2, and emptying an empty reader adds 0.
  reader.events += (reader.card != nullptr) + (card != nullptr);
  reader.transactionOwner = reader.transactionDepth = 0;
  if (reader.card) reader.card->Reset();
  reader.card = card;
  if (card) card->Reset();
}

void ResourceManager::Reset(Card& card) {
  card.Reset();
  // The events stay as they were, so handles report ResetCard and not RemovedCard.
  for (auto& [name, reader] : readers_) reader.resets += reader.card == &card;
}

void ResourceManager::SetRunning(bool running) {
  running_ = running;
  if (running) return;
  // Nothing clears this mark, so old contexts stay unusable after a restart and clients must
  // establish new ones.
  for (auto& [id, context] : contexts_) context.stopped = true;
  // Putting a card back into its own reader raises events by 2, which cuts off the old handles.
  for (auto& [name, reader] : readers_) Insert(name, reader.card);
}

void ResourceManager::WaitUntilRunningIs(bool running) {
  changed_.wait(mutex, [&] { return running_ == running; });
}

ResourceManager::Id ResourceManager::EstablishContext(const void* owner) {
  Require(running_, ScardError::NoService);
  contexts_[nextId_] = {owner};
  // Contexts and handles share one sequence that starts at 0x1000, away from the 0 that means no
  // transaction owner.
  return nextId_++;
}

void ResourceManager::CheckContext(Id context) {
  Require(contexts_.contains(context), ScardError::InvalidHandle);
  Require(!contexts_[context].stopped, ScardError::ServiceStopped);
}

void ResourceManager::ReleaseContext(Id context) {
  Require(contexts_.erase(context), ScardError::InvalidHandle);
  // Walks a copy, because Forget erases from the map.
  for (const auto& [id, handle] : std::map(handles_)) {
    if (handle.context == context) Forget(id);
  }
}

void ResourceManager::ReleaseOwner(const void* owner) {
  for (const auto& [id, context] : std::map(contexts_)) {
    if (context.owner == owner) ReleaseContext(id);
  }
}

void ResourceManager::Cancel(Id context) {
  CheckContext(context);
  // A count and not a flag: a wait compares it with the value at its own start, so a cancellation
  // with nothing waiting doesn't end the next wait.
  ++contexts_[context].cancellations;
}

std::vector<std::string> ResourceManager::ListReaders() const {
  std::vector<std::string> names;
  for (const auto& [name, reader] : readers_) {
    if (reader.plugged) names.push_back(name);
  }
  Require(!names.empty(), ScardError::NoReaders);
  return names;
}

bool ResourceManager::GetStatusChange(Id context, uint32_t timeoutMs,
                                      std::vector<ReaderState>& states) {
  CheckContext(context);
  const unsigned cancellations = contexts_[context].cancellations;
  // The test runs before the first sleep, after a wake-up and at the time-out, so the states are
  // filled even with a time-out of 0. It checks the context anew, since that may be stopped or
  // released meanwhile.
  return changed_.wait_for(mutex, std::chrono::milliseconds(timeoutMs), [&] {
    CheckContext(context);
    Require(contexts_[context].cancellations == cancellations, ScardError::Cancelled);
    bool anyChanged = false;
    // Uses |= and not ||, so that the later states are updated too once one has changed.
    for (ReaderState& state : states) anyChanged |= Update(state);
    return anyChanged;
  });
}

bool ResourceManager::Update(ReaderState& state) const {
  state.atr.clear();
  state.event = kIgnore;
  if (state.current & kIgnore) return false;

  const auto found = readers_.find(state.name);
  bool changed;
  if (strcasecmp(state.name.c_str(), kPnpReader) == 0) {
    // The version starts at 1, so a caller that passes 0 is told of a change at once.
    state.event = readerListVersion_ << 16;
    changed = state.current >> 16 != readerListVersion_;
  } else if (found == readers_.end() || !found->second.plugged) {
    state.event = kUnknown | kUnavailable | kIgnore;
    changed = !(state.current & kUnknown);
  } else {
    const Reader& reader = found->second;
    // With 3 events and a card this is 0x00030020.
    state.event = reader.events << 16 | (reader.card ? kPresent : kEmpty);
    if (reader.card) state.atr = reader.card->chip.profile.atr;
    for (const auto& [id, handle] : handles_) {
      if (handle.reader == state.name && handle.events == reader.events) state.event |= kInUse;
    }
    // A caller that gives no counter asks about the bits alone.
    const uint32_t compared = (state.current >> 16 ? ~0u : 0xFFFFu) & ~kChanged;
    // For the event 0x00030020, a current state of 0x00030022 is no change, as kChanged is left
    // out, and neither is a bare 0x20.
    changed = (state.current ^ state.event) & compared;
  }
  if (changed) state.event |= kChanged;
  return changed;
}

ResourceManager::Id ResourceManager::Connect(Id context, const std::string& name) {
  CheckContext(context);
  const Reader& reader = ReaderWithCard(name);
  handles_[nextId_] = {context, name, reader.events, reader.resets};
  return nextId_++;
}

// As on Windows, this also connects to a card that has taken the old one's place.
void ResourceManager::Reconnect(Id id, bool reset) {
  // Waits before taking the reference below, because the handle may be erased during the wait.
  if (reset) WaitForTurn(id);
  Handle& handle = FindHandle(id);
  const Reader& reader = ReaderWithCard(handle.reader);
  handle.events = reader.events;
  handle.resets = reader.resets;
  if (reset) ResetThrough(id);
}

void ResourceManager::Disconnect(Id handle, bool reset) {
  // The context isn't checked, so a handle can still be closed after the service has stopped.
  Require(handles_.contains(handle), ScardError::InvalidHandle);
  if (reset) ResetThrough(handle);
  Forget(handle);
}

// The owner doesn't wait for itself, so transactions nest: two begins need two ends. The reader is
// checked after the wait, during which the card may have gone.
void ResourceManager::BeginTransaction(Id handle) {
  WaitForTurn(handle);
  Reader& reader = CheckedReader(handle);
  reader.transactionOwner = handle;
  ++reader.transactionDepth;
}

void ResourceManager::EndTransaction(Id handle, bool reset) {
  Reader& reader = readers_[FindHandle(handle).reader];
  if (reader.transactionOwner != handle) {
    // Insert drops the transaction, so a card that has gone is reported ahead of NotTransacted.
    CheckedReader(handle);
    throw ScardError::NotTransacted;
  }
  if (reset) ResetThrough(handle);
  if (--reader.transactionDepth == 0) reader.transactionOwner = 0;
}

ReaderState ResourceManager::Status(Id handle) {
  // An equal event count means that the card is still in place, so reader.card isn't null.
  const Reader& reader = CheckedReader(handle);
  return {.name = handles_[handle].reader, .atr = reader.card->chip.profile.atr};
}

Bytes ResourceManager::Transmit(Id handle, const Bytes& command) {
  WaitForTurn(handle);
  Card& card = *CheckedReader(handle).card;
  const std::optional<Fault> fault = card.faults.Next(command);
  const auto hits = [&](Effect effect) { return fault && fault->effect == effect; };

  if (hits(Effect::Reset)) Reset(card);
  if (hits(Effect::Remove)) Insert(handles_[handle].reader, nullptr);
  if (hits(Effect::Swap)) Insert(handles_[handle].reader, &FindCard(fault->bytes));
  // The three effects above strike before the card sees the command, and this check turns them
  // into ResetCard or RemovedCard.
  CheckedReader(handle);
  Require(!hits(Effect::FailTransport), ScardError::DataLost);
  Bytes answer = card.Transmit(command, handle, fault);
  // The card has already handled the command here, unlike with FailTransport, though the caller
  // sees the same code.
  Require(!hits(Effect::LoseAnswer), ScardError::DataLost);
  return answer;
}

ResourceManager::Handle& ResourceManager::FindHandle(Id id) {
  Require(handles_.contains(id), ScardError::InvalidHandle);
  CheckContext(handles_[id].context);
  return handles_[id];
}

ResourceManager::Reader& ResourceManager::ReaderWithCard(const std::string& name) {
  Require(readers_.contains(name) && readers_[name].plugged, ScardError::UnknownReader);
  Require(readers_[name].card, ScardError::RemovedCard);
  return readers_[name];
}

// The handle's reader, unless its card has gone or been reset since it connected.
ResourceManager::Reader& ResourceManager::CheckedReader(Id id) {
  const Handle& handle = FindHandle(id);
  Reader& reader = readers_[handle.reader];
  Require(reader.events == handle.events, ScardError::RemovedCard);
  Require(reader.resets == handle.resets, ScardError::ResetCard);
  return reader;
}

void ResourceManager::WaitForTurn(Id handle) {
  changed_.wait(mutex, [&] {
    // Looked up in each test: if the handle has gone meanwhile, FindHandle throws and ends the
    // wait.
    const Id owner = readers_[FindHandle(handle).reader].transactionOwner;
    return owner == 0 || owner == handle;
  });
}

// Every other handle is told of the reset.
void ResourceManager::ResetThrough(Id id) {
  Handle& handle = handles_[id];
  Reader& reader = readers_[handle.reader];
  // The card this handle connected to has gone, and reader.card may be null.
  if (reader.events != handle.events) return;
  Reset(*reader.card);
  handle.resets = reader.resets;
}

void ResourceManager::Forget(Id handle) {
  Reader& reader = readers_[handles_[handle].reader];
  // A transaction ends with its handle at whatever depth, so those waiting for their turn can go
  // on.
  if (reader.transactionOwner == handle) reader.transactionOwner = reader.transactionDepth = 0;
  handles_.erase(handle);
}

}  // namespace zorv::simulator
