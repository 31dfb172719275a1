/*
 * Takes keys of the key storage provider through signing, encryption, import, export, failure and
 * deletion, and holds the results against PKCS#11, CryptoAPI, the minidriver and OpenSSL. Keys
 * reach the card by `CreateKey` or `ImportKey`, and `host.status` tells how the provider's last
 * call went, so it is read before the next one. Failure cases inject a fault into the simulated
 * card before a call, and `ClearFaults` afterwards tells whether the fault was met. Object counts
 * then show what was left on the card.
 */
#include "base/hex.h"
#include "base/text.h"
#include "tests/ksp/ksp_test.h"
#include "tests/support/child_process.h"
#include "tests/support/crypto_api.h"
#include "tests/support/library_dialogs.h"
#include "tests/support/minidriver_host.h"

namespace zorv::test {
namespace {

const Bytes kMessage = Hex("6F6E65206B65792C20666F757220646F6F7273");

using Keys = KspTest;

// CryptoAPI gives signatures with the least significant byte first and the other interfaces the
// reverse, so the bytes are turned round before they are compared. A container that cannot be
// acquired gives an empty result, which equals no signature.
Bytes CryptoApiSignature(const std::string& container, ByteView message) {
  const Provider provider = Acquire(container.c_str(), CRYPT_SILENT);
  if (!provider) return {};
  return Reversed(SignDigest(provider.Get(), CALG_SHA_256, message, AT_KEYEXCHANGE));
}

// A key's ID is its container name, the digit 1 for `AT_KEYEXCHANGE` and a null, hence the size
// plus 2: "cut" gives the five bytes c, u, t, 1 and 0. The null is the one that `c_str()`
// guarantees.
Bytes KeyId(const std::string& container) {
  return ToBytes(AsBytes((container + "1").c_str(), container.size() + 2));
}

TEST_F(Keys, OneKeySignsAlikeThroughAllFourInterfacesAndOpenSslAgrees) {
  const NCRYPT_KEY_HANDLE key = host.CreateKey(L"four-doors", AT_KEYEXCHANGE, 2048);
  ASSERT_NE(key, 0u) << std::hex << host.status;
  const Bytes digest = DigestOf(EVP_sha256(), kMessage);
  const Bytes fromKsp = host.Sign(key, L"SHA256", digest);
  ASSERT_EQ(fromKsp.size(), 256u) << std::hex << host.status;

  const CK_OBJECT_HANDLE privateKey =
      session->FindOne(Attributes(CKO_PRIVATE_KEY).Value(CKA_ID, KeyId("four-doors")));
  // This mechanism hashes the message itself, while the provider and the minidriver are given the
  // digest. PKCS#1 v1.5 signatures contain nothing random, so all four can be compared byte for
  // byte.
  const Bytes fromPkcs11 = session->Sign({CKM_SHA256_RSA_PKCS}, privateKey, kMessage);
  // The path names the reader before the container, so CryptoAPI looks on this card.
  const Bytes fromCsp =
      CryptoApiSignature("\\\\.\\" + token.reader().Name() + "\\four-doors", kMessage);
  MinidriverHost card(token.reader().WideName());
  ASSERT_EQ(card.Acquire(), 0u);
  ASSERT_EQ(card.LogIn(kUserPin), 0u);
  // The minidriver knows containers by index, so the name has to be looked up first.
  const std::optional<BYTE> index = card.FindContainer(L"four-doors");
  ASSERT_TRUE(index);
  const Bytes fromMinidriver = card.Sign(*index, AT_KEYEXCHANGE, CALG_SHA_256, digest).bytes;

  EXPECT_EQ(fromPkcs11, fromKsp);
  EXPECT_EQ(fromCsp, fromKsp);
  EXPECT_EQ(fromMinidriver, fromKsp);
  const OpenSslKey peer = OpenSslKey::FromRsaPublicBlob(host.Export(key, L"CAPIPUBLICBLOB"));
  EXPECT_TRUE(peer.Verifies(EVP_sha256(), digest, fromKsp));
  // A header of 24 bytes, an exponent of 3 and a modulus of 256.
  EXPECT_EQ(host.Export(key, L"RSAPUBLICBLOB").size(), 24u + 3 + 256);
  // The block length is given in bytes: 2048 bits are 256.
  EXPECT_EQ(host.KeyProperty(key, L"Block Length"), ToBytes(BytesOf(DWORD{256})));
}

// Unlike the provider's properties, a key's tells a short buffer without storing it: the thread's
// last error stays that of the call before.
TEST_F(Keys, AShortBufferForAKeyPropertyIsNotStored) {
  const NCRYPT_KEY_HANDLE key = host.CreateKey(L"short");
  ASSERT_NE(key, 0u) << std::hex << host.status;
  // Four bytes cannot hold the name, which takes 12 as six wide characters with the null.
  BYTE buffer[4];
  DWORD size = 0;
  const auto get = [&](const wchar_t* name) {
    return host.Call(&Table::GetKeyProperty, key, name, buffer, DWORD(sizeof buffer), &size,
                     DWORD(0));
  };
  // This failure is there to set the thread's last error. The next one must return its own status
  // and still leave this value in place.
  EXPECT_STATUS(get(L"No Such Property"), NTE_NOT_SUPPORTED);
  EXPECT_STATUS(get(L"Name"), NTE_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof L"short");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_NOT_SUPPORTED));
}

TEST_F(Keys, ACardWithoutRoomForAnImportedKeyIsFull) {
  constexpr uint8_t kCreateFile = 0xE0;
  // The card answers the command that creates a file with 6A84, the status for too little memory,
  // and the provider must turn that into its own error for a full token.
  token.card().Inject({Effect::Status, Hex("6A84"), {kCreateFile}});
  const OpenSslKey key = OpenSslKey::NewRsa();
  EXPECT_EQ(host.ImportKey(L"CAPIPRIVATEBLOB", key.RsaPrivateBlob(CALG_RSA_KEYX), L"full"), 0u);
  EXPECT_STATUS(host.status, NTE_TOKEN_KEYSET_STORAGE_FULL);
  // Nothing left to clear means that the fault was met, so the error above came from the card and
  // not from an earlier check.
  EXPECT_EQ(token.card().ClearFaults(), 0);
}

TEST_F(Keys, SignaturesAndCiphersCheckTheirInput) {
  const NCRYPT_KEY_HANDLE key = host.CreateKey(L"checked");
  ASSERT_NE(key, 0u) << std::hex << host.status;
  const Bytes sha1 = DigestOf(EVP_sha1(), kMessage);
  // A digest must have the length of its named hash: SHA256 with 20 bytes fails, and so does
  // SHA1MD5 with 35, since it needs 16 + 20 = 36. SHA3-256 has its right length and is refused by
  // name. Without a hash name, 36 bytes are signed as they are.
  const struct {
    const wchar_t* hash;
    size_t size;
    SECURITY_STATUS expected;
  } inputs[] = {{L"SHA256", 20, NTE_INVALID_PARAMETER},
                {L"SHA3-256", 32, NTE_NOT_SUPPORTED},
                {L"SHA1MD5", 35, NTE_INVALID_PARAMETER},
                {L"SHA1", 20, 0},
                {nullptr, 36, 0}};
  for (const auto& [hash, size, expected] : inputs) {
    (void)host.Sign(key, hash, Bytes(size, 0x5A));
    EXPECT_EQ(host.status, expected) << size;
  }
  const Bytes signature = host.Sign(key, L"SHA1", sha1);
  BCRYPT_PKCS1_PADDING_INFO padding = {L"SHA1"};
  Bytes digest = sha1, changed = signature;
  const auto verify = [&](Bytes& candidate) {
    return host.Call(&Table::VerifySignature, key, static_cast<void*>(&padding), digest.data(),
                     DWORD(digest.size()), candidate.data(), DWORD(candidate.size()), DWORD(0));
  };
  // Verification takes writable pointers, so it is given copies and `signature` stays as it was
  // made.
  Bytes same = signature;
  EXPECT_STATUS(verify(same), 0);
  // One flipped bit keeps the length right, so only the signature's value can be what is refused.
  changed[5] ^= 1;
  EXPECT_STATUS(verify(changed), NTE_BAD_SIGNATURE);

  const OpenSslKey peer = OpenSslKey::FromRsaPublicBlob(host.Export(key, L"CAPIPUBLICBLOB"));
  // Decrypting what OpenSSL encrypted checks the padding and byte order against another
  // implementation. The round trip after it would pass even if both directions shared a mistake.
  EXPECT_EQ(host.Crypt(false, key, peer.Encrypt(kMessage)), kMessage);
  EXPECT_EQ(host.Crypt(false, key, host.Crypt(true, key, kMessage)), kMessage);
  // PKCS#1 v1.5 padding takes at least 11 bytes, so a 128-byte key encrypts at most 117, and 118
  // is the first size refused.
  EXPECT_TRUE(host.Crypt(true, key, Bytes(118, 1)).empty());
  EXPECT_STATUS(host.status, NTE_BAD_DATA);
  DWORD size = 0;
  BYTE input[4] = {};
  // The output has room for 4 bytes of the 128 needed. The call must say so and report the needed
  // size, although 4 bytes are no SHA1 digest either.
  EXPECT_STATUS(host.Call(&Table::SignHash, key, static_cast<void*>(&padding), input, DWORD(4),
                          input, DWORD(4), &size, DWORD(0)),
                NTE_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 128u);
}

TEST_F(Keys, ASignatureCutFromItsCardSaysHowThroughEachInterface) {
  ASSERT_NE(host.CreateKey(L"cut"), 0u) << std::hex << host.status;
  const Bytes digest = DigestOf(EVP_sha256(), kMessage);
  // Each of these four functions signs once and returns its interface's own code, with 0 for
  // success. The wide signed type lets PKCS#11's unsigned codes and the negative Windows ones
  // stand in one table.
  const auto pkcs11 = [&]() -> int64_t {
    const CK_OBJECT_HANDLE key =
        session->FindOne(Attributes(CKO_PRIVATE_KEY).Value(CKA_ID, KeyId("cut")));
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS};
    Bytes signature(128);
    CK_ULONG size = signature.size();
    if (const CK_RV begun = P11().C_SignInit(*session, &mechanism, key)) return begun;
    return P11().C_Sign(*session, In(kMessage), kMessage.size(), signature.data(), &size);
  };
  const auto cryptoApi = [&]() -> int64_t {
    const Provider provider =
        Acquire(("\\\\.\\" + token.reader().Name() + "\\cut").c_str(), CRYPT_SILENT);
    // The cast to `HRESULT` makes the code negative before it is widened, so that it equals the
    // constants in the table.
    if (!provider) return HRESULT(GetLastError());
    const bool signs = !SignDigest(provider.Get(), CALG_SHA_256, kMessage, AT_KEYEXCHANGE).empty();
    return signs ? 0 : HRESULT(GetLastError());
  };
  const auto keyStorage = [&]() -> int64_t {
    const NCRYPT_KEY_HANDLE key = host.OpenKey(L"cut");
    // If the key does not open, `host.status` keeps the reason for that. Otherwise the signature
    // overwrites it.
    if (key) (void)host.Sign(key, L"SHA256", digest);
    return host.status;
  };
  const auto minidriver = [&]() -> int64_t {
    MinidriverHost card(token.reader().WideName());
    // Acquiring and logging in are joined by OR, so the result is 0 only when both succeed.
    if (const DWORD acquired = card.Acquire() | card.LogIn(kUserPin)) return acquired;
    return LONG(
        card.Sign(*card.FindContainer(L"cut"), AT_KEYEXCHANGE, CALG_SHA_256, digest).result);
  };
  const struct {
    const char* name;
    std::function<int64_t()> sign;
    int64_t whenPulled, whenAnswerLost;
  } interfaces[] = {
      {"PKCS#11", pkcs11, CKR_DEVICE_REMOVED, CKR_DEVICE_ERROR},
      {"CryptoAPI", cryptoApi, SCARD_E_NO_SMARTCARD, NTE_DEVICE_NOT_READY},
      {"key storage", keyStorage, SCARD_E_NO_SMARTCARD, NTE_DEVICE_NOT_READY},
      {"minidriver", minidriver, SCARD_W_REMOVED_CARD, SCARD_E_NO_READERS_AVAILABLE},
  };
  // The faults match this instruction alone, so opening the key and logging in go through and the
  // card is cut off at the signature itself.
  constexpr uint8_t kPerformSecurityOperation = 0x2A;
  for (const auto& [name, sign, whenPulled, whenAnswerLost] : interfaces) {
    SCOPED_TRACE(name);
    // A signature without a fault comes first, so that the errors below can be put down to the
    // faults.
    ASSERT_EQ(sign(), 0);
    // The lost answer comes before the removal because it leaves the card in the reader for the
    // next attempt.
    token.card().Inject({.effect = Effect::LoseAnswer, .match = {kPerformSecurityOperation}});
    EXPECT_EQ(sign(), whenAnswerLost);
    token.card().Inject({.effect = Effect::Remove, .match = {kPerformSecurityOperation}});
    EXPECT_EQ(sign(), whenPulled);
    EXPECT_EQ(token.card().ClearFaults(), 0);
    // The removal has to be noticed before the card goes back in, or the new insertion could pass
    // for the old presence.
    WaitForRemoval(token.reader().Name());
    token.Insert();
    // The old session ended with the card's removal. The next interface needs a new one, logged
    // in, for its lookups and signatures.
    session.emplace(token.slot());
    ASSERT_EQ(session->Login(), CKR_OK);
  }
}

// The login dialog would open for a signature that the key could never make.
TEST_F(Keys, AnInputTooLongForTheKeyIsRefusedBeforeThePinIsAskedFor) {
  const NCRYPT_KEY_HANDLE key = host.CreateKey(L"short");
  ASSERT_NE(key, 0u) << std::hex << host.status;
  LogOut();
  DialogRun<SECURITY_STATUS> sign([&] {
    BCRYPT_PKCS1_PADDING_INFO padding = {nullptr};
    // 300 bytes cannot fit a modulus of 128. The user is logged out, so a call that got as far as
    // the card's private key would need the PIN first.
    Bytes hash(300, 0x5A), signature(128);
    DWORD size = 0;
    return host.Call(&Table::SignHash, key, static_cast<void*>(&padding), hash.data(),
                     DWORD(hash.size()), signature.data(), DWORD(signature.size()), &size,
                     DWORD(0));
  });
  EXPECT_STATUS(sign.Get(), NTE_INVALID_PARAMETER);
}

TEST_F(Keys, ImportedKeysSignReplaceAndExport) {
  const OpenSslKey first = OpenSslKey::NewRsa(), second = OpenSslKey::NewRsa();
  const NCRYPT_KEY_HANDLE key =
      host.ImportKey(L"CAPIPRIVATEBLOB", first.RsaPrivateBlob(CALG_RSA_KEYX), L"imported");
  ASSERT_NE(key, 0u) << std::hex << host.status;
  const Bytes digest = DigestOf(EVP_sha256(), kMessage);
  EXPECT_TRUE(first.Verifies(EVP_sha256(), digest, host.Sign(key, L"SHA256", digest)));

  // Without the overwrite flag a name already in use is refused, and the first key stays.
  EXPECT_EQ(host.ImportKey(L"CAPIPRIVATEBLOB", second.RsaPrivateBlob(CALG_RSA_KEYX), L"imported"),
            0u);
  EXPECT_STATUS(host.status, NTE_EXISTS);
  const NCRYPT_KEY_HANDLE replaced =
      host.ImportKey(L"CAPIPRIVATEBLOB", second.RsaPrivateBlob(CALG_RSA_KEYX), L"imported",
                     NCRYPT_OVERWRITE_KEY_FLAG);
  ASSERT_NE(replaced, 0u) << std::hex << host.status;
  // The public half shows that the second key is now in place, and the count that it took the
  // place of the first instead of joining it.
  EXPECT_EQ(host.Export(replaced, L"CAPIPUBLICBLOB"), second.RsaPublicBlob(CALG_RSA_KEYX));
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY), 1u);
  EXPECT_EQ(host.Sign(key, L"SHA256", digest), Bytes());  // The displaced key's handle.
  EXPECT_STATUS(host.status, NTE_INVALID_HANDLE);

  // A public key stays in the context and checks the token key's signatures.
  const NCRYPT_KEY_HANDLE publicKey =
      host.ImportKey(L"CAPIPUBLICBLOB", second.RsaPublicBlob(CALG_RSA_SIGN));
  ASSERT_NE(publicKey, 0u) << std::hex << host.status;
  // The value 2 is the usage flag for signing, which follows from importing the blob as
  // `CALG_RSA_SIGN`.
  EXPECT_EQ(host.KeyProperty(publicKey, L"Key Usage"), ToBytes(BytesOf(DWORD{2})));
  // The export names `CALG_RSA_KEYX` although the key came in as `CALG_RSA_SIGN`, so the blob's
  // algorithm is not carried through.
  EXPECT_EQ(host.Export(publicKey, L"CAPIPUBLICBLOB"), second.RsaPublicBlob(CALG_RSA_KEYX));
  Bytes signature = host.Sign(replaced, L"SHA256", digest), hash = digest;
  BCRYPT_PKCS1_PADDING_INFO padding = {L"SHA256"};
  EXPECT_STATUS(
      host.Call(&Table::VerifySignature, publicKey, static_cast<void*>(&padding), hash.data(),
                DWORD(hash.size()), signature.data(), DWORD(signature.size()), DWORD(0)),
      0);
  // The one public key on the card belongs to the replaced pair; the imported public key added
  // none.
  EXPECT_EQ(CountObjects(CKO_PUBLIC_KEY), 1u);
}

TEST_F(Keys, ACardThatFailsMidwayLeavesTheOldKeyAndNoHalfPair) {
  const OpenSslKey kept = OpenSslKey::NewRsa(), other = OpenSslKey::NewRsa();
  const Bytes digest = DigestOf(EVP_sha256(), kMessage);
  ASSERT_NE(host.ImportKey(L"CAPIPRIVATEBLOB", kept.RsaPrivateBlob(CALG_RSA_KEYX), L"kept"), 0u)
      << std::hex << host.status;
  // The key is opened by name each time, because replacing it makes older handles invalid. The
  // check against OpenSSL's copy shows that it is the old key and not the one from the failed
  // import.
  const auto keptSigns = [&] {
    const NCRYPT_KEY_HANDLE key = host.OpenKey(L"kept");
    return key && kept.Verifies(EVP_sha256(), digest, host.Sign(key, L"SHA256", digest));
  };
  // The card refuses each command that creates a key file, loads a key or writes a file in turn,
  // while one import replaces the key and another makes a new one.
  int failures = 0;
  for (const uint8_t instruction : {0xE0, 0xE7, 0xD6}) {
    // `skip` lets that many matching commands pass before the fault strikes: with 2, the third one
    // fails.
    for (int skip = 0; skip < 3; ++skip) {
      for (const auto& [name, flags] :
           {std::pair{L"kept", DWORD{NCRYPT_OVERWRITE_KEY_FLAG}}, std::pair{L"fresh", DWORD{0}}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int{instruction} << " after " << skip
                                        << " into " << WideToUtf8(name));
        token.card().Inject({Effect::Status, Hex("6581"), {instruction}, skip});
        const NCRYPT_KEY_HANDLE imported =
            host.ImportKey(L"CAPIPRIVATEBLOB", other.RsaPrivateBlob(CALG_RSA_KEYX), name, flags);
        if (token.card().ClearFaults() == 1) {  // The import got by without that command.
          ASSERT_NE(imported, 0u) << std::hex << host.status;
          // An import that succeeded has changed the card, so it is undone: the kept key is put
          // back over the other one, or the fresh key is deleted. Every round thus starts with one
          // pair.
          if (flags) {
            ASSERT_NE(host.ImportKey(L"CAPIPRIVATEBLOB", kept.RsaPrivateBlob(CALG_RSA_KEYX),
                                     L"kept", flags),
                      0u);
          } else {
            EXPECT_STATUS(host.Call(&Table::DeleteKey, imported, DWORD(0)), 0);
          }
          continue;
        }
        ++failures;
        EXPECT_EQ(imported, 0u);
        // Failures are negative as a `SECURITY_STATUS`, and a positive code would pass the usual
        // success test.
        EXPECT_LT(host.status, 0) << "a failure must not pass for success";
        EXPECT_TRUE(keptSigns());
        // One private and one public key means that neither half of the new pair stayed and
        // neither half of the old one went.
        EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY), 1u);
        EXPECT_EQ(CountObjects(CKO_PUBLIC_KEY), 1u);
        EXPECT_EQ(host.OpenKey(L"fresh"), 0u);
      }
    }
  }
  // Of the 18 combinations some never meet their fault. This floor keeps the loop from passing
  // without having tested failures.
  EXPECT_GE(failures, 6);
  {
    // Nor is a container left behind without its keys.
    MinidriverHost card(token.reader().WideName());
    ASSERT_EQ(card.Acquire(), 0u);
    EXPECT_TRUE(card.FindContainer(L"kept"));
    EXPECT_FALSE(card.FindContainer(L"fresh"));
  }

  // A deletion that the card refuses before the key's object is gone is a failure, and keeps the
  // key whole. Refused after it, at the key's own file, the deletion has happened: the file that
  // stays is swept up later.
  for (const auto& [instruction, deleted] :
       {std::pair{uint8_t{0xD6}, false}, {uint8_t{0xE4}, true}}) {
    SCOPED_TRACE(testing::Message() << "deleting, " << std::hex << int{instruction} << " fails");
    const NCRYPT_KEY_HANDLE key = host.OpenKey(L"kept");
    ASSERT_NE(key, 0u) << std::hex << host.status;
    token.card().Inject({Effect::Status, Hex("6581"), {instruction}});
    const SECURITY_STATUS status = host.Call(&Table::DeleteKey, key, DWORD(0));
    // A fault that was never met would make the status below say nothing about a failing card.
    ASSERT_EQ(token.card().ClearFaults(), 0) << "the deletion got by without that command";
    if (deleted) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(host.OpenKey(L"kept"), 0u);
    } else {
      EXPECT_LT(status, 0);
      EXPECT_TRUE(keptSigns());
    }
  }
}

// Runs in a process of its own, with the reader's name and the expected public key in hex as
// arguments. It does not log in, and compares only the public half.
CHILD_ROLE(KspApplication) {
  WaitForToken(arguments[0]);
  KspHost host;
  const NCRYPT_KEY_HANDLE key = host.OpenKey(L"shared");
  ASSERT_NE(key, 0u) << std::hex << host.status;
  EXPECT_EQ(BytesToHex(host.Export(key, L"RSAPUBLICBLOB")), arguments[1]);
}

TEST_F(Keys, AnotherProcessOpensAnImportedKey) {
  const OpenSslKey peer = OpenSslKey::NewRsa();
  const NCRYPT_KEY_HANDLE key =
      host.ImportKey(L"CAPIPRIVATEBLOB", peer.RsaPrivateBlob(CALG_RSA_KEYX), L"shared");
  ASSERT_NE(key, 0u) << std::hex << host.status;
  const std::string blob = BytesToHex(host.Export(key, L"RSAPUBLICBLOB"));
  // The other process has nothing but the card and its arguments to go by, so the key must be
  // found from what is stored there. An exit code of 0 means that its checks held.
  ASSERT_EQ(ChildProcess::StartRole("KspApplication", {token.reader().Name(), blob}).Wait(), 0u);
}

// Assembles a CNG private blob from OpenSSL's numbers.
Bytes CngPrivateBlob(const OpenSslKey& key) {
  const Bytes n = key.Number("n"), e = key.Number("e");
  const BCRYPT_RSAKEY_BLOB header = {0x33415352,      ULONG(8 * n.size()), ULONG(e.size()),
                                     ULONG(n.size()), ULONG(n.size() / 2), ULONG(n.size() / 2)};
  Bytes blob = ToBytes(BytesOf(header));
  for (const char* name : {"e", "n", "rsa-factor1", "rsa-factor2", "rsa-exponent1", "rsa-exponent2",
                           "rsa-coefficient1", "d"}) {
    const Bytes number = key.Number(name);
    const size_t width = std::string_view(name) == "e" ? e.size()
                         : std::string_view(name) == "n" || std::string_view(name) == "d"
                             ? n.size()
                             : n.size() / 2;
    // A number may come out shorter than its field, so zeros go in front: a coefficient of 63
    // bytes gets one. A number longer than its field would make this unsigned difference wrap.
    blob.insert(blob.end(), width - number.size(), 0);
    blob.insert(blob.end(), number.begin(), number.end());
  }
  return blob;
}

TEST_F(Keys, TruncatedOrMalformedBlobsChangeNothingOnTheCard) {
  const OpenSslKey peer = OpenSslKey::NewRsa();
  const Bytes capi = peer.RsaPrivateBlob(CALG_RSA_KEYX), cng = CngPrivateBlob(peer);
  const NCRYPT_KEY_HANDLE whole = host.ImportKey(L"RSAFULLPRIVATEBLOB", cng, L"whole");
  // The undamaged blob must import first, which shows that the refusals below come from the damage
  // and not from how the blob was put together.
  ASSERT_NE(whole, 0u) << std::hex << host.status;
  const size_t before = CountObjects(CKO_PRIVATE_KEY);
  Bytes hugeModulus = peer.RsaPublicBlob(CALG_RSA_KEYX);
  // The two lengths add up to 0x10 in 32 bits, because 0xFFFFFFF0 + 0x20 wraps. A size check on
  // that sum would see a small blob, so the header must be refused although nothing follows it.
  BCRYPT_RSAKEY_BLOB overflowing = {0x31415352, 1024, 0xFFFFFFF0, 0x20, 0, 0};
  Bytes publicMagic = cng;
  // Only the leading magic changes and the length stays right, so this case reaches the check of
  // the content and gives `NTE_BAD_DATA` where the cut blobs give `NTE_INVALID_PARAMETER`.
  std::ranges::copy(Hex("52534131"), publicMagic.begin());
  // Blobs are cut by a single byte, within the numbers and within the header, so each length check
  // is met. Two entries pass the whole private blob under another type, one that does not match it
  // and one that is not supported.
  const struct {
    const wchar_t* type;
    Bytes blob;
    SECURITY_STATUS expected;
  } blobs[] = {
      {L"CAPIPRIVATEBLOB", Bytes(capi.begin(), capi.end() - 1), NTE_INVALID_PARAMETER},
      {L"CAPIPRIVATEBLOB", Bytes(capi.begin(), capi.begin() + 30), NTE_INVALID_PARAMETER},
      {L"RSAFULLPRIVATEBLOB", Bytes(cng.begin(), cng.end() - 1), NTE_INVALID_PARAMETER},
      {L"RSAFULLPRIVATEBLOB", Bytes(cng.begin(), cng.begin() + 10), NTE_INVALID_PARAMETER},
      {L"RSAPUBLICBLOB", Bytes(2, 0), NTE_INVALID_PARAMETER},
      {L"RSAPUBLICBLOB", ToBytes(BytesOf(overflowing)), NTE_INVALID_PARAMETER},
      {L"RSAPUBLICBLOB", cng, NTE_INVALID_PARAMETER},
      {L"RSAFULLPRIVATEBLOB", publicMagic, NTE_BAD_DATA},
      {L"CAPIPUBLICBLOB", Bytes(hugeModulus.begin(), hugeModulus.end() - 1), NTE_INVALID_PARAMETER},
      {L"RSAPRIVATEBLOB", cng, NTE_NOT_SUPPORTED}};
  for (const auto& [type, blob, expected] : blobs) {
    EXPECT_EQ(host.ImportKey(type, blob, L"broken"), 0u);
    EXPECT_EQ(host.status, expected) << WideToUtf8(type) << " of " << blob.size();
  }
  // The count must equal the one taken after the good import, so no refused blob left a private
  // key behind.
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY), before);

  // A key name must end within its buffer.
  wchar_t unterminated[4] = {L'a', L'b', L'c', L'd'};
  // The buffer's size is in bytes and covers just the four characters, with no null among them.
  // Reading on for one would run past the array, so the name is refused even though the key blob
  // itself is good.
  NCryptBuffer buffer = {sizeof unterminated, tokmod::kNCryptPkcsKeyNameBuffer, unterminated};
  NCryptBufferDesc parameters = {0, 1, &buffer};
  NCRYPT_KEY_HANDLE key = 0;
  Bytes data = cng;
  EXPECT_STATUS(host.Call(&Table::ImportKey, NCRYPT_KEY_HANDLE(0), L"RSAFULLPRIVATEBLOB",
                          &parameters, &key, data.data(), DWORD(data.size()), DWORD(0)),
                NTE_INVALID_PARAMETER);
}

}  // namespace
}  // namespace zorv::test
