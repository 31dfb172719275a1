/*
 * Builds the steps that change a card through CryptoAPI, the minidriver and the key storage
 * provider. Each builder does its preparation at once, such as logging in and finding the
 * container or key, and throws std::runtime_error if that fails. The Step it returns makes just
 * the calls under test and reports their code as an Outcome. Its lambda shares ownership of the
 * provider or host, so what was acquired and logged in lasts as long as the Step does.
 */
#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "tests/interruption/steps.h"
#include "tests/support/crypto_api.h"
#include "tests/support/ksp_host.h"
#include "tests/support/minidriver_host.h"

namespace zorv::test {
namespace {

Outcome Result(Outcome::Api api, uint32_t code) { return {api, code}; }

// Offsets within one record of cmapfile: the name takes bytes 0 to 79 as 40 two-byte characters,
// the flags are at 80, and the exchange key's size is the two bytes at 84 that end the record.
constexpr size_t kMapRecordSize = 86, kMapNameLength = 40, kMapFlags = 80, kMapExchangeBits = 84;

// Bits of the flags byte, to be tested and set as masks: a valid container that is also the
// default has 3.
constexpr uint8_t kValidContainer = 1, kDefaultContainer = 2;

// The name of the first valid container that holds an exchange key, from the minidriver's map.
std::string ExchangeContainer(const Target& target) {
  MinidriverHost host(Utf8ToWide(target.readerName));
  if (host.Acquire() != 0) throw std::runtime_error("the minidriver cannot acquire the card");
  const Bytes map = host.ReadFile("mscp", "cmapfile").bytes;
  // Only complete records are read: 200 bytes give those at 0 and 86, as one at 172 would pass the
  // end.
  for (size_t record = 0; record + kMapRecordSize <= map.size(); record += kMapRecordSize) {
    // The size is a little-endian 16-bit number, and only whether it is zero matters here, so its
    // two bytes are joined without decoding: 2048 is stored as 00 08 and gives 8.
    if (!(map[record + kMapFlags] & kValidContainer) ||
        (map[record + kMapExchangeBits] | map[record + kMapExchangeBits + 1]) == 0) {
      continue;
    }
    std::wstring name(kMapNameLength, 0);
    std::memcpy(name.data(), map.data() + record, kMapNameLength * sizeof(wchar_t));
    // A name that fills all 40 characters has no terminator; find then returns npos, and the
    // minimum keeps the full length.
    name.resize(std::min(name.find(L'\0'), name.size()));
    return WideToUtf8(name);
  }
  throw std::runtime_error("no container holds an exchange key");
}

std::shared_ptr<MinidriverHost> MinidriverUser(const Target& target) {
  auto host = std::make_shared<MinidriverHost>(Utf8ToWide(target.readerName));
  if (host->Acquire() != 0 || host->LogIn(target.userPin) != 0)
    throw std::runtime_error("the minidriver did not let the user in");
  return host;
}

// The key storage provider works for the user that PKCS#11 has logged in in this process.
struct KspUser {
  explicit KspUser(const Target& target) : session(UserSession(target)) {}

  // Declared before the host, so the login is there when the host is constructed and is released
  // only after the host is destroyed.
  std::shared_ptr<TokenSession> session;
  KspHost host;
};

constexpr wchar_t kKspKeyName[] = L"sweep key";

}  // namespace

// CryptoAPI replaces the exchange key of the first holder's container.
Step ImportIntoContainer(const Target& target) {
  // A name of the form \\.\reader\container opens that container on the card in that reader,
  // whichever other readers hold cards.
  const std::string name = "\\\\.\\" + target.readerName + "\\" + ExchangeContainer(target);
  auto provider = std::make_shared<Provider>(Acquire(name.c_str(), CRYPT_SILENT));
  if (!*provider)
    throw std::runtime_error("CryptAcquireContext: " + std::to_string(GetLastError()));
  // A silent context may not ask for the PIN in a dialog, so it has to be set before the step
  // needs it.
  if (!CryptSetProvParam(provider->Get(), PP_KEYEXCHANGE_PIN,
                         reinterpret_cast<const BYTE*>(target.userPin.c_str()), 0)) {
    throw std::runtime_error("the provider refused the PIN");
  }
  // The blob is made while the step is prepared, which leaves the import as the step's only call.
  return [provider, blob = ImportedKey().RsaPrivateBlob(CALG_RSA_KEYX)] {
    Key key;
    if (CryptImportKey(provider->Get(), blob.data(), blob.size(), 0, 0, key.Receive()))
      return Outcome{Outcome::Api::CryptoApi, 0};
    // The code is read before key is destroyed, so nothing that its destructor calls can overwrite
    // the last error.
    return Result(Outcome::Api::CryptoApi, GetLastError());
  };
}

// Makes the last valid container the default one, as a certificate enrolment might.
Step WriteContainerMap(const Target& target) {
  const auto host = MinidriverUser(target);
  Bytes map = host->ReadFile("mscp", "cmapfile").bytes;
  // The map's size stands for "none found", since no record can start there.
  size_t last = map.size();
  for (size_t record = 0; record + kMapRecordSize <= map.size(); record += kMapRecordSize) {
    // The old default loses its mark in the same pass that finds the last valid record, so exactly
    // one default remains: flags of 3, 1, 0 become 1, 3, 0.
    map[record + kMapFlags] &= ~kDefaultContainer;
    if (map[record + kMapFlags] & kValidContainer) last = record;
  }
  if (last == map.size()) throw std::runtime_error("the container map holds no container");
  map[last + kMapFlags] |= kDefaultContainer;
  // The map is complete before the step starts, so the step is one WriteFile call with the whole
  // content.
  return [host, map] {
    return Result(Outcome::Api::Minidriver, host->WriteFile("mscp", "cmapfile", map));
  };
}

Step CreateContainer(const Target& target) {
  const auto host = MinidriverUser(target);
  // The first index past the existing records: a map of 172 bytes gives 2, an empty one 0. A free
  // record inside the map is not reused.
  const auto index =
      static_cast<BYTE>(host->ReadFile("mscp", "cmapfile").bytes.size() / kMapRecordSize);
  return [host, index] {
    return Result(Outcome::Api::Minidriver,
                  host->Call(&tokmod::CARD_DATA::pfnCardCreateContainer, index,
                             tokmod::CARD_CREATE_CONTAINER_KEY_GEN, DWORD(AT_KEYEXCHANGE),
                             DWORD(2048), nullptr));
  };
}

Step DeleteContainer(const Target& target) {
  // ContainerOf logs in with a PKCS#11 session of its own and lets go of it on return, before the
  // minidriver's user logs in.
  const std::string name = ContainerOf(target, "Holder Two");
  const auto host = MinidriverUser(target);
  const auto index = host->FindContainer(Utf8ToWide(name));
  if (!index) throw std::runtime_error("the minidriver does not find " + name);
  return [host, index = *index] {
    return Result(Outcome::Api::Minidriver,
                  host->Call(&tokmod::CARD_DATA::pfnCardDeleteContainer, index, DWORD(0)));
  };
}

// Replaces the key of that name, if there is one; only the creation is cut.
Step CreateKspKey(const Target& target) {
  const auto user = std::make_shared<KspUser>(target);
  if (const NCRYPT_KEY_HANDLE old = user->host.OpenKey(kKspKeyName)) {
    // A successful DeleteKey also releases the handle, so no FreeKey follows.
    if (user->host.Call(&KspHost::Table::DeleteKey, old, DWORD(0)) != 0)
      throw std::runtime_error("the key storage provider keeps the old key");
  }
  return [user] {
    NCRYPT_KEY_HANDLE key = 0;
    SECURITY_STATUS status = user->host.Call(&KspHost::Table::CreatePersistedKey, &key, L"RSA",
                                             kKspKeyName, DWORD(AT_KEYEXCHANGE), DWORD(0));
    // A persisted key comes into being only when it is finalized. The handle is freed whether or
    // not that succeeds, and the result of FreeKey is dropped so that the outcome is that of
    // FinalizeKey.
    if (status == 0) {
      status = user->host.Call(&KspHost::Table::FinalizeKey, key, DWORD(0));
      user->host.Call(&KspHost::Table::FreeKey, key);
    }
    return Result(Outcome::Api::KeyStorage, static_cast<uint32_t>(status));
  };
}

Step DeleteKspKey(const Target& target) {
  const std::string name = ContainerOf(target, "Holder Two");
  const auto user = std::make_shared<KspUser>(target);
  // The key is opened during preparation, so the step, and with it any cut, covers the deletion
  // alone.
  const NCRYPT_KEY_HANDLE key = user->host.OpenKey(Utf8ToWide(name).c_str(), AT_SIGNATURE);
  if (!key) throw std::runtime_error("the key storage provider does not open " + name);
  return [user, key] {
    return Result(Outcome::Api::KeyStorage, static_cast<uint32_t>(user->host.Call(
                                                &KspHost::Table::DeleteKey, key, DWORD(0))));
  };
}

}  // namespace zorv::test
