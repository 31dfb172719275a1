#include "tests/tokdesk/app/installation_changes.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "base/win32_handles.h"
#include "tests/support/environment.h"
#include "tokdesk/common/files.h"
#include "tokdesk/common/product_settings.h"

namespace zorv::tokdesk {
namespace {

std::wstring StubLog() { return desk::TemporaryFolder() + L"updater_stub.log"; }

// What the stand-ins have logged so far. The log is shared for writing, so that a stand-in that
// starts while the test reads still records itself.
std::string ReadStubLog() {
  const UniqueHandle log =
      OwnFileHandle(CreateFileW(StubLog().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  std::string text;
  char piece[4096];
  DWORD read = 0;
  // Without a log the loop does not run, and the empty text means no starts yet. At the end of the
  // file ReadFile succeeds with zero bytes, hence the check of read.
  while (log && ReadFile(log.Get(), piece, sizeof piece, &read, nullptr) && read > 0)
    text.append(piece, read);
  return text;
}

std::vector<UpdaterStart> ReadStarts() {
  std::vector<UpdaterStart> starts;
  const std::wstring wide = Utf8ToWide(ReadStubLog());
  std::wstring_view text = wide;
  for (size_t end; (end = text.find(L'\n')) != text.npos;) {
    const std::wstring program(text.substr(0, end));
    text.remove_prefix(end + 1);
    const size_t next = text.find(L'\n');
    if (next == text.npos) break;
    starts.push_back({program, std::wstring(text.substr(0, next))});
    text.remove_prefix(next + 1);
  }
  return starts;
}

}  // namespace

RegistryKey ProductKey() { return desk::OpenProductKey(KEY_ALL_ACCESS); }

RegistryKey ProviderKey() {
  return RegistryKey::Open(
      HKEY_LOCAL_MACHINE,
      L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\ZORV-CA Kel PKI Token CSP v1.0",
      KEY_ALL_ACCESS);
}

// The FALSE at the beginning keeps the resources already in the file; the FALSE at the end writes
// the change instead of discarding it.
void EmbedUpdater(ByteView program) {
  const std::wstring manager = (test::InstallFolder() / "tokdesk.exe").wstring();
  const HANDLE update = BeginUpdateResourceW(manager.c_str(), FALSE);
  ASSERT_TRUE(update) << GetLastError();
  ASSERT_TRUE(UpdateResourceW(update, L"UPDATER", MAKEINTRESOURCEW(192),
                              MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                              const_cast<uint8_t*>(program.data()), program.size()));
  ASSERT_TRUE(EndUpdateResourceW(update, FALSE)) << GetLastError();
}

void EmbedUpdaterStub() {
  EmbedUpdater(test::ReadWholeFile(test::BuildFolder() / "bin/updater_stub.exe"));
}

// Waits for at least count starts and may return more. When the time runs out it records a failure
// and returns what there is, so check the size before indexing.
std::vector<UpdaterStart> AwaitUpdaterStarts(size_t count) {
  std::vector<UpdaterStart> starts;
  if (!test::WaitUntil([&] { return (starts = ReadStarts()).size() >= count; }))
    ADD_FAILURE() << "the updater started " << starts.size() << " times";
  return starts;
}

void ReleaseUpdaters() {
  // A manual-reset event stays set, so one signal releases all who wait. If the name exists
  // already, CreateEventW opens that event.
  const UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, L"updater_stub_release"));
  SetEvent(release.Get());
}

}  // namespace zorv::tokdesk
