#include "tests/core/slot_fixture.h"
#include "tests/support/environment.h"
#include "tokmod/core/objects/certificate.h"
#include "tokmod/core/store/object_file.h"

namespace zorv::test {
namespace {

ObjectBuilder Key(CK_OBJECT_CLASS keyClass, CK_KEY_TYPE type) {
  return ObjectBuilder(keyClass).ULong(CKA_KEY_TYPE, type);
}

TEST(ObjectModel, FillsInDefaultsButKeepsWhatIsGiven) {
  const struct {
    ObjectBuilder given;
    std::vector<CK_ATTRIBUTE_TYPE> isTrue, isFalse;
  } cases[] = {
      {Key(CKO_SECRET_KEY, CKK_AES), {CKA_DECRYPT, CKA_EXTRACTABLE}, {CKA_SENSITIVE, CKA_TOKEN}},
      {Key(CKO_PRIVATE_KEY, CKK_RSA), {CKA_SIGN, CKA_SENSITIVE}, {CKA_EXTRACTABLE, CKA_DERIVE}},
      {Key(CKO_PRIVATE_KEY, CKK_RSA).Bool(CKA_SIGN, false), {CKA_DECRYPT}, {CKA_SIGN}},
      {Key(CKO_PRIVATE_KEY, CKK_EC), {CKA_SIGN}, {CKA_DECRYPT, CKA_UNWRAP}},
      {Key(CKO_PUBLIC_KEY, CKK_DH), {CKA_DERIVE, CKA_TRUSTED}, {CKA_VERIFY}},
      {ObjectBuilder(CKO_CERTIFICATE).ULong(CKA_CERTIFICATE_TYPE, CKC_X_509),
       {CKA_TRUSTED, CKA_MODIFIABLE},
       {CKA_PRIVATE}},
  };
  for (const auto& [given, isTrue, isFalse] : cases) {
    const ObjPtr object = given.Create();
    ASSERT_TRUE(object);
    for (CK_ATTRIBUTE_TYPE type : isTrue) EXPECT_EQ(object->Bool(type), true) << type;
    for (CK_ATTRIBUTE_TYPE type : isFalse) EXPECT_EQ(object->Bool(type), false) << type;
    EXPECT_TRUE(object->HasAttribute(CKA_LABEL));
  }
}

TEST(ObjectModel, RefusesTemplatesThatNameNoClass) {
  EXPECT_FALSE(ObjectBuilder(CKO_DATA).Value(CKA_CLASS, Bytes{0}).Create());
  EXPECT_FALSE(ObjectBuilder(CKO_PRIVATE_KEY).Create());
  EXPECT_FALSE(Key(CKO_PUBLIC_KEY, CKK_DSA).Create());
  EXPECT_FALSE(ObjectBuilder(CKO_CERTIFICATE).ULong(CKA_CERTIFICATE_TYPE, CKC_WTLS).Create());
  const CK_OBJECT_CLASS data = CKO_DATA;
  const CK_ATTRIBUTE nullValue[] = {TemplateEntry(CKA_CLASS, BytesOf(data)),
                                    {CKA_VALUE, nullptr, 5}};
  EXPECT_FALSE(ObjectFactory::CreateObject(nullValue));
}

TEST(ObjectModel, GetAttributeReportsLengthsAndClearsTheBuffer) {
  const ObjPtr object = DataObject("abc", {});
  uint32_t buffer = 0xFFFFFFFF;
  CK_ULONG length = 2;
  EXPECT_EQ(object->GetAttribute(CKA_LABEL, &buffer, &length), kBufferTooSmall);
  EXPECT_EQ(object->GetAttribute(CKA_LABEL, nullptr, &length), CKR_OK);
  EXPECT_EQ(length, 3u);
  length = 4;
  EXPECT_EQ(object->GetAttribute(CKA_TOKEN, &buffer, &length), CKR_OK);
  EXPECT_EQ(std::pair(buffer, length), std::pair(1u, 1ul));
  EXPECT_EQ(object->GetAttribute(CKA_MODULUS, &buffer, &length), kNotFound);
}

TEST(ObjectModel, ObjectFilesKeepTheirLayoutAndRefuseLooseEnds) {
  const Bytes file = Hex(
      "00000000 04000000 00000000  01000000 01000000 01  02000000 01000000 00"
      "11000000 02000000 ABCD  70010000 01000000 01  71010000 01000000 01  72010000 01000000 01");
  EXPECT_EQ(ToBytes(WriteTemplateFile(*DataObject("", Hex("ABCD")))), file);
  EXPECT_TRUE(ReadTemplateFile(file)->HasAttribute(CKA_LABEL));
  EXPECT_FALSE(ReadTemplateFile(ByteView(file).first(file.size() - 1)));
  EXPECT_FALSE(ReadTemplateFile(Concat({file, Hex("03000000 FFFFFFFF")})));
  EXPECT_FALSE(ReadTemplateFile(Bytes(64)));
}

TEST(ObjectModel, CertificatesGiveTheirNamesAndKeys) {
  const auto rsa = OpenSslKey::NewRsa(), ec = OpenSslKey::NewP256();
  const Bytes der = rsa.Certificate("Ada");
  const ObjPtr object = CertToTemplate(Concat({der, Bytes(7)}), true);
  ASSERT_TRUE(object);
  EXPECT_EQ(AsText(object->Value(CKA_LABEL)), "Ada's Test CA ID");
  EXPECT_EQ(ToBytes(object->Value(CKA_SERIAL_NUMBER)), Hex("02020100"));
  EXPECT_EQ(ToBytes(object->Value(CKA_VALUE)), der);
  EXPECT_FALSE(CertToTemplate(ByteView(der).first(der.size() - 1), true));

  Bytes key;
  EXPECT_EQ(GetCertRsaModulus(der, key), CKR_OK);
  EXPECT_EQ(key, rsa.Number("n"));
  EXPECT_EQ(GetCertRsaModulus(ec.Certificate("Bob"), key), CKR_GENERAL_ERROR);
  EXPECT_EQ(GetCertPublicKeyBytes(ec.Certificate("Bob"), key), CKR_OK);
  EXPECT_EQ(key, ec.Point());
}

}  // namespace
}  // namespace zorv::test
