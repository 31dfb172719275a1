#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include "base/hex.h"
#include "base/text.h"
#include "tests/interruption/operation.h"
#include "tests/support/crypto_api.h"
#include "tests/support/environment.h"
#include "tests/support/ksp_host.h"
#include "tests/support/minidriver_host.h"

namespace zorv::test {
namespace {

constexpr char kNewUserPin[] = "24681357";
const Bytes kFreshId = ToBytes(AsBytes(std::string_view("fresh")));

// A session of the target's token with the user logged in, kept for as long as the step lives.
std::shared_ptr<TokenSession> UserSession(const Target& target) {
  auto session = std::make_shared<TokenSession>(target.slot);
  Require(session->Login(target.userPin));
  return session;
}

CK_OBJECT_HANDLE Labelled(const TokenSession& session, CK_OBJECT_CLASS objectClass,
                          std::string_view label) {
  return session.FindOne(Attributes(objectClass).Text(CKA_LABEL, label));
}

Step SetValue(const Target& target, std::string_view label, size_t size, uint8_t seed) {
  const auto session = UserSession(target);
  const CK_OBJECT_HANDLE object = Labelled(*session, CKO_DATA, label);
  return [session, object, value = Pattern(size, seed)] {
    CK_ATTRIBUTE entry{CKA_VALUE, In(value), value.size()};
    return Pkcs11Outcome(P11().C_SetAttributeValue(*session, object, &entry, 1));
  };
}

Step Generate(const Target& target, CK_MECHANISM_TYPE mechanism, const Attributes& ofPublic) {
  const auto session = UserSession(target);
  const Attributes common =
      Attributes().True({CKA_TOKEN}).Text(CKA_LABEL, "fresh").Value(CKA_ID, kFreshId);
  const Attributes publicTemplate = Attributes(common).True({CKA_VERIFY}).With(ofPublic);
  const Attributes privateTemplate = Attributes(common).True({CKA_PRIVATE, CKA_SIGN});
  return [session, mechanism, publicTemplate, privateTemplate] {
    CK_MECHANISM generation{mechanism};
    CK_OBJECT_HANDLE publicKey, privateKey;
    return Pkcs11Outcome(P11().C_GenerateKeyPair(*session, &generation, publicTemplate.Data(),
                                                 publicTemplate.Count(), privateTemplate.Data(),
                                                 privateTemplate.Count(), &publicKey, &privateKey));
  };
}

Step GenerateRsa(const Target& target) {
  return Generate(
      target, CKM_RSA_PKCS_KEY_PAIR_GEN,
      Attributes().ULong(CKA_MODULUS_BITS, 2048).Value(CKA_PUBLIC_EXPONENT, Bytes{1, 0, 1}));
}

Step GenerateP256(const Target& target) {
  return Generate(target, CKM_EC_KEY_PAIR_GEN, Attributes().Value(CKA_EC_PARAMS, kP256));
}

Step Create(const Target& target, const std::function<Attributes(const TokenSession&)>& make) {
  const auto session = UserSession(target);
  return [session, attributes = make(*session)] {
    CK_OBJECT_HANDLE object;
    return Pkcs11Outcome(
        P11().C_CreateObject(*session, attributes.Data(), attributes.Count(), &object));
  };
}

// A second copy of the first holder's certificate, under a name of its own.
Step CreateCertificate(const Target& target) {
  return Create(target, [](const TokenSession& session) {
    const CK_OBJECT_HANDLE original = Labelled(session, CKO_CERTIFICATE, "Holder One");
    return Attributes(CKO_CERTIFICATE)
        .True({CKA_TOKEN})
        .ULong(CKA_CERTIFICATE_TYPE, CKC_X_509)
        .Text(CKA_LABEL, "copy")
        .Value(CKA_ID, AsBytes(std::string_view("copy")))
        .Value(CKA_SUBJECT, session.Get(original, CKA_SUBJECT))
        .Value(CKA_VALUE, session.Get(original, CKA_VALUE));
  });
}

Step CreateData(const Target& target) {
  return Create(target, [](const TokenSession&) {
    return Attributes(CKO_DATA)
        .True({CKA_TOKEN, CKA_PRIVATE})
        .Text(CKA_LABEL, "added")
        .Text(CKA_APPLICATION, "sweep")
        .Value(CKA_VALUE, Pattern(1200, 9));
  });
}

// Takes the second holder's key pair and certificate away.
Step DestroyIdentity(const Target& target) {
  const auto session = UserSession(target);
  return [session] {
    for (const CK_OBJECT_CLASS objectClass : {CKO_PRIVATE_KEY, CKO_CERTIFICATE, CKO_PUBLIC_KEY}) {
      const auto found = session->Find(Attributes(objectClass).Text(CKA_LABEL, "Holder Two"));
      for (const CK_OBJECT_HANDLE object : found) {
        if (const CK_RV result = P11().C_DestroyObject(*session, object); result != CKR_OK)
          return Pkcs11Outcome(result);
      }
    }
    return Pkcs11Outcome(CKR_OK);
  };
}

Step SetPin(const Target& target) {
  const auto session = UserSession(target);
  return
      [session, pin = target.userPin] { return Pkcs11Outcome(session->SetPin(pin, kNewUserPin)); };
}

Step InitPin(const Target& target) {
  const auto session = std::make_shared<TokenSession>(target.slot);
  Require(session->Login(kSoPin, CKU_SO));
  return [session] {
    return Pkcs11Outcome(P11().C_InitPIN(*session, In(kNewUserPin), strlen(kNewUserPin)));
  };
}

Step LogIn(const Target& target) {
  const auto session = std::make_shared<TokenSession>(target.slot);
  return [session, pin = target.userPin] { return Pkcs11Outcome(session->Login(pin)); };
}

Step Sign(const Target& target) {
  const auto session = UserSession(target);
  const CK_OBJECT_HANDLE key = Labelled(*session, CKO_PRIVATE_KEY, "Holder One");
  return [session, key] {
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS};
    if (const CK_RV result = P11().C_SignInit(*session, &mechanism, key); result != CKR_OK)
      return Pkcs11Outcome(result);
    const Bytes message = Pattern(40, 11);
    Bytes signature(512);
    CK_ULONG size = signature.size();
    return Pkcs11Outcome(
        P11().C_Sign(*session, In(message), message.size(), signature.data(), &size));
  };
}

std::filesystem::path ImportedKeyFile() {
  return std::filesystem::temp_directory_path() / "interruption-imported-key";
}

Outcome Failed(Outcome::Api api, uint32_t code) { return {api, code}; }

// The container of a holder's key pair, which the other front ends name it by. Its certificate
// names it too, for when the private key has been replaced.
std::string ContainerOf(const Target& target, std::string_view holder) {
  const auto session = UserSession(target);
  for (const CK_OBJECT_CLASS objectClass : {CKO_PRIVATE_KEY, CKO_CERTIFICATE}) {
    for (const CK_OBJECT_HANDLE object :
         session->Find(Attributes(objectClass).Text(CKA_LABEL, holder))) {
      const Bytes name = session->Get(object, CKA_CONTAINER_NAME);
      if (!name.empty()) return {name.begin(), std::find(name.begin(), name.end(), 0)};
    }
  }
  throw std::runtime_error("no container of " + std::string(holder));
}

Step ImportRsa(const Target& target) {
  return Create(target, [](const TokenSession&) {
    const OpenSslKey key = ImportedKey();
    Attributes attributes = Attributes(CKO_PRIVATE_KEY)
                                .ULong(CKA_KEY_TYPE, CKK_RSA)
                                .True({CKA_TOKEN, CKA_PRIVATE, CKA_SIGN, CKA_SENSITIVE})
                                .Text(CKA_LABEL, "imported")
                                .Value(CKA_ID, AsBytes(std::string_view("imported")))
                                .Value(CKA_MODULUS, key.Number("n"))
                                .Value(CKA_PUBLIC_EXPONENT, key.Number("e"));
    for (const auto& [type, name] : kRsaPrivateNumbers) attributes.Value(type, key.Number(name));
    return attributes;
  });
}

constexpr size_t kMapRecordSize = 86, kMapNameLength = 40, kMapFlags = 80, kMapExchangeBits = 84;
constexpr uint8_t kValidContainer = 1, kDefaultContainer = 2;

// The name of the first valid container that holds an exchange key, from the minidriver's map.
std::string ExchangeContainer(const Target& target) {
  MinidriverHost host(Utf8ToWide(target.readerName));
  if (host.Acquire() != 0) throw std::runtime_error("the minidriver cannot acquire the card");
  const Bytes map = host.ReadFile("mscp", "cmapfile").bytes;
  for (size_t record = 0; record + kMapRecordSize <= map.size(); record += kMapRecordSize) {
    if (!(map[record + kMapFlags] & kValidContainer) ||
        (map[record + kMapExchangeBits] | map[record + kMapExchangeBits + 1]) == 0) {
      continue;
    }
    std::wstring name(kMapNameLength, 0);
    std::memcpy(name.data(), map.data() + record, kMapNameLength * sizeof(wchar_t));
    name.resize(name.find(L'\0'));
    return WideToUtf8(name);
  }
  throw std::runtime_error("no container holds an exchange key");
}

// CryptoAPI replaces the exchange key of the first holder's container.
Step ImportIntoContainer(const Target& target) {
  const std::string name = "\\\\.\\" + target.readerName + "\\" + ExchangeContainer(target);
  auto provider = std::make_shared<Provider>(Acquire(name.c_str(), CRYPT_SILENT));
  if (!*provider)
    throw std::runtime_error("CryptAcquireContext: " + std::to_string(GetLastError()));
  if (!CryptSetProvParam(provider->Get(), PP_KEYEXCHANGE_PIN,
                         reinterpret_cast<const BYTE*>(target.userPin.c_str()), 0)) {
    throw std::runtime_error("the provider refused the PIN");
  }
  return [provider, blob = ImportedKey().RsaPrivateBlob(CALG_RSA_KEYX)] {
    Key key;
    if (CryptImportKey(provider->Get(), blob.data(), blob.size(), 0, 0, key.Receive()))
      return Outcome{Outcome::Api::CryptoApi, 0};
    return Failed(Outcome::Api::CryptoApi, GetLastError());
  };
}

std::shared_ptr<MinidriverHost> MinidriverUser(const Target& target) {
  auto host = std::make_shared<MinidriverHost>(Utf8ToWide(target.readerName));
  if (host->Acquire() != 0 || host->LogIn(target.userPin) != 0)
    throw std::runtime_error("the minidriver did not let the user in");
  return host;
}

// Makes the last valid container the default one, as a certificate enrolment might.
Step WriteContainerMap(const Target& target) {
  const auto host = MinidriverUser(target);
  Bytes map = host->ReadFile("mscp", "cmapfile").bytes;
  size_t last = map.size();
  for (size_t record = 0; record + kMapRecordSize <= map.size(); record += kMapRecordSize) {
    map[record + kMapFlags] &= ~kDefaultContainer;
    if (map[record + kMapFlags] & kValidContainer) last = record;
  }
  if (last == map.size()) throw std::runtime_error("the container map holds no container");
  map[last + kMapFlags] |= kDefaultContainer;
  return [host, map] {
    return Failed(Outcome::Api::Minidriver, host->WriteFile("mscp", "cmapfile", map));
  };
}

Step CreateContainer(const Target& target) {
  const auto host = MinidriverUser(target);
  const auto index =
      static_cast<BYTE>(host->ReadFile("mscp", "cmapfile").bytes.size() / kMapRecordSize);
  return [host, index] {
    return Failed(Outcome::Api::Minidriver,
                  host->Call(&tokmod::CARD_DATA::pfnCardCreateContainer, index,
                             tokmod::CARD_CREATE_CONTAINER_KEY_GEN, DWORD(AT_KEYEXCHANGE),
                             DWORD(2048), nullptr));
  };
}

Step DeleteContainer(const Target& target) {
  const std::string name = ContainerOf(target, "Holder Two");
  const auto host = MinidriverUser(target);
  const auto index = host->FindContainer(Utf8ToWide(name));
  if (!index) throw std::runtime_error("the minidriver does not find " + name);
  return [host, index = *index] {
    return Failed(Outcome::Api::Minidriver,
                  host->Call(&tokmod::CARD_DATA::pfnCardDeleteContainer, index, DWORD(0)));
  };
}

// The key storage provider works for the user that PKCS#11 has logged in in this process.
struct KspUser {
  explicit KspUser(const Target& target) : session(UserSession(target)) {}

  std::shared_ptr<TokenSession> session;
  KspHost host;
};

constexpr wchar_t kKspKeyName[] = L"sweep key";

// Replaces the key of that name, if there is one; only the creation is cut.
Step CreateKspKey(const Target& target) {
  const auto user = std::make_shared<KspUser>(target);
  if (const NCRYPT_KEY_HANDLE old = user->host.OpenKey(kKspKeyName)) {
    if (user->host.Call(&KspHost::Table::DeleteKey, old, DWORD(0)) != 0)
      throw std::runtime_error("the key storage provider keeps the old key");
  }
  return [user] {
    NCRYPT_KEY_HANDLE key = 0;
    SECURITY_STATUS status = user->host.Call(&KspHost::Table::CreatePersistedKey, &key, L"RSA",
                                             kKspKeyName, DWORD(AT_KEYEXCHANGE), DWORD(0));
    if (status == 0) {
      status = user->host.Call(&KspHost::Table::FinalizeKey, key, DWORD(0));
      user->host.Call(&KspHost::Table::FreeKey, key);
    }
    return Failed(Outcome::Api::KeyStorage, static_cast<uint32_t>(status));
  };
}

Step DeleteKspKey(const Target& target) {
  const std::string name = ContainerOf(target, "Holder Two");
  const auto user = std::make_shared<KspUser>(target);
  const NCRYPT_KEY_HANDLE key = user->host.OpenKey(Utf8ToWide(name).c_str(), AT_SIGNATURE);
  if (!key) throw std::runtime_error("the key storage provider does not open " + name);
  return [user, key] {
    return Failed(Outcome::Api::KeyStorage, static_cast<uint32_t>(user->host.Call(
                                                &KspHost::Table::DeleteKey, key, DWORD(0))));
  };
}

Step Rename(const Target& target) {
  return [slot = target.slot] {
    return Pkcs11Outcome(Aux().E_SetTokenLabel(slot, CKU_USER, nullptr, 0, "Renamed"));
  };
}

Step InitToken(const Target& target) {
  return [slot = target.slot] {
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, "Renewed", 7);
    return Pkcs11Outcome(P11().C_InitToken(slot, In(kSoPin), strlen(kSoPin), label));
  };
}

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      {.name = "GenerateRsa2048", .prepare = GenerateRsa, .freshContent = true},
      {.name = "GenerateP256", .prepare = GenerateP256, .freshContent = true},
      {.name = "CreateCertificate", .prepare = CreateCertificate},
      {.name = "CreateDataObject", .prepare = CreateData},
      {.name = "GrowData", .prepare = [](const Target& t) { return SetValue(t, "note", 3000, 5); }},
      {.name = "ShrinkData",
       .prepare = [](const Target& t) { return SetValue(t, "secret", 100, 6); }},
      {.name = "RegrowData",
       .prepare = [](const Target& t) { return SetValue(t, "shrunk", 2500, 7); }},
      {.name = "DestroyKeyPair", .prepare = DestroyIdentity, .onceOnly = true},
      {.name = "SetPin", .prepare = SetPin, .userPinAfter = kNewUserPin},
      {.name = "InitPin", .prepare = InitPin, .userPinAfter = kNewUserPin},
      {.name = "Login", .prepare = LogIn},
      {.name = "Sign", .prepare = Sign},
      {.name = "ImportRsaKey", .prepare = ImportRsa, .freshContent = true},
      {.name = "CryptImportKey", .prepare = ImportIntoContainer},
      {.name = "WriteContainerMap", .prepare = WriteContainerMap},
      {.name = "CreateContainer", .prepare = CreateContainer, .freshContent = true},
      {.name = "DeleteContainer", .prepare = DeleteContainer, .onceOnly = true},
      {.name = "CreateKspKey", .prepare = CreateKspKey, .freshContent = true},
      {.name = "DeleteKspKey", .prepare = DeleteKspKey, .onceOnly = true},
      {.name = "RenameToken", .prepare = Rename},
      {.name = "InitToken", .prepare = InitToken, .formats = true},
  };
  return operations;
}

}  // namespace

OpenSslKey ImportedKey() {
  static const OpenSslKey key = OpenSslKey::FromRsaPrivateBlob(ReadWholeFile(ImportedKeyFile()));
  return key;
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
  return bytes;
}

const Operation& FindOperation(const std::string& name) {
  for (const Operation& operation : Operations()) {
    if (operation.name == name) return operation;
  }
  throw std::invalid_argument("no operation " + name);
}

void Prepare(const TestToken& token) {
  WriteWholeFile(ImportedKeyFile(), OpenSslKey::NewRsa(2048).RsaPrivateBlob(CALG_RSA_KEYX));
  token.AcceptUserPin();
  token.AddIdentity({.commonName = "Holder One"});
  token.AddIdentity({.commonName = "Holder Two", .mayDecrypt = false});
  const TokenSession session(token.slot());
  Require(session.Login());
  const auto data = [&](std::string_view label, bool isPrivate, ByteView value) {
    return session.Create(Attributes(CKO_DATA)
                              .True({CKA_TOKEN})
                              .Bool(CKA_PRIVATE, isPrivate)
                              .Text(CKA_LABEL, label)
                              .Text(CKA_APPLICATION, "sweep")
                              .Value(CKA_VALUE, value));
  };
  data("note", false, Pattern(100, 1));
  data("secret", true, Pattern(3000, 2));
  // Holds room for 3000 bytes, of which it uses 100.
  const CK_OBJECT_HANDLE shrunk = data("shrunk", false, Pattern(3000, 3));
  const Bytes small = Pattern(100, 4);
  CK_ATTRIBUTE entry{CKA_VALUE, In(small), small.size()};
  Require(P11().C_SetAttributeValue(session, shrunk, &entry, 1));
}

}  // namespace zorv::test
