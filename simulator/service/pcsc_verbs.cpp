/*
 * Turns PC/SC requests into calls on the ResourceManager, and their results into fields. Contexts
 * and handles travel as plain numbers, which the manager looks up. An operation without a result
 * answers with no fields, and a ScardError passes through to become the answer's code. Verbs on
 * card handles are wrapped in OnCard, which counts them.
 */
#include "simulator/service/request.h"

namespace zorv::simulator {
namespace {

using Id = ResourceManager::Id;

// The operation is a template argument, so each instance is a plain function that fits the Verbs
// table.
template <void (ResourceManager::*Operation)(Id)>
Fields WithId(Request& request) {
  (request.manager.*Operation)(request.Number());
  return {};
}

template <void (ResourceManager::*Operation)(Id, bool)>
Fields WithDisposition(Request& request) {
  // Read before the call, as the order of a call's arguments is not fixed.
  const Id handle = request.Number();
  (request.manager.*Operation)(handle, request.Number() != 0);
  return {};
}

Fields Establish(Request& request) {
  return {std::to_string(request.manager.EstablishContext(request.connection))};
}

Fields ListReaders(Request& request) {
  // Checked first, so a bad context is reported ahead of a lack of readers.
  request.manager.CheckContext(request.Number());
  return request.manager.ListReaders();
}

// context, time-out, then name and state of each reader -> changed, then state and ATR of each.
Fields GetStatusChange(Request& request) {
  const Id context = request.Number();
  const uint32_t timeoutMs = request.Number();
  std::vector<ReaderState> states;
  while (request.HasMore()) states.push_back({request.Text(), request.Number()});
  // A time-out gives 0 here and the states still follow: two readers make 1 + 2 * 2 = 5 fields.
  Fields results{std::to_string(request.manager.GetStatusChange(context, timeoutMs, states))};
  for (const ReaderState& state : states) {
    results.insert(results.end(), {std::to_string(state.event), ToHex(state.atr)});
  }
  return results;
}

Fields Connect(Request& request) {
  const Id context = request.Number();
  return {std::to_string(request.manager.Connect(context, request.Text()))};
}

Fields CardStatus(Request& request) {
  const ReaderState state = request.manager.Status(request.Number());
  return {state.name, ToHex(state.atr)};
}

Fields Transmit(Request& request) {
  const Id handle = request.Number();
  return {ToHex(request.manager.Transmit(handle, request.Hex()))};
}

// A call on a card handle, which is what a token's own work costs the service.
template <Fields (*Verb)(Request&)>
Fields OnCard(Request& request) {
  // Counted before the verb runs, so calls that fail count too.
  ++request.manager.cardCalls;
  return Verb(request);
}

Fields IsRunning(Request& request) { return {std::to_string(request.manager.IsRunning())}; }

Fields WaitForService(Request& request) {
  // Other clients go on meanwhile, as the manager lets the mutex go while it waits.
  request.manager.WaitUntilRunningIs(request.Number());
  return {};
}

}  // namespace

// Dispatch searches this table before kControlVerbs, so a name in both would be answered from
// here.
const Verbs kPcscVerbs = {
    {"establish", Establish},
    {"release", WithId<&ResourceManager::ReleaseContext>},
    {"is-valid", WithId<&ResourceManager::CheckContext>},
    {"cancel", WithId<&ResourceManager::Cancel>},
    {"list-readers", ListReaders},
    {"status-change", GetStatusChange},
    {"connect", OnCard<Connect>},
    {"reconnect", OnCard<WithDisposition<&ResourceManager::Reconnect>>},
    {"disconnect", OnCard<WithDisposition<&ResourceManager::Disconnect>>},
    {"begin", OnCard<WithId<&ResourceManager::BeginTransaction>>},
    {"end", OnCard<WithDisposition<&ResourceManager::EndTransaction>>},
    {"status", OnCard<CardStatus>},
    {"transmit", OnCard<Transmit>},
    {"is-running", IsRunning},
    {"wait-for-service", WaitForService},
};

}  // namespace zorv::simulator
