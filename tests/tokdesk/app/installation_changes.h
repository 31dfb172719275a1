#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/registry_key.h"

// What the tests change in their installation, and what they read back from it.
namespace zorv::tokdesk {

RegistryKey ProductKey();
RegistryKey ProviderKey();

// Puts a program into the installed token manager as its updater, as a build that is given one
// carries it; the token manager must not be running.
void EmbedUpdater(ByteView program);
// The same with the updater stand-in (tests/tokdesk/updater).
void EmbedUpdaterStub();

// One start of the updater stand-in: where it ran from, and its arguments.
struct UpdaterStart {
  std::wstring program;
  std::wstring arguments;
};

// Every start so far; `count` is how many to wait for.
std::vector<UpdaterStart> AwaitUpdaterStarts(size_t count);
// Ends every stand-in that is still running.
void ReleaseUpdaters();

}  // namespace zorv::tokdesk
