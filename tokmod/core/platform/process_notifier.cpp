#include "tokmod/core/platform/process_notifier.h"

#include "base/text_format.h"
#include "tokmod/core/base/identity_strings.h"
#include "tokmod/core/platform/named_event.h"

namespace zorv::tokmod {
namespace {

constexpr DWORD kAcknowledgeWaitMs = 5000;
constexpr wchar_t kReceive[] = L"recv";
constexpr wchar_t kAcknowledge[] = L"send";

std::wstring ObjectName(const std::wstring& kind) {
  return L"VQ_TOLLAN_PROCESS_NOTIFY_" + kind + IdentityStrings::kKernelObjectGuid;
}

std::wstring EventName(uint32_t processId, const wchar_t* purpose) {
  return FormatText(L"%s_%08d_%s", {ObjectName(L""), processId, purpose});
}

// Wakes a listener. Gives the event that it will answer with; none when the process is gone.
UniqueHandle SignalProcess(uint32_t processId) {
  const UniqueHandle receive = OpenNamedEvent(EventName(processId, kReceive));
  UniqueHandle acknowledge = OpenNamedEvent(EventName(processId, kAcknowledge));
  if (!receive || !acknowledge) return {};
  ResetEvent(acknowledge.Get());  // It may have answered an earlier message too late.
  SetEvent(receive.Get());
  return acknowledge;
}

bool WaitForAll(const std::vector<UniqueHandle>& events) {
  const DWORD start = GetTickCount();
  return std::ranges::all_of(events, [start](const UniqueHandle& event) {
    const DWORD spent = std::min(GetTickCount() - start, kAcknowledgeWaitMs);
    return WaitForSingleObject(event.Get(), kAcknowledgeWaitMs - spent) == WAIT_OBJECT_0;
  });
}

}  // namespace

ProcessNotifier::ProcessNotifier()
    : block_(ObjectName(L"SHM_"), ObjectName(L"MUTEX_"), kNotifierBlockSize,
             SharedBlock::Reach::kOwnSession) {}

PlatformResult ProcessNotifier::Start(ProcessNotifyListener& listener) {
  if (thread_.IsRunning()) return PlatformResult::kOk;
  listener_ = &listener;
  if (const auto result = Register(); result != PlatformResult::kOk) return result;
  return thread_.Start([this] { ListenerThreadProc(); });
}

PlatformResult ProcessNotifier::Send(const std::wstring& readerName, uint32_t code,
                                     uint32_t value) {
  if (readerName.size() > kMaxNotificationName) return PlatformResult::kBadArgument;
  std::vector<UniqueHandle> acknowledgements;
  {
    const SharedBlockLock block(block_);
    if (!block) return PlatformResult::kFailed;
    WriteNotification(block.View(), {readerName, code, value});
    std::vector<uint32_t> alive;
    for (const uint32_t id : ReadProcessTable(block.View())) {
      if (std::ranges::count(alive, id)) continue;
      if (id != GetCurrentProcessId()) {
        UniqueHandle acknowledgement = SignalProcess(id);
        if (!acknowledgement) continue;
        acknowledgements.push_back(std::move(acknowledgement));
      }
      alive.push_back(id);
    }
    WriteProcessTable(block.View(), alive);
  }
  return !acknowledgements.empty() && WaitForAll(acknowledgements) ? PlatformResult::kOk
                                                                   : PlatformResult::kFailed;
}

void ProcessNotifier::Close() {
  if (!receiveEvent_) return;
  Unregister();
  thread_.Stop(Thread::kStopLimitMs);
  SetEvent(acknowledgeEvent_.Get());  // Lets go of a sender that waits for this process.
  receiveEvent_.Reset();
  acknowledgeEvent_.Reset();
}

PlatformResult ProcessNotifier::Register() {
  const SharedBlockLock block(block_);
  if (!block) return PlatformResult::kFailed;

  // Processes leave without a word, and would fill the table if nobody sent anything.
  const uint32_t own = GetCurrentProcessId();
  std::vector<uint32_t> ids = ReadProcessTable(block.View());
  std::erase_if(
      ids, [own](uint32_t id) { return id == own || !OpenNamedEvent(EventName(id, kReceive)); });
  if (ids.size() >= kMaxNotifiedProcesses) return PlatformResult::kTableFull;

  UniqueHandle receive = CreateNamedEvent(EventName(own, kReceive));
  UniqueHandle acknowledge = CreateNamedEvent(EventName(own, kAcknowledge));
  if (!receive || !acknowledge) return PlatformResult::kFailed;
  receiveEvent_ = std::move(receive);
  acknowledgeEvent_ = std::move(acknowledge);
  ids.push_back(own);
  WriteProcessTable(block.View(), ids);
  return PlatformResult::kOk;
}

void ProcessNotifier::Unregister() {
  const SharedBlockLock block(block_);
  if (!block) return;
  std::vector<uint32_t> ids = ReadProcessTable(block.View());
  std::erase(ids, GetCurrentProcessId());
  WriteProcessTable(block.View(), ids);
}

void ProcessNotifier::ListenerThreadProc() {
  while (thread_.WaitFor(receiveEvent_.Get(), INFINITE)) {
    const std::optional<Notification> message = Receive();
    // The sender may hold the token that the listener needs, so it is let go first.
    SetEvent(acknowledgeEvent_.Get());
    if (message) listener_->OnProcessNotify(message->readerName, message->code, message->value);
  }
}

std::optional<Notification> ProcessNotifier::Receive() {
  const SharedBlockLock block(block_);
  return block ? ReadNotification(block.View()) : std::nullopt;
}

}  // namespace zorv::tokmod
