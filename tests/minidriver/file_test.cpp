/*
 * Exercises the card module's file system as a host sees it: directories and files, access
 * conditions, the cache file, the container map and the certificate files. The fixture logs the
 * user in and wraps creating, deleting and listing. Files in "mscp" and "pkcs11" stand for objects
 * on the token, so several tests write through the host and then look through a PKCS #11 session,
 * or the other way round. Reinserting the token between a write and its check makes the answer
 * come from a newly acquired card.
 */
#include "tests/minidriver/minidriver_test.h"

namespace zorv::test {
namespace {

using namespace std::string_literals;

// Held as a DWORD, so that it compares with results without the cast that the signed code needs.
constexpr DWORD kDenied = SCARD_W_SECURITY_VIOLATION;

class Files : public MinidriverTest {
 protected:
  void SetUp() override {
    MinidriverTest::SetUp();
    ASSERT_CARD(host.LogIn(kUserPin), 0);
  }

  // Condition 1 lets everybody read and the user and the admin write, as the table in
  // AccessConditionsAdmitTheirRoles shows.
  DWORD Create(const char* directory, const char* file, DWORD size = 0, DWORD condition = 1) {
    return host.Call(&CARD_DATA::pfnCardCreateFile, directory, file, size, condition);
  }

  DWORD Delete(const char* directory, const char* file) {
    return host.Call(&CARD_DATA::pfnCardDeleteFile, directory, file, 0);
  }

  // The names come in one block, each ended by a null, with one more null after the last: "a" and
  // "bb" take 6 bytes. The result code is dropped, so a caller compares the whole string.
  std::string List(const char* directory) {
    char* names = nullptr;
    DWORD size = 0;
    host.Call(&CARD_DATA::pfnCardEnumFiles, directory, &names, &size, 0);
    return std::string(AsText(host.Take(names, size)));
  }

  // Counts certificate objects through PKCS #11, whether or not a file name in "mscp" leads to
  // them.
  size_t Certificates() {
    return TokenSession(token.slot()).Find(Attributes(CKO_CERTIFICATE)).size();
  }
};

// The host must not take a write that the card may hold for a fault of its own.
TEST_F(Files, AWriteWhoseAnswerIsLostOrWhoseCardGoesSaysSo) {
  // The two contents differ in both length and value, so a mixture of them equals neither.
  const Bytes before(300, 0x11), after(2000, 0x22);
  ASSERT_CARD(host.Call(&CARD_DATA::pfnCardCreateDirectory, "app", 1), 0);
  ASSERT_CARD(Create("app", "a"), 0);
  ASSERT_CARD(host.WriteFile("app", "a", before), 0);
  constexpr uint8_t kUpdateBinary = 0xD6;
  // Each round loses the answer to the next UPDATE BINARY of the same write. A fault that is still
  // pending afterwards means that the write had no more such commands, so all of them have had
  // their turn.
  for (int position = 0;; ++position) {
    SCOPED_TRACE(position);
    token.card().Inject({.effect = Effect::LoseAnswer, .match = {kUpdateBinary}, .skip = position});
    const DWORD result = host.WriteFile("app", "a", after);
    if (token.card().ClearFaults() != 0) break;
    EXPECT_THAT(result, testing::AnyOf(0u, static_cast<DWORD>(SCARD_E_NO_READERS_AVAILABLE)));
    const Bytes stored = host.ReadFile("app", "a").bytes;
    // The new content may be there whatever the result, but the old content is acceptable only
    // together with an error.
    EXPECT_TRUE(stored == after || (result != 0 && stored == before));
    // Puts the old content back, so that the next round starts from the same state.
    ASSERT_CARD(host.WriteFile("app", "a", before), 0);
  }
  // The write that ended the loop met no fault and left the new content behind.
  ASSERT_CARD(host.WriteFile("app", "a", before), 0);
  token.card().Inject({.effect = Effect::Remove, .match = {kUpdateBinary}});
  EXPECT_CARD(host.WriteFile("app", "a", after), SCARD_W_REMOVED_CARD);
  EXPECT_EQ(token.card().ClearFaults(), 0);
  // The card has to be back in the reader before the host's handle can be reconnected.
  token.Insert();
  Reconnect();
  EXPECT_EQ(host.ReadFile("app", "a").bytes, before);
}

TEST_F(Files, DirectoriesAndFilesComeAndGo) {
  const Bytes content(2000, 0x3C);
  ASSERT_CARD(host.Call(&CARD_DATA::pfnCardCreateDirectory, "App", 1), 0);
  // Names are compared without regard to case.
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardCreateDirectory, "app", 1), ERROR_FILE_EXISTS);
  ASSERT_CARD(Create("app", "A", 4), 0);
  ASSERT_CARD(Create("app", "bb"), 0);
  EXPECT_CARD(Create("APP", "a"), ERROR_FILE_EXISTS);
  EXPECT_CARD(Create("none", "a"), SCARD_E_DIR_NOT_FOUND);
  // Empty, nine characters where eight are the limit, and characters that a name may not hold.
  for (const char* name : {"", "ninechars", "a:b", "a*", "a\tb"}) {
    EXPECT_CARD(Create("app", name), SCARD_E_INVALID_PARAMETER) << name;
  }
  // The conditions taken are 1, 2, 3, 5 and 6; 4 is refused although it lies between them.
  for (DWORD condition : {0, 4, 7}) {
    EXPECT_CARD(Create("app", "c", 0, condition), SCARD_E_INVALID_PARAMETER);
  }
  EXPECT_CARD(Create("app", "c", 65536), SCARD_E_INVALID_PARAMETER);
  // The file was created with 4 bytes; writing 2000 makes it grow.
  ASSERT_CARD(host.WriteFile("app", "a", content), 0);
  EXPECT_CARD(host.WriteFile("app", "a", Bytes(65537)), SCARD_E_WRITE_TOO_MANY);

  Reinsert();
  // The file was created as "A" and is listed in lower case. The literals need the s suffix, or
  // they would end at their first null.
  EXPECT_EQ(List("app"), "a\0bb\0\0"s);
  EXPECT_EQ(List(nullptr), "cardid\0cardcf\0cardapps\0\0"s);
  EXPECT_EQ(host.ReadFile("app", "a").bytes, content);
  CARD_FILE_INFO info{};
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardGetFileInfo, "app", "a", &info), 0);
  // Version 1, 0x07D0 = 2000 bytes, access condition 1.
  EXPECT_EQ(ToBytes(BytesOf(info)), Hex("01000000 D0070000 01000000"));
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardDeleteDirectory, "app"), ERROR_DIR_NOT_EMPTY);
  EXPECT_CARD(Delete("app", "a"), 0);
  EXPECT_CARD(Delete("app", "a"), SCARD_E_FILE_NOT_FOUND);
  EXPECT_CARD(Delete("app", "bb"), 0);
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardDeleteDirectory, "app"), 0);
}

TEST_F(Files, AccessConditionsAdmitTheirRoles) {
  // Nobody, the user, the admin.
  const struct {
    const char* file;
    DWORD condition;
    // Each letter admits a role. Nobody may read "two", not even those who may write it.
    std::string_view readers, writers;
  } cases[] = {{"one", 1, "NUA", "UA"},
               {"two", 2, "", "UA"},
               {"three", 3, "NUA", "A"},
               {"five", 5, "UA", "UA"},
               {"six", 6, "A", "A"}};
  const Bytes content = {1, 2, 3};
  // A directory of condition 2 takes new files from the admin alone, which the last check of each
  // round tries.
  ASSERT_CARD(host.Call(&CARD_DATA::pfnCardCreateDirectory, "admins", 2), 0);
  for (const auto& c : cases) ASSERT_CARD(Create(nullptr, c.file, 3, c.condition), 0);
  for (char role : {'N', 'U', 'A'}) {
    // Roles add up, so the previous one has to go before the next logs in.
    LogOut();
    if (role != 'N') {
      ASSERT_CARD(role == 'U' ? host.LogIn(kUserPin) : LogInAdmin(), 0);
    }
    const auto answer = [&](std::string_view admitted) {
      return admitted.find(role) == admitted.npos ? kDenied : 0;
    };
    for (const auto& [file, condition, readers, writers] : cases) {
      SCOPED_TRACE(file + " by "s + role);
      EXPECT_EQ(host.WriteFile(nullptr, file, content), answer(writers));
      EXPECT_EQ(host.ReadFile(nullptr, file).result, answer(readers));
      // Deleting needs the right to write. A permitted deletion waits for the admin, who comes
      // last, because the earlier roles still need the files.
      if (answer(writers) != 0 || role == 'A') {
        EXPECT_EQ(Delete(nullptr, file), answer(writers));
      }
    }
    EXPECT_EQ(Create("admins", "file"), answer("A"));
  }
}

TEST_F(Files, PrivateAndSecretKeyObjectsAreNotHandedOut) {
  ASSERT_CARD(Generate(0, AT_ECDSA_P256), 0);
  // Made with CKA_PRIVATE false, yet its value must not come out through the file system, even to
  // the logged-in user.
  TokenSession(token.slot())
      .Create(Attributes(CKO_SECRET_KEY)
                  .ULong(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                  .True({CKA_TOKEN})
                  .Bool(CKA_PRIVATE, false)
                  .Text(CKA_VALUE, "secret"));
  EXPECT_CARD(host.ReadFile("pkcs11", "pubk0001").result, 0);
  EXPECT_CARD(host.ReadFile("pkcs11", "PRVK0001").result, kDenied);
  EXPECT_CARD(host.ReadFile("pkcs11", "seck0001").result, kDenied);
}

TEST_F(Files, TheCacheFileNeverLooksTheSameTwice) {
  ASSERT_CARD(host.WriteFile(nullptr, "cardcf", Hex("07 00 FF00 0200")), 0);
  // Version, PIN counter, then the container and file counters as little-endian words. Reading
  // raises both words: 0x00FF becomes 0x0101 - 1 = 0x0100, stored as 00 01, and 2 becomes 3. The
  // PIN counter goes from 0 to 1 here and then stays.
  EXPECT_EQ(host.ReadFile(nullptr, "cardcf").bytes, Hex("07 01 0001 0300"));
  EXPECT_EQ(host.ReadFile(nullptr, "cardcf").bytes, Hex("07 01 0101 0400"));
  // A short write keeps the counters that it does not cover; a long one is served in part.
  ASSERT_CARD(host.WriteFile(nullptr, "cardcf", Hex("09 00 FE")), 0);
  // The three bytes written replace the low byte of the container counter and leave its high byte:
  // 0x0101 becomes 0x01FE and reads as 0x01FF. The file counter was not covered and moves from 4
  // to 5.
  EXPECT_EQ(host.ReadFile(nullptr, "cardcf").bytes, Hex("09 01 FF01 0500"));
  ASSERT_CARD(host.WriteFile(nullptr, "cardcf", Hex("0A 00 1000 2000 3000 4000")), 0);
  EXPECT_EQ(host.ReadFile(nullptr, "cardcf").bytes, Hex("0A 01 1100 2100"));
  EXPECT_EQ(AsText(host.ReadFile(nullptr, "cardapps").bytes), "mscp\0\0\0\0"s);
  EXPECT_CARD(Create(nullptr, "cardcf"), ERROR_ALREADY_EXISTS);
}

// In the order in which Windows enrols a certificate.
TEST_F(Files, TheHostNamesAContainerAndGivesItACertificate) {
  ASSERT_CARD(Generate(1, AT_KEYEXCHANGE), 0);
  Bytes map = host.ReadFile("mscp", "cmapfile").bytes;
  // A record has 86 bytes: 80 of name, a flag byte, a reserved byte and two key sizes. Container 1
  // needs a second record although container 0 is empty.
  ASSERT_EQ(map.size(), 2u * 86);
  // Flag 1 for a valid container, no signature key, and an exchange key of 0x0400 = 1024 bits.
  EXPECT_EQ(Bytes(map.end() - 6, map.end()), Hex("01 00 0000 0004"));
  // Offset 86 is where the record of container 1 begins, with its name.
  std::ranges::copy(BytesOf(L"enrolled"), &map[86]);
  // A host may write the map with padding; what is read back ends with the last container.
  map.resize(3072);
  ASSERT_CARD(host.WriteFile("mscp", "cmapfile", map), 0);
  EXPECT_EQ(host.ReadFile("mscp", "cmapfile").bytes.size(), 2u * 86);

  const auto key = OpenSslKey::FromRsaPublicBlob(host.PublicKeyBlob(1, AT_KEYEXCHANGE).bytes);
  const Bytes first = key.Certificate("Ada"), renewed = key.Certificate("Ada Lovelace");
  ASSERT_CARD(Create("mscp", "kxc01", first.size()), 0);
  ASSERT_CARD(host.WriteFile("mscp", "kxc01", first), 0);
  // A renewal overwrites the file with a longer certificate, without deleting or creating it anew.
  ASSERT_CARD(host.WriteFile("mscp", "kxc01", renewed), 0);

  Reinsert();
  EXPECT_EQ(host.FindContainer(L"enrolled"), 1);
  EXPECT_EQ(List("mscp"), "kxc01\0cmapfile\0\0"s);
  EXPECT_EQ(host.ReadFile("mscp", "kxc01").bytes, renewed);
  // A name that does not end in a container number is simply a file that does not exist.
  EXPECT_CARD(host.ReadFile("mscp", "kxc1g").result, SCARD_E_FILE_NOT_FOUND);
  {
    const TokenSession session(token.slot());
    const CK_OBJECT_HANDLE certificate = session.FindOne(Attributes(CKO_CERTIFICATE));
    // The name written into the map reaches the certificate object as well.
    EXPECT_EQ(AsText(session.Get(certificate, CKA_CONTAINER_NAME)), "enrolled");
    // The ID is the SHA-1 of the modulus, the same value by which a PKCS #11 application finds the
    // private key.
    EXPECT_EQ(session.Get(certificate, CKA_ID), DigestOf(EVP_sha1(), key.Number("n")));
  }
  ASSERT_CARD(host.LogIn(kUserPin), 0);
  EXPECT_CARD(Delete("mscp", "kxc01"), 0);
  EXPECT_EQ(Certificates(), 0u);
}

// The host deletes a certificate file itself; deleting the keys leaves the certificate on the
// token.
TEST_F(Files, ADeletedContainerIsNoContainerAndItsCertificateStays) {
  ASSERT_CARD(Generate(0, AT_KEYEXCHANGE), 0);
  ASSERT_CARD(Generate(0, AT_SIGNATURE), 0);
  ASSERT_CARD(Generate(1, AT_SIGNATURE), 0);
  const auto key = OpenSslKey::FromRsaPublicBlob(host.PublicKeyBlob(0, AT_KEYEXCHANGE).bytes);
  const Bytes certificate = key.Certificate("Ada");
  ASSERT_CARD(Create("mscp", "kxc00", certificate.size()), 0);
  ASSERT_CARD(host.WriteFile("mscp", "kxc00", certificate), 0);

  ASSERT_CARD(host.Call(&CARD_DATA::pfnCardDeleteContainer, 0, 0), 0);
  // The first round sees the state right after the deletion, the second what a newly acquired card
  // shows. The last Reinsert also leaves the user logged in for the import.
  for (bool reinserted : {false, true}) {
    SCOPED_TRACE(reinserted ? "reinserted" : "at once");
    const Bytes map = host.ReadFile("mscp", "cmapfile").bytes;
    ASSERT_EQ(map.size(), 2u * 86);
    // Container 1 keeps its index, so the record of container 0 stays in the map, filled with
    // zeros.
    EXPECT_EQ(Bytes(map.begin(), map.begin() + 86), Bytes(86));
    EXPECT_EQ(Bytes(map.end() - 6, map.end()), Hex("01 00 0004 0000"));
    EXPECT_CARD(host.PublicKeyBlob(0, AT_KEYEXCHANGE).result, SCARD_E_NO_KEY_CONTAINER);
    // The file name is gone with the container while the certificate object remains.
    EXPECT_EQ(List("mscp"), "cmapfile\0\0"s);
    EXPECT_EQ(Certificates(), 1u);
    Reinsert();
  }
  // Its certificate joins the key that comes back.
  ASSERT_CARD(Import(0, AT_KEYEXCHANGE, key.RsaPublicBlob(CALG_RSA_KEYX)), 0);
  // Nothing wrote the file again: importing the same key is enough to bring it back.
  EXPECT_EQ(host.ReadFile("mscp", "kxc00").bytes, certificate);
}

TEST_F(Files, ACertificateReplacedByOtherDataNoLongerAnswers) {
  const Bytes other = {1, 0, 2, 0};
  ASSERT_CARD(Create("mscp", "ksc00"), 0);
  // Container 0 has no key at this point, and the certificate is taken all the same.
  ASSERT_CARD(host.WriteFile("mscp", "ksc00", OpenSslKey::NewP256().Certificate("Bob")), 0);
  ASSERT_CARD(host.WriteFile("mscp", "ksc00", other), 0);
  EXPECT_EQ(host.ReadFile("mscp", "ksc00").bytes, other);
  token.card().SetFreeMemory(2048);
  // The size announced at creation is held against the space left, and not all of that is on
  // offer: 1000 bytes are refused with 2048 free.
  EXPECT_CARD(Create("mscp", "ksc01", 1000), SCARD_E_WRITE_TOO_MANY);
  EXPECT_EQ(Certificates(), 0u);
}

}  // namespace
}  // namespace zorv::test
