/*
 * Checks how the key storage provider lists, opens, shares and ends key handles for RSA keys on a
 * simulated card. A case makes a key through the provider (`host`), or behind its back through
 * PKCS#11 (`session`), an added identity or the minidriver, and then compares what the provider
 * reports with what the card holds. Some cases free handles or a second provider in an inner
 * scope, so that what remains can be counted after it. `TwoTokens` adds another logged-in card,
 * which makes one provider move between two.
 */
#include <atomic>
#include <thread>

#include "base/hex.h"
#include "tests/ksp/ksp_test.h"
#include "tests/support/environment.h"
#include "tests/support/library_dialogs.h"
#include "tests/support/minidriver_host.h"

namespace zorv::test {
namespace {

using KeyHandles = KspTest;

// `CKA_EC_PARAMS` takes the curve in DER, so the tag and length bytes belong to the value.
const Bytes kP256 = Hex("06082A8648CE3D030107");

// A null state starts a new enumeration, and handing the same state back continues it. The loop
// ends at the first nonzero status, so an error midway shows up as a shorter list, which callers
// notice by comparing the names or their number.
std::vector<std::wstring> EnumeratedNames(KspHost& host) {
  std::vector<std::wstring> names;
  void* state = nullptr;
  for (NCryptKeyName* name = nullptr;
       host.Call(&Table::EnumKeys, static_cast<LPCWSTR>(nullptr), &name, &state, DWORD(0)) == 0;) {
    names.emplace_back(name->pszName);
  }
  return names;
}

// The EC pair is there to be passed over: it lies on the same token, yet the list must hold the
// RSA identity's container alone.
TEST_F(KeyHandles, KeysMadeElsewhereAreListedBesideAnEcPair) {
  const Identity identity = token.AddIdentity({.commonName = "Elsewhere", .modulusBits = 1024});
  (void)session->GenerateKeyPair(CKM_EC_KEY_PAIR_GEN,
                                 Attributes().True({CKA_TOKEN}).Value(CKA_EC_PARAMS, kP256),
                                 Attributes().True({CKA_TOKEN, CKA_PRIVATE, CKA_SIGN}));
  const std::wstring name(identity.containerName.begin(), identity.containerName.end());
  EXPECT_THAT(EnumeratedNames(host), testing::ElementsAre(name));
  const NCRYPT_KEY_HANDLE key = host.OpenKey(name.c_str());
  ASSERT_NE(key, 0u) << std::hex << host.status;
  // Opening the same name twice gives the same value, so a handle stands for the key and not for
  // one act of opening it.
  EXPECT_EQ(host.OpenKey(name.c_str()), key);
  const Bytes message = Hex("0102030405");
  // The inner call encrypts and the outer one decrypts, so the handle must reach both halves of
  // the pair.
  EXPECT_EQ(host.Crypt(false, key, host.Crypt(true, key, message)), message);

  // A state pointer that no enumeration returned must be refused. It points at a live object of
  // another type, so it is neither null nor unreadable.
  void* foreign = &host;
  NCryptKeyName* record = nullptr;
  EXPECT_STATUS(
      host.Call(&Table::EnumKeys, static_cast<LPCWSTR>(nullptr), &record, &foreign, DWORD(0)),
      NTE_INVALID_PARAMETER);
}

// A key is a container's key of one spec: a container that holds both keys is listed under each.
TEST_F(KeyHandles, BothKeysOfAContainerAreListedEachUnderItsOwnSpec) {
  MinidriverHost card(token.reader().WideName());
  ASSERT_EQ(card.Acquire(), 0u);
  ASSERT_EQ(card.LogIn(kUserPin), 0u);
  // Both passes give container index 0, so the second adds a signature key beside the exchange key
  // instead of making another container.
  for (const DWORD keySpec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
    ASSERT_EQ(card.Call(&tokmod::CARD_DATA::pfnCardCreateContainer, 0,
                        tokmod::CARD_CREATE_CONTAINER_KEY_GEN, keySpec, 1024, nullptr),
              0u);
  }
  std::vector<std::pair<std::wstring, DWORD>> listed;
  void* state = nullptr;
  for (NCryptKeyName* name = nullptr;
       host.Call(&Table::EnumKeys, static_cast<LPCWSTR>(nullptr), &name, &state, DWORD(0)) == 0;) {
    listed.emplace_back(name->pszName, name->dwLegacyKeySpec);
  }
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].first, listed[1].first);
  // The order of the two entries is left open. Each spec must be one of the two and they must
  // differ, which together means one of each.
  EXPECT_THAT(listed, testing::Each(testing::Field(&std::pair<std::wstring, DWORD>::second,
                                                   testing::AnyOf(AT_KEYEXCHANGE, AT_SIGNATURE))));
  EXPECT_NE(listed[0].second, listed[1].second);
  for (const auto& [name, keySpec] : listed) {
    // The name is the same for both keys, so only the spec selects one. Comparing the modulus with
    // the minidriver's shows that the right key was opened.
    const NCRYPT_KEY_HANDLE key = host.OpenKey(name.c_str(), keySpec);
    ASSERT_NE(key, 0u) << std::hex << host.status;
    const auto opened = OpenSslKey::FromRsaPublicBlob(host.Export(key, L"CAPIPUBLICBLOB"));
    const auto held = OpenSslKey::FromRsaPublicBlob(card.PublicKeyBlob(0, keySpec).bytes);
    EXPECT_EQ(opened.Number("n"), held.Number("n")) << keySpec;
  }
}

// A key made elsewhere on each of two tokens, both logged in.
class TwoTokens : public KspTest {
 protected:
  // The base class prepares `token` and `host` first. If the second login fails, the assertion
  // returns before `names` is filled.
  void SetUp() override {
    KspTest::SetUp();
    ASSERT_EQ(secondLogin.Login(), CKR_OK);
    names[0] = NameOf(token.AddIdentity({.commonName = "One", .modulusBits = 1024}));
    names[1] = NameOf(second.AddIdentity({.commonName = "Two", .modulusBits = 1024}));
  }

  static std::wstring NameOf(const Identity& identity) {
    return std::wstring(identity.containerName.begin(), identity.containerName.end());
  }

  // `second` must be declared before `secondLogin`, which is built from its slot. Destruction runs
  // the other way, so the session ends before its token.
  TestToken second;
  const TokenSession secondLogin{second.slot()};
  std::wstring names[2];
};

TEST_F(TwoTokens, KeysOfBothAreListedAndEachIsUsedOnItsOwnCard) {
  const std::wstring &here = names[0], &there = names[1];
  EXPECT_THAT(EnumeratedNames(host), testing::UnorderedElementsAre(here, there));

  // One provider moves between the tokens as their keys are opened; each decryption needs the
  // private key of the card that holds the container.
  const Bytes message = Hex("0102030405");
  // Neighbours in this order are on different cards, so the provider has to move at least twice
  // and also return to a card that it has left.
  for (const std::wstring& name : {there, here, there}) {
    const NCRYPT_KEY_HANDLE key = host.OpenKey(name.c_str());
    ASSERT_NE(key, 0u) << std::hex << host.status;
    EXPECT_EQ(host.Crypt(false, key, host.Crypt(true, key, message)), message)
        << std::hex << host.status;
  }
}

TEST_F(TwoTokens, OneThreadEnumeratesWhileOthersMoveTheProviderBetweenTokens) {
  // A provider works on one token at a time, so a key may find the provider moved to the other
  // token before it signs; that is refused as an invalid handle, and nothing else may go wrong.
  std::atomic<int> wrongLists = 0, otherFailures = 0;
  std::vector<std::thread> threads;
  // The threads only count what goes wrong, and the counts are checked after the joins. A failed
  // enumeration call also counts here, because it cuts the list short.
  threads.emplace_back([&] {
    for (int round = 0; round < 20; ++round) {
      if (EnumeratedNames(host).size() != 2) ++wrongLists;
    }
  });
  for (int worker = 0; worker < 2; ++worker) {
    threads.emplace_back([&, worker] {
      for (int round = 0; round < 20; ++round) {
        NCRYPT_KEY_HANDLE key = 0;
        // The workers start on different tokens and swap each round: in round 0 worker 0 takes
        // `names[0]` and worker 1 `names[1]`, in round 1 the reverse.
        const std::wstring& name = names[(round + worker) % 2];
        if (host.Call(&Table::OpenKey, &key, name.c_str(), DWORD(0), DWORD(0)) != 0) {
          ++otherFailures;
          continue;
        }
        BCRYPT_PKCS1_PADDING_INFO padding = {L"SHA1"};
        // A SHA-1 digest has 20 bytes, and a 1024-bit key signs into 128. The buffers are local to
        // the round, so the threads share only the provider and the counters.
        Bytes digest(20), signature(128);
        DWORD size = 0;
        const SECURITY_STATUS status = host.Call(
            &Table::SignHash, key, static_cast<void*>(&padding), digest.data(), DWORD(20),
            signature.data(), DWORD(signature.size()), &size, DWORD(NCRYPT_PAD_PKCS1_FLAG));
        if (status != 0 && status != NTE_INVALID_HANDLE) ++otherFailures;
      }
    });
  }
  // The threads use this function's locals by reference, so they must end before the counts are
  // read and before it returns.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongLists, 0);
  EXPECT_EQ(otherFailures, 0);
  // Both keys must still sign once the contention is over, so a refused handle may not leave the
  // provider stuck on one token.
  for (const std::wstring& name : names) {
    const NCRYPT_KEY_HANDLE key = host.OpenKey(name.c_str());
    EXPECT_EQ(host.Sign(key, L"SHA1", Bytes(20)).size(), 128u) << std::hex << host.status;
  }
}

TEST_F(KeyHandles, AHandleWhoseKeyHasGoneIsInvalid) {
  const NCRYPT_KEY_HANDLE key = host.CreateKey(L"short-lived");
  ASSERT_NE(key, 0u) << std::hex << host.status;
  // The pair is destroyed through PKCS#11, so the provider is not told and still holds a handle to
  // it.
  for (const CK_OBJECT_CLASS keyClass : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
    // The ID is the container name, the spec digit and a terminating null: 11 + 1 + 1 = 13 bytes.
    const CK_OBJECT_HANDLE object =
        session->FindOne(Attributes(keyClass).Value(CKA_ID, AsBytes("short-lived1", 13)));
    ASSERT_EQ(P11().C_DestroyObject(*session, object), CKR_OK);
  }
  EXPECT_TRUE(host.Sign(key, L"SHA1", Bytes(20)).empty());
  EXPECT_STATUS(host.status, NTE_INVALID_HANDLE);
}

TEST_F(KeyHandles, FreeingAProviderDeletesOnlyTheEphemeralKeysItMade) {
  const NCRYPT_KEY_HANDLE ephemeral = host.CreateKey(nullptr);
  ASSERT_NE(ephemeral, 0u) << std::hex << host.status;
  {
    KspHost other;
    // Without a name the only container's key is the one opened: the unnamed one.
    ASSERT_NE(other.ImportKey(L"CAPIPUBLICBLOB", OpenSslKey::NewRsa().RsaPublicBlob(CALG_RSA_KEYX)),
              0u);
    const NCRYPT_KEY_HANDLE opened = other.OpenKey(L"");
    ASSERT_NE(opened, 0u) << std::hex << other.status;
    // This provider opened the key but did not make it, so freeing the handle must leave the key
    // on the card.
    EXPECT_STATUS(other.Call(&Table::FreeKey, opened), 0);
  }
  // Counted after the inner scope, so it covers both the freed handle and the freed provider.
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY), 1u);
  EXPECT_EQ(host.Sign(ephemeral, L"SHA1", Bytes(20)).size(), 128u);
  // The same call from the provider that made the key does delete it.
  EXPECT_STATUS(host.Call(&Table::FreeKey, ephemeral), 0);
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY), 0u);
}

TEST_F(KeyHandles, FreeingTheProviderDeletesTheEphemeralKeyThatItMadeAndKeepsTheNamedOne) {
  {
    KspHost maker;
    ASSERT_NE(maker.CreateKey(nullptr), 0u) << std::hex << maker.status;
    ASSERT_NE(maker.CreateKey(L"named"), 0u) << std::hex << maker.status;
    // Neither handle is freed by hand. The end of the scope frees the provider, and the count must
    // then fall from two to one.
    EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY), 2u);
  }
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY), 1u);
  EXPECT_NE(host.OpenKey(L"named"), 0u) << std::hex << host.status;
}

TEST_F(KeyHandles, LongNamesMatchOnWhatTheCardKeeps) {
  const std::wstring name(45, L'n');
  const NCRYPT_KEY_HANDLE key = host.CreateKey(name.c_str());
  ASSERT_NE(key, 0u) << std::hex << host.status;
  EXPECT_STATUS(host.Call(&Table::FreeKey, key), 0);
  // The name still finds the key after its handle was freed, and gives the same handle value
  // again.
  EXPECT_EQ(host.OpenKey(name.c_str()), key) << std::hex << host.status;
  EXPECT_EQ(host.CreateKey(name.c_str()), 0u);
  EXPECT_STATUS(host.status, NTE_EXISTS);

  // A name longer than a path is refused before anything is asked of the card.
  const std::wstring tooLong(MAX_PATH, L'n');
  // The log is cleared here so that its emptiness below speaks for the two refused calls alone.
  token.card().ClearLog();
  EXPECT_EQ(host.CreateKey(tooLong.c_str()), 0u);
  EXPECT_STATUS(host.status, NTE_BAD_FLAGS);
  EXPECT_EQ(host.OpenKey(tooLong.c_str()), 0u);
  EXPECT_STATUS(host.status, NTE_BAD_FLAGS);
  EXPECT_TRUE(token.card().Log().empty());
}

TEST_F(KeyHandles, SilentCallsFailInsteadOfAskingForThePin) {
  // With the user logged out, making a key would need the PIN, and the silent flag forbids the
  // dialog. The count below shows that nothing was made.
  LogOut();
  EXPECT_EQ(host.CreateKey(L"quiet", AT_KEYEXCHANGE, 1024, NCRYPT_SILENT_FLAG), 0u);
  EXPECT_STATUS(host.status, NTE_SILENT_CONTEXT);
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY), 0u);
}

TEST_F(KeyHandles, AKeysCertificateIsWrittenAndAnotherKeysRefused) {
  const OpenSslKey holder = OpenSslKey::NewRsa(), stranger = OpenSslKey::NewRsa();
  const NCRYPT_KEY_HANDLE key =
      host.ImportKey(L"CAPIPRIVATEBLOB", holder.RsaPrivateBlob(CALG_RSA_KEYX), L"holder");
  ASSERT_NE(key, 0u) << std::hex << host.status;
  // The certificate is taken by value because the property call wants a pointer to writable bytes.
  const auto write = [&](Bytes certificate) {
    return host.Call(&Table::SetKeyProperty, key, L"SmartCardKeyCertificate", certificate.data(),
                     DWORD(certificate.size()), DWORD(0));
  };
  const Bytes first = holder.Certificate("Holder");
  EXPECT_STATUS(write(first), 0);
  EXPECT_STATUS(write(stranger.Certificate("Stranger")), NTE_BAD_DATA);
  // One byte short, the certificate no longer fills the length that its outer DER header states.
  EXPECT_STATUS(write(Bytes(first.begin(), first.end() - 1)), NTE_FAIL);
  LogOut();
  const Bytes renewed = holder.Certificate("Renewed");
  // The dialog that asks for the PIN is cancelled.
  EXPECT_STATUS(CancelDialogOf({.title = kLoginTitle}, [&] { return write(renewed); }).first,
                NTE_FAIL);

  // A separate session that never logs in reads the result. The first certificate must still be
  // the only one, so none of the three refused writes replaced or added anything.
  const TokenSession reader(token.slot(), CKF_SERIAL_SESSION);
  const auto certificates = reader.Find(Attributes(CKO_CERTIFICATE));
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(reader.Get(certificates[0], CKA_VALUE), first);
  // The certificate carries its key's ID, "holder1" with its null, by which the two are matched.
  EXPECT_EQ(reader.Get(certificates[0], CKA_ID), ToBytes(AsBytes("holder1", 8)));
}

TEST_F(KeyHandles, ACertificatesSerialNumberKeepsItsDerLengthForm) {
  const OpenSslKey holder = OpenSslKey::NewRsa();
  const NCRYPT_KEY_HANDLE key =
      host.ImportKey(L"CAPIPRIVATEBLOB", holder.RsaPrivateBlob(CALG_RSA_KEYX), L"serials");
  ASSERT_NE(key, 0u) << std::hex << host.status;
  // DER writes a length up to 127 in one byte. From 128 on, a first byte tells how many follow:
  // 128 is 81 80, and 300, which is 0x012C, is 82 01 2C.
  const struct {
    size_t size;
    Bytes header;  // INTEGER and its length
  } serials[] = {
      {20, Hex("02 14")}, {127, Hex("02 7F")}, {128, Hex("02 81 80")}, {300, Hex("02 82 01 2C")}};
  for (const auto& [size, header] : serials) {
    // The top bit of 0x5A is clear, so the integer is positive without a leading zero byte and its
    // length is exactly `size`.
    Bytes serial(size, 0x5A);
    Bytes certificate = holder.Certificate("Serial", {}, serial);
    ASSERT_STATUS(host.Call(&Table::SetKeyProperty, key, L"SmartCardKeyCertificate",
                            certificate.data(), DWORD(certificate.size()), DWORD(0)),
                  0);
    const TokenSession reader(token.slot(), CKF_SERIAL_SESSION);
    const auto certificates = reader.Find(Attributes(CKO_CERTIFICATE));
    // Each round writes to the same key, so the new certificate must replace the last one and not
    // join it.
    ASSERT_EQ(certificates.size(), 1u);
    Bytes expected = header;
    expected.insert(expected.end(), serial.begin(), serial.end());
    EXPECT_EQ(reader.Get(certificates[0], CKA_SERIAL_NUMBER), expected) << size << " bytes";
  }
}

}  // namespace
}  // namespace zorv::test
