#include <set>

#include "tests/csp/csp_test.h"

namespace zorv::test {
namespace {

const Bytes kMessage = Hex("7369676E207468652073616D65206279746573");

// Soft's own exchange key, which it may export.
class KeyBlobs : public CspTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(soft) << std::hex << GetLastError();
    ASSERT_TRUE(CryptGenKey(soft.Get(), AT_KEYEXCHANGE, CRYPT_EXPORTABLE, softKey.Receive()));
    privateBlob = ExportBlob(soft.Get(), softKey.Get(), PRIVATEKEYBLOB);
    ASSERT_FALSE(privateBlob.empty());
    ASSERT_TRUE(provider);
  }

  Bytes SoftSignature() const {
    return SignDigest(soft.Get(), CALG_SHA1, kMessage, AT_KEYEXCHANGE);
  }
  Bytes OurSignature() const {
    return SignDigest(provider.Get(), CALG_SHA1, kMessage, AT_KEYEXCHANGE);
  }

  // A symmetric key that both providers hold.
  Key SharedKey(ALG_ID algorithm, Key& softCopy) const {
    EXPECT_TRUE(CryptGenKey(soft.Get(), algorithm, CRYPT_EXPORTABLE, softCopy.Receive()));
    return ImportBlob(provider.Get(), ExportBlob(soft.Get(), softCopy.Get(), PLAINTEXTKEYBLOB));
  }

  // Soft ignores a wrapping key on export, so the body after the header is enciphered here.
  static Bytes Wrapped(HCRYPTKEY softWrapper, ByteView blob) {
    Bytes wrapped(blob.begin(), blob.end());
    DWORD size = wrapped.size() - sizeof(BLOBHEADER);
    wrapped.resize(wrapped.size() + 8);
    EXPECT_TRUE(CryptEncrypt(softWrapper, 0, TRUE, 0, wrapped.data() + sizeof(BLOBHEADER), &size,
                             wrapped.size() - sizeof(BLOBHEADER)));
    wrapped.resize(sizeof(BLOBHEADER) + size);
    return wrapped;
  }

  const Provider soft = AcquireSoft();
  Key softKey;
  Bytes privateBlob;
  const Provider provider = NewContainer("imported");
};

TEST_F(KeyBlobs, APrivateBlobSignsTheSameBytesAsInSoft) {
  const Key key = ImportBlob(provider.Get(), privateBlob);
  ASSERT_TRUE(key) << std::hex << GetLastError();
  EXPECT_EQ(OurSignature(), SoftSignature());
  // What came in is a token key, which the public blob gives back and nothing gives out whole.
  const Bytes publicBlob = ExportBlob(provider.Get(), key.Get(), PUBLICKEYBLOB);
  EXPECT_EQ(publicBlob, ExportBlob(soft.Get(), softKey.Get(), PUBLICKEYBLOB));
  DWORD size = 0;
  EXPECT_FALSE(CryptExportKey(key.Get(), 0, PRIVATEKEYBLOB, 0, nullptr, &size));
  EXPECT_LAST_ERROR(NTE_PERM);
}

TEST_F(KeyBlobs, AWrappedPrivateBlobSignsTheSameBytesAsInSoft) {
  Key softWrapper;
  const Key wrapper = SharedKey(CALG_3DES, softWrapper);
  ASSERT_TRUE(wrapper) << std::hex << GetLastError();
  EXPECT_TRUE(ImportBlob(provider.Get(), Wrapped(softWrapper.Get(), privateBlob), wrapper.Get()))
      << std::hex << GetLastError();
  EXPECT_EQ(OurSignature(), SoftSignature());
}

TEST_F(KeyBlobs, AfterAFailedImportTheOldKeyStillSigns) {
  ASSERT_TRUE(ImportBlob(provider.Get(), privateBlob));
  const Bytes before = OurSignature();
  ASSERT_EQ(before, SoftSignature());
  const OpenSslKey other = OpenSslKey::NewRsa();
  Bytes otherBlob = other.RsaPrivateBlob(CALG_RSA_KEYX);

  const struct {
    const char* what;
    Bytes blob;
    HRESULT error;
  } refused[] = {
      {"truncated", Bytes(otherBlob.begin(), otherBlob.end() - 10), NTE_BAD_DATA},
      {"header only", Bytes(otherBlob.begin(), otherBlob.begin() + 8), NTE_BAD_DATA},
      {"wrong magic",
       [&] {
         Bytes b = otherBlob;
         b[8] = 'X';
         return b;
       }(),
       NTE_BAD_DATA},
      {"version 3",
       [&] {
         Bytes b = otherBlob;
         b[1] = 3;
         return b;
       }(),
       NTE_BAD_VER},
  };
  for (const auto& [what, blob, error] : refused) {
    token.card().ClearLog();
    EXPECT_FALSE(ImportBlob(provider.Get(), blob)) << what;
    EXPECT_LAST_ERROR(error) << what;
    EXPECT_TRUE(token.card().Log().empty()) << what << ": the card was asked";
  }
  // The card fails each command that creates a key file, loads a key or writes a file in turn.
  int failures = 0;
  for (uint8_t instruction : {0xE0, 0xE7, 0xD6}) {
    for (int skip = 0; skip < 3; ++skip) {
      SCOPED_TRACE(testing::Message() << std::hex << int{instruction} << " after " << skip);
      token.card().Inject({Effect::Status, Hex("6581"), {instruction}, skip});
      const Key failed = ImportBlob(provider.Get(), otherBlob);
      if (token.card().ClearFaults() == 1) continue;  // The import got by without it.
      ++failures;
      EXPECT_FALSE(failed);
      EXPECT_EQ(OurSignature(), before);
    }
  }
  EXPECT_GE(failures, 5);
  ASSERT_TRUE(ImportBlob(provider.Get(), otherBlob));
  EXPECT_TRUE(other.Verifies(EVP_sha1(), DigestOf(EVP_sha1(), kMessage), Reversed(OurSignature())));
}

// The card refuses each command of a replacement that writes, in turn. An import that says it
// worked has left no old key behind for any interface; one that says not has left the old key as
// it was.
TEST_F(KeyBlobs, AReplacementSaysItWorkedOnlyWhenTheOldKeyIsGone) {
  ASSERT_TRUE(ImportBlob(provider.Get(), privateBlob));
  const Bytes before = OurSignature();
  const OpenSslKey other = OpenSslKey::NewRsa();
  const Bytes otherBlob = other.RsaPrivateBlob(CALG_RSA_KEYX);
  const TokenSession session(token.slot());
  token.card().ClearLog();
  ASSERT_TRUE(ImportBlob(provider.Get(), otherBlob));
  // Creating, deleting, loading and updating.
  std::vector<Fault> writes;
  for (const LoggedCommand& command : token.card().Log()) {
    if (!std::set<uint8_t>{0xE0, 0xE4, 0xE7, 0xD6}.contains(command.ins)) continue;
    const auto earlier = std::ranges::count(writes, Bytes{command.ins}, &Fault::match);
    writes.push_back({Effect::Status, Hex("6581"), {command.ins}, static_cast<int>(earlier)});
  }
  ASSERT_TRUE(ImportBlob(provider.Get(), privateBlob));
  for (const Fault& write : writes) {
    SCOPED_TRACE(testing::Message() << std::hex << int{write.match[0]} << " after " << write.skip);
    token.card().Inject(write);
    const bool imported = static_cast<bool>(ImportBlob(provider.Get(), otherBlob));
    token.card().ClearFaults();
    EXPECT_EQ(session.Find(Attributes(CKO_PRIVATE_KEY)).size(), 1u);
    if (!imported) {
      EXPECT_EQ(OurSignature(), before);
      continue;
    }
    EXPECT_TRUE(
        other.Verifies(EVP_sha1(), DigestOf(EVP_sha1(), kMessage), Reversed(OurSignature())));
    ASSERT_TRUE(ImportBlob(provider.Get(), privateBlob));
  }
}

TEST_F(KeyBlobs, ShortOrBadlyWrappedBlobsAreRefusedBeforeTheCard) {
  Key softWrapper;
  const Key wrapper = SharedKey(CALG_3DES, softWrapper);
  ASSERT_TRUE(wrapper);
  const Key imported = ImportBlob(provider.Get(), privateBlob);
  ASSERT_TRUE(imported);
  const Bytes wrapped = Wrapped(softWrapper.Get(), privateBlob);
  const Bytes publicBlob = ExportBlob(soft.Get(), softKey.Get(), PUBLICKEYBLOB);
  Key softSession;
  ASSERT_TRUE(CryptGenKey(soft.Get(), CALG_3DES, CRYPT_EXPORTABLE, softSession.Receive()));
  const Key ours =
      ImportBlob(soft.Get(), ExportBlob(provider.Get(), imported.Get(), PUBLICKEYBLOB));
  const Bytes simpleBlob = ExportBlob(soft.Get(), softSession.Get(), SIMPLEBLOB, ours.Get());
  ASSERT_EQ(simpleBlob.size(), 12u + 128u);

  const struct {
    const char* what;
    Bytes blob;
    HCRYPTKEY wrapping;
  } refused[] = {
      {"wrapped, cut inside a block", Bytes(wrapped.begin(), wrapped.end() - 3), wrapper.Get()},
      {"wrapped after it was cut",
       Wrapped(softWrapper.Get(), ByteView(privateBlob).first(privateBlob.size() - 64)),
       wrapper.Get()},
      {"public, cut", Bytes(publicBlob.begin(), publicBlob.end() - 1), 0},
      {"simple, cut", Bytes(simpleBlob.begin(), simpleBlob.end() - 1), 0},
      {"simple, no algorithm", Bytes(simpleBlob.begin(), simpleBlob.begin() + 10), 0},
  };
  for (const auto& [what, blob, wrapping] : refused) {
    token.card().ClearLog();
    EXPECT_FALSE(ImportBlob(provider.Get(), blob, wrapping)) << what;
    EXPECT_LAST_ERROR(NTE_BAD_DATA) << what;
    EXPECT_TRUE(token.card().Log().empty()) << what << ": the card was asked";
  }
  EXPECT_EQ(OurSignature(), SoftSignature());
}

TEST_F(KeyBlobs, AContainerMadeForAFailedImportGoesAgain) {
  HCRYPTPROV deleted = 0;
  ASSERT_TRUE(
      CryptAcquireContextA(&deleted, "imported", kProviderName, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  token.card().Inject({Effect::Status, Hex("6581"), {0xE7}});
  EXPECT_FALSE(ImportBlob(provider.Get(), privateBlob));
  EXPECT_FALSE(Acquire("imported", CRYPT_SILENT));
  EXPECT_LAST_ERROR(NTE_BAD_KEYSET);
  // Without the fault the import makes the container anew.
  ASSERT_TRUE(ImportBlob(provider.Get(), privateBlob)) << std::hex << GetLastError();
  EXPECT_TRUE(Acquire("imported", CRYPT_SILENT));
  EXPECT_EQ(OurSignature(), SoftSignature());
}

TEST_F(KeyBlobs, ACardWithoutRoomForTheKeyIsFull) {
  constexpr uint8_t kCreateFile = 0xE0;
  token.card().Inject({Effect::Status, Hex("6A84"), {kCreateFile}});
  EXPECT_FALSE(ImportBlob(provider.Get(), privateBlob));
  EXPECT_LAST_ERROR(NTE_TOKEN_KEYSET_STORAGE_FULL);
  EXPECT_EQ(token.card().ClearFaults(), 0);
}

TEST_F(KeyBlobs, PlainKeysAreCheckedForTheirAlgorithmAndSize) {
  const auto blob = [](ALG_ID algorithm, DWORD size, size_t bytes) {
    Bytes blob(12 + bytes);
    const BLOBHEADER header{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, algorithm};
    memcpy(blob.data(), &header, sizeof header);
    memcpy(blob.data() + 8, &size, sizeof size);
    return blob;
  };
  EXPECT_FALSE(ImportBlob(provider.Get(), blob(CALG_DES, 16, 16)));
  EXPECT_LAST_ERROR(NTE_BAD_DATA);
  EXPECT_FALSE(ImportBlob(provider.Get(), blob(0x6609, 8, 8)));
  EXPECT_LAST_ERROR(NTE_BAD_ALGID);
  EXPECT_FALSE(ImportBlob(provider.Get(), blob(CALG_AES_256, 32, 31)));
  EXPECT_LAST_ERROR(NTE_BAD_DATA);
  EXPECT_TRUE(ImportBlob(provider.Get(), blob(CALG_AES_256, 32, 32)));

  Key unexportable;
  ASSERT_TRUE(CryptGenKey(provider.Get(), CALG_AES_128, 0, unexportable.Receive()));
  DWORD size = 0;
  EXPECT_FALSE(CryptExportKey(unexportable.Get(), 0, PLAINTEXTKEYBLOB, 0, nullptr, &size));
  EXPECT_LAST_ERROR(NTE_BAD_KEY_STATE);
}

}  // namespace
}  // namespace zorv::test
