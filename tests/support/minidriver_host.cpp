/*
 * Plays the host of a smart card minidriver: it connects to the reader, fills a CARD_DATA and
 * calls the library through it. Acquire has to come first, since the other methods use the
 * function pointers that it has the library fill in. Buffers that the library returns go through
 * Take, which copies them and frees them with the same Free that the library is given. The
 * destructor checks for leaks and for writes beyond the record's version.
 */
#include "tests/support/minidriver_host.h"

#include <gtest/gtest.h>

#include <map>

#include "base/system_library.h"
#include "base/text.h"

namespace zorv::test {
namespace {

using namespace tokmod;

constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kGuardSize = 16;
constexpr WORD kAcquireOrdinal = 26;

bool IsGuard(ByteView bytes) { return Equal(bytes, Bytes(bytes.size(), kGuardByte)); }

// The buffers that the minidriver has asked for, by address.
std::map<const void*, Bytes> allocations;
std::optional<int> allocationsLeft;

void* WINAPI Allocate(SIZE_T size) {
  // Counts down only while a limit is set. With a limit of 2, two requests succeed and the third
  // and later ones get null, until LimitAllocations is called again.
  if (allocationsLeft && (*allocationsLeft)-- <= 0) return nullptr;
  // The guard byte fills the whole buffer and not just its end, so bytes that the library forgets
  // to set do not pass as zeros. A request for 10 bytes takes 26.
  Bytes buffer(size + kGuardSize, kGuardByte);
  void* address = buffer.data();
  // The move has to keep the storage where it is, as a vector's does, because the address was
  // taken before it.
  allocations[address] = std::move(buffer);
  return address;
}

void* WINAPI Reallocate(void*, SIZE_T) { return nullptr; }

void WINAPI Free(void* address) {
  // Taking the entry out makes a second Free of the same address fail as unknown. The bytes live
  // until this function returns, so the guard can still be read.
  const auto buffer = allocations.extract(address);
  ASSERT_TRUE(buffer) << "not a buffer of the host's";
  EXPECT_TRUE(IsGuard(ByteView(buffer.mapped()).last(kGuardSize))) << "buffer overrun";
}

}  // namespace

MinidriverHost::MinidriverHost(const std::wstring& readerName, DWORD version)
    : version_(version), atr_(36) {
  DWORD protocol, state, nameSize = 0, atrSize = atr_.size();
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, context_.Receive()) != 0 ||
      SCardConnectW(context_.Get(), readerName.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1,
                    &card_, &protocol) != 0 ||
      SCardStatusW(card_, nullptr, &nameSize, &state, &protocol, atr_.data(), &atrSize) != 0) {
    throw std::runtime_error("the host cannot connect to the card");
  }
  // Shrinks before the record takes its pointer; atr_ must not be reallocated later, since pbAtr
  // points into it.
  atr_.resize(atrSize);
  data() = {.dwVersion = version,
            .pbAtr = atr_.data(),
            .cbAtr = atrSize,
            .pwszCardName = L"ZORV-CA Token",
            .pfnCspAlloc = Allocate,
            .pfnCspReAlloc = Reallocate,
            .pfnCspFree = Free,
            .hSCardCtx = context_.Get(),
            .hScard = card_};
  // Has to follow the assignment above, which would overwrite an earlier fill. The destructor
  // expects to find these bytes unchanged.
  std::ranges::fill(BeyondVersion(), kGuardByte);
}

MinidriverHost::~MinidriverHost() {
  // The constructor leaves this field null, so a value here shows that the library has set up a
  // context that must be deleted.
  if (data().pvVendorSpecific) {
    EXPECT_EQ(data().pfnCardDeleteContext(&data()), 0u);
  }
  EXPECT_TRUE(IsGuard(BeyondVersion())) << "CARD_DATA was written past version " << version_;
  // Counted after the context is deleted, the library's last chance to free what it held. The map
  // is shared by all hosts, so buffers of another live host would count too; clearing it keeps one
  // leak from failing later tests.
  EXPECT_EQ(allocations.size(), 0u) << "buffers were leaked";
  allocations.clear();
  SCardDisconnect(card_, SCARD_LEAVE_CARD);
}

MutableByteView MinidriverHost::BeyondVersion() {
  // The length of the record as the version defines it: for version 5 the guarded part starts at
  // offset 176 and runs to the record's end.
  const size_t size = version_ <= 4 ? 164 : version_ == 5 ? 176 : 208;
  return MutableByteView(reinterpret_cast<uint8_t*>(&record_), sizeof record_).subspan(size);
}

void MinidriverHost::BeginTransaction() {
  // Once someone else has reset the card, the handle gives this error until it is reconnected, so
  // the transaction is begun again after that. Any other result, success included, returns at
  // once.
  if (SCardBeginTransaction(card_) != SCARD_W_RESET_CARD) return;
  DWORD protocol;
  SCardReconnect(card_, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, SCARD_LEAVE_CARD, &protocol);
  SCardBeginTransaction(card_);
}

DWORD MinidriverHost::Acquire(DWORD flags) {
  static const HMODULE library = LoadSystemLibrary(L"tokmod.dll").Release();
  const auto acquire =
      FindExport<CARD_DATA::Callback<DWORD>>(library, MAKEINTRESOURCEA(kAcquireOrdinal));
  if (!acquire) throw std::runtime_error("the library has no minidriver");
  // Named so that it lasts past the call below; a temporary would end before the library is
  // entered.
  const auto transaction = Transaction();
  return acquire(&data(), flags);
}

Bytes MinidriverHost::Take(const void* buffer, DWORD size) {
  // Null never reaches Free, which would fail the test for an address that it does not know.
  if (!buffer) return {};
  Bytes bytes = ToBytes(AsBytes(buffer, size));
  Free(const_cast<void*>(buffer));
  return bytes;
}

void MinidriverHost::LimitAllocations(std::optional<int> count) { allocationsLeft = count; }

DWORD MinidriverHost::LogIn(std::string_view pin, DWORD* attemptsLeft) {
  return Call(&CARD_DATA::pfnCardAuthenticatePin, L"user", AsBytes(pin).data(), pin.size(),
              attemptsLeft);
}

CardAnswer MinidriverHost::ReadFile(const char* directory, const char* file) {
  BYTE* content = nullptr;
  DWORD size = 0;
  const DWORD result = Call(&CARD_DATA::pfnCardReadFile, directory, file, 0, &content, &size);
  return {result, Take(content, size)};
}

DWORD MinidriverHost::WriteFile(const char* directory, const char* file, ByteView content) {
  return Call(&CARD_DATA::pfnCardWriteFile, directory, file, 0, content.data(), content.size());
}

std::optional<BYTE> MinidriverHost::FindContainer(std::wstring_view name) {
  // A record starts with its name, at most 40 characters and ended by a zero if shorter, and its
  // index is the container's number: container 2 starts at byte 172. The division drops an
  // incomplete last record, and an empty map finds nothing.
  constexpr size_t kRecordSize = 86, kNameCapacity = 40;
  const Bytes map = ReadFile("mscp", "cmapfile").bytes;
  for (size_t index = 0; index < map.size() / kRecordSize; ++index) {
    const auto* field = reinterpret_cast<const wchar_t*>(&map[index * kRecordSize]);
    if (UpToZero(field, kNameCapacity) == name) return index;
  }
  return std::nullopt;
}

CardAnswer MinidriverHost::PublicKeyBlob(BYTE container, DWORD keySpec) {
  // Zeroed, so that a call that fails without setting anything leaves null pointers for Take.
  CONTAINER_INFO info{};
  const DWORD result = Call(&CARD_DATA::pfnCardGetContainerInfo, container, 0, &info);
  // Both keys are taken whichever was asked for, because a buffer left behind would count as a
  // leak.
  const Bytes signature = Take(info.pbSigPublicKey, info.cbSigPublicKey);
  const Bytes exchange = Take(info.pbKeyExPublicKey, info.cbKeyExPublicKey);
  return {result, keySpec == AT_SIGNATURE || keySpec == AT_ECDSA_P256 ? signature : exchange};
}

CardAnswer MinidriverHost::Sign(BYTE container, DWORD keySpec, ALG_ID hash, ByteView digest) {
  Bytes input = ToBytes(digest);
  // Without a hash algorithm there is no identifier to put into the padding, and this flag tells
  // the library so.
  const DWORD flags = hash == 0 ? CRYPT_NOHASHOID : 0;
  CARD_SIGNING_INFO info{1, container, keySpec, flags, hash, input.data(), input.size()};
  const DWORD result = Call(&CARD_DATA::pfnCardSignData, &info);
  const Bytes signature = Take(info.pbSignedData, info.cbSignedData);
  // AT_KEYEXCHANGE (1) and AT_SIGNATURE (2) are the RSA values, whose little-endian signatures are
  // turned to big-endian; the ECDSA values are higher and their signatures stay as they are.
  return {result, keySpec <= AT_SIGNATURE ? Reversed(signature) : signature};
}

}  // namespace zorv::test
