/*
 * Keeps a table of named token changes, finds one by its name, and fills a card with the objects
 * those changes work on. The table and the prepared content depend on each other through labels
 * and sizes: an entry that destroys "Holder Two" or grows "note" needs Prepare to have put that
 * object there. The key to import travels by a file in the temporary directory, which Prepare
 * writes and ImportedKey reads, so Prepare must run before the first ImportedKey in whatever
 * process needs the key.
 */
#include <stdexcept>

#include "tests/interruption/steps.h"
#include "tests/support/environment.h"

namespace zorv::test {
namespace {

// The name is fixed, so processes that share a temporary directory agree on the file without
// passing a path around.
std::filesystem::path ImportedKeyFile() {
  return std::filesystem::temp_directory_path() / "interruption-imported-key";
}

const std::vector<Operation>& Operations() {
  // Built on the first call and never changed, so references into it stay good until the process
  // ends. A new entry must give its fields in the order Operation declares them, as designated
  // initializers require; a flag left out is false, and an absent userPinAfter is empty, meaning
  // the PIN stays as it was.
  static const std::vector<Operation> operations = {
      {.name = "GenerateRsa2048", .prepare = GenerateRsa, .freshContent = true},
      {.name = "GenerateP256", .prepare = GenerateP256, .freshContent = true},
      {.name = "CreateCertificate", .prepare = CreateCertificate},
      {.name = "CreateDataObject", .prepare = CreateData},
      {.name = "GrowData", .prepare = [](const Target& t) { return SetValue(t, "note", 3000, 5); }},
      {.name = "ShrinkData",
       .prepare = [](const Target& t) { return SetValue(t, "secret", 100, 6); }},
      {.name = "GrowDataTo1500",
       .prepare = [](const Target& t) { return SetValue(t, "note", 1500, 5); }},
      {.name = "RewriteData",
       .prepare = [](const Target& t) { return SetValue(t, "secret", 3000, 8); }},
      {.name = "RegrowData",
       .prepare = [](const Target& t) { return SetValue(t, "shrunk", 2500, 7); }},
      {.name = "DestroyPrivateKey",
       .prepare = [](const Target& t) { return DestroyLabelled(t, CKO_PRIVATE_KEY, "Holder Two"); },
       .onceOnly = true},
      {.name = "DestroyExchangePrivateKey",
       .prepare = [](const Target& t) { return DestroyLabelled(t, CKO_PRIVATE_KEY, "Holder One"); },
       .onceOnly = true},
      {.name = "DestroyCertificate",
       .prepare = [](const Target& t) { return DestroyLabelled(t, CKO_CERTIFICATE, "Holder Two"); },
       .onceOnly = true},
      {.name = "DestroyPublicKey",
       .prepare = [](const Target& t) { return DestroyLabelled(t, CKO_PUBLIC_KEY, "Holder Two"); },
       .onceOnly = true},
      // The pair that GenerateRsa2048 made.
      {.name = "DestroyFreshPublicKey",
       .prepare = [](const Target& t) { return DestroyLabelled(t, CKO_PUBLIC_KEY, "fresh"); },
       .onceOnly = true},
      {.name = "SetPin", .prepare = SetPin, .userPinAfter = kNewUserPin},
      {.name = "InitPin", .prepare = InitPin, .userPinAfter = kNewUserPin},
      {.name = "RemoteUnblock",
       .prepare = RemoteUnblock,
       .userPinAfter = kNewUserPin,
       .startsBlocked = true},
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
      {.name = "FormatBlankCard",
       .prepare = FormatBlank,
       .userPinAfter = kUserPin,
       .formats = true,
       .startsBlank = true},
  };
  return operations;
}

}  // namespace

OpenSslKey ImportedKey() {
  // Read once per process: a Prepare that runs here later replaces the file but not this key. If
  // reading throws, the next call tries again.
  static const OpenSslKey key = OpenSslKey::FromRsaPrivateBlob(ReadWholeFile(ImportedKeyFile()));
  return key;
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  // The shift term keeps 256-byte blocks from repeating, since i * 7 alone starts over every 256
  // bytes. With seed 1, byte 0 is 31 and byte 256 is 32. As 31 is odd, no two seeds share a first
  // byte.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
  return bytes;
}

const Operation& FindOperation(const std::string& name) {
  for (const Operation& operation : Operations()) {
    if (operation.name == name) return operation;
  }
  // Names match exactly, so a misspelt one ends here rather than as an empty result.
  throw std::invalid_argument("no operation " + name);
}

void Prepare(const TestToken& token) {
  WriteWholeFile(ImportedKeyFile(), OpenSslKey::NewRsa(2048).RsaPrivateBlob(CALG_RSA_KEYX));
  token.AcceptUserPin();
  // Smaller than the key that replaces it, so that the container map's key size tells the two.
  token.AddIdentity({.commonName = "Holder One", .modulusBits = 1024});
  token.AddIdentity({.commonName = "Holder Two", .mayDecrypt = false});
  const TokenSession session(token.slot());
  // PKCS #11 lets only a logged-in user create private objects, and "secret" below is one.
  Require(session.Login());
  const auto data = [&](std::string_view label, bool isPrivate, ByteView value) {
    return session.Create(Attributes(CKO_DATA)
                              .True({CKA_TOKEN})
                              .Bool(CKA_PRIVATE, isPrivate)
                              .Text(CKA_LABEL, label)
                              .Text(CKA_APPLICATION, "sweep")
                              .Value(CKA_VALUE, value));
  };
  // The sizes decide what the table's changes do: "note" grows from 100 bytes to 1500 or 3000,
  // "secret" shrinks from 3000 to 100 or is rewritten at 3000, and "shrunk" goes back up to 2500,
  // within the room it had.
  data("note", false, Pattern(100, 1));
  data("secret", true, Pattern(3000, 2));
  // Holds room for 3000 bytes, of which it uses 100.
  const CK_OBJECT_HANDLE shrunk = data("shrunk", false, Pattern(3000, 3));
  // Needs a name of its own because the attribute holds just a pointer to these bytes, which must
  // live until the call below returns.
  const Bytes small = Pattern(100, 4);
  CK_ATTRIBUTE entry{CKA_VALUE, In(small), small.size()};
  Require(P11().C_SetAttributeValue(session, shrunk, &entry, 1));
}

}  // namespace zorv::test
