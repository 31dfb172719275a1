#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/win32.h"
#include "tests/support/child_process.h"
#include "tests/support/crypto_api.h"

// The installed tray program, and the user's certificate stores that it fills, as another program
// sees them.
namespace zorv::test {

// One certificate of a store of the current user, as another program finds it.
struct StoreEntry {
  Bytes der;
  // Empty without key-provider information.
  std::wstring provider, container;
  DWORD keySpec = 0;
};

// Read afresh from the registry each time.
std::vector<StoreEntry> Entries(const wchar_t* storeName);
std::optional<StoreEntry> FindEntry(const wchar_t* storeName, ByteView der);
bool IsPersonal(ByteView der);
// Puts a certificate into "MY", naming a key of that provider and container.
void AddPersonalEntry(ByteView der, const std::wstring& provider, const std::wstring& container);

// Signs a SHA-256 hash of the message as a certificate-using application would: with the key that
// the certificate's entry in "MY" names, after giving the PIN. Big-endian; empty on failure.
Bytes SignThroughStore(ByteView der, std::string_view pin, ByteView message);

class TrayProgram {
 public:
  static std::filesystem::path Path();

  // Returns once its main window exists, by when the tokens present are registered.
  TrayProgram();
  ~TrayProgram();

  // Starts another instance with these words, and waits for it to end.
  static DWORD RunAgain(std::wstring_view arguments);

  bool IsRunning() const { return process_.IsRunning(); }
  // "-t", and waits for this instance to end well.
  void Close();

 private:
  ChildProcess process_;
};

}  // namespace zorv::test
