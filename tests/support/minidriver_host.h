#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "tokmod/providers/minidriver/card_interface.h"

namespace zorv::test {

// What a callback answered, and the bytes that it handed over.
struct CardAnswer {
  DWORD result;
  Bytes bytes;
};

// Stands in for Windows' smart-card base provider: connects to the card through WinSCard and calls
// the installed library's minidriver inside transactions. At its end it fails the test for a leaked
// buffer, or for a write past a buffer or past its version of CARD_DATA. All hosts of a
// process share one thread.
class MinidriverHost {
 public:
  // Connects; throws when there is no card.
  explicit MinidriverHost(const std::wstring& readerName, DWORD version = 6);
  MinidriverHost(const MinidriverHost&) = delete;
  ~MinidriverHost();

  DWORD Acquire(DWORD flags = 0);
  tokmod::CARD_DATA& data() { return record_.data; }
  Bytes& atr() { return atr_; }

  // Keeps the card from other programs. Transactions nest.
  [[nodiscard]] auto Transaction() {
    BeginTransaction();
    return ScopeExit([this] { SCardEndTransaction(card_, SCARD_LEAVE_CARD); });
  }

  //   host.Call(&CARD_DATA::pfnCardDeleteFile, "mscp", "ksc00", 0)
  template <typename... Parameters>
  DWORD Call(tokmod::CARD_DATA::Callback<Parameters...> tokmod::CARD_DATA::*callback,
             std::type_identity_t<Parameters>... arguments) {
    const auto transaction = Transaction();
    return (data().*callback)(&data(), arguments...);
  }

  // Copies and frees a buffer that the minidriver has handed over.
  static Bytes Take(const void* buffer, DWORD size);
  // Lets that many more allocations succeed; nothing for no limit.
  static void LimitAllocations(std::optional<int> count);

  DWORD LogIn(std::string_view pin, DWORD* attemptsLeft = nullptr);
  CardAnswer ReadFile(const char* directory, const char* file);
  DWORD WriteFile(const char* directory, const char* file, ByteView content);
  // The container's index in the container map.
  std::optional<BYTE> FindContainer(std::wstring_view name);
  CardAnswer PublicKeyBlob(BYTE container, DWORD keySpec);
  // An RSA signature is turned big-endian. Without a hash the digest is signed as it is.
  CardAnswer Sign(BYTE container, DWORD keySpec, ALG_ID hash, ByteView digest);

 private:
  void BeginTransaction();
  MutableByteView BeyondVersion();

  const DWORD version_;
  UniqueResource<SCARDCONTEXT, SCardReleaseContext> context_;
  SCARDHANDLE card_ = 0;
  Bytes atr_;
  struct {
    tokmod::CARD_DATA data;
    uint8_t laterVersions[64];
  } record_{};
};

}  // namespace zorv::test
