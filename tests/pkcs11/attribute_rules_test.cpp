/*
 * Checks which attributes a PKCS#11 object lets its callers set, and what is left on the card when
 * a change or a key generation fails. The fixture opens a user session for each test, and Change
 * and Create pass raw templates to the library so that tests can compare its return codes. Set-up
 * that has to succeed goes through the session's own helpers instead. Several tests look past the
 * library's answer: they reinsert the token, start a second process or inject card faults to see
 * what was really stored.
 */
#include "tests/pkcs11/pkcs11_test.h"
#include "tests/support/child_process.h"

namespace zorv::test {
namespace {

// Instruction bytes that the injected faults match on, so that only writes to a file, or creations
// of one, are refused.
constexpr uint8_t kUpdateBinary = 0xD6, kCreateFile = 0xE0;

class AttributeRules : public Pkcs11Test {
 protected:
  // The base fixture goes first, since the session is opened on the token it prepares.
  void SetUp() override {
    Pkcs11Test::SetUp();
    session = UserSession();
  }

  // Hands back the library's code as it is, because a refusal is often the expected result.
  CK_RV Change(CK_OBJECT_HANDLE object, const Attributes& changes) const {
    return p11().C_SetAttributeValue(*session, object, changes.Data(), changes.Count());
  }

  CK_RV Create(const Attributes& attributes, CK_OBJECT_HANDLE& object) const {
    return p11().C_CreateObject(*session, attributes.Data(), attributes.Count(), &object);
  }

  // Held by pointer so that a test can replace it after the token has been taken out and put back.
  std::unique_ptr<TokenSession> session;
};

// Changing any of these would reveal a hidden value, or tie the object to another key's file.
TEST_F(AttributeRules, WhatMakesAKeyWhatItIsCannotChange) {
  const KeyPair rsa = GenerateRsa(*session);
  const CK_OBJECT_HANDLE aes = session->Create(Attributes(CKO_SECRET_KEY)
                                                   .ULong(CKA_KEY_TYPE, CKK_AES)
                                                   .True({CKA_TOKEN, CKA_SENSITIVE, CKA_ENCRYPT})
                                                   .Bool(CKA_EXTRACTABLE, false)
                                                   .Value(CKA_VALUE, Bytes(16, 1)));
  // The file of a key that exists, so the refusal cannot be put down to an identifier that leads
  // nowhere.
  const Bytes otherFid = session->Get(rsa.privateKey, CKA_KEY_FID);
  const struct {
    CK_OBJECT_HANDLE object;
    Attributes change;
  } refused[] = {
      {aes, Attributes().ULong(CKA_CLASS, CKO_DATA)},
      {aes, Attributes().ULong(CKA_KEY_TYPE, CKK_DES)},
      {aes, Attributes().Value(CKA_VALUE, Bytes(16, 2))},
      {aes, Attributes().ULong(CKA_VALUE_LEN, 32)},
      {aes, Attributes().Value(CKA_KEY_FID, otherFid)},
      {aes, Attributes().Bool(CKA_LOCAL, true)},
      {aes, Attributes().ULong(CKA_KEY_GEN_MECHANISM, CKM_AES_KEY_GEN)},
      {aes, Attributes().Bool(CKA_ALWAYS_SENSITIVE, false)},
      {aes, Attributes().Bool(CKA_NEVER_EXTRACTABLE, false)},
      {aes, Attributes().Bool(CKA_EXTRACTABLE, true)},
      {aes, Attributes().Bool(CKA_TOKEN, false)},
      {aes, Attributes().Bool(CKA_PRIVATE, false)},
      {rsa.privateKey, Attributes().Value(CKA_MODULUS, Bytes(128, 0xFF))},
      {rsa.privateKey, Attributes().Value(CKA_PRIVATE_EXPONENT, Bytes(128, 1))},
      {rsa.publicKey, Attributes().Value(CKA_PUBLIC_EXPONENT, Bytes{3})},
      {rsa.publicKey, Attributes().ULong(CKA_MODULUS_BITS, 2048)},
  };
  // Read before it is compared below, because a refusal code alone would not show that the value
  // stayed the same.
  const Bytes fid = session->Get(aes, CKA_KEY_FID);
  for (const auto& [object, change] : refused) {
    // Each row changes one attribute, so the type of its first entry is enough to name the row in
    // a failure.
    SCOPED_TRACE(testing::Message() << "attribute 0x" << std::hex << change.Data()->type);
    EXPECT_EQ(Change(object, change), CKR_ATTRIBUTE_READ_ONLY);
  }
  EXPECT_EQ(session->Get(aes, CKA_KEY_FID), fid);
  // Get returns raw bytes, so the expected class is written as the bytes of a CK_ULONG, in the
  // width the library uses.
  EXPECT_EQ(session->Get(aes, CKA_CLASS), ToBytes(BytesOf(CK_ULONG{CKO_SECRET_KEY})));
  Bytes signature;
  // A private key that still signs shows that the refused modulus and exponent did it no harm.
  EXPECT_EQ(Sign(*session, CKM_RSA_PKCS, rsa.privateKey, Bytes(20, 5), signature), CKR_OK);
  // The label may still change, so the refusals above belong to the attributes and not to a
  // read-only object or session.
  EXPECT_EQ(Change(aes, Attributes().Text(CKA_LABEL, "renamed")), CKR_OK);
}

TEST_F(AttributeRules, AGeneratedKeyNamesItsMechanismAndTheCardKeepsIt) {
  const auto mechanism = [](CK_ULONG type) { return ToBytes(BytesOf(type)); };
  GenerateRsa(*session, 1024, Attributes().Text(CKA_LABEL, "generated"));
  session->Create(Attributes(CKO_SECRET_KEY)
                      .ULong(CKA_KEY_TYPE, CKK_AES)
                      .True({CKA_TOKEN, CKA_ENCRYPT})
                      .Text(CKA_LABEL, "imported")
                      .Value(CKA_VALUE, Bytes(16, 1)));
  // Without CKA_TOKEN this is a session object, so its mechanism is read before the token is
  // removed.
  const CK_OBJECT_HANDLE sessionKey = session->GenerateKey(
      CKM_AES_KEY_GEN, Attributes().True({CKA_ENCRYPT}).ULong(CKA_VALUE_LEN, 16));
  EXPECT_EQ(session->Get(sessionKey, CKA_KEY_GEN_MECHANISM), mechanism(CKM_AES_KEY_GEN));

  // Reinserting the token and opening a new session makes the reads below rest on what the card
  // stored, not on what the old session knew.
  token.Remove();
  token.Insert();
  session = UserSession();
  // Captures the session pointer by reference, so it searches through the new session.
  const auto stored = [&](const char* label) {
    return session->Get(session->FindOne(Attributes().Text(CKA_LABEL, label)),
                        CKA_KEY_GEN_MECHANISM);
  };
  EXPECT_EQ(stored("generated"), mechanism(CKM_RSA_PKCS_KEY_PAIR_GEN));
  EXPECT_EQ(stored("imported"), mechanism(CK_UNAVAILABLE_INFORMATION));

  // Nor can an imported key claim a generator.
  CK_OBJECT_HANDLE claimed;
  // Session keys are held to the same rule as token keys.
  for (const bool onToken : {true, false}) {
    EXPECT_EQ(Create(Attributes(CKO_SECRET_KEY)
                         .ULong(CKA_KEY_TYPE, CKK_AES)
                         .Bool(CKA_TOKEN, onToken)
                         .Value(CKA_VALUE, Bytes(16, 2))
                         .ULong(CKA_KEY_GEN_MECHANISM, CKM_AES_KEY_GEN),
                     claimed),
              CKR_ATTRIBUTE_READ_ONLY)
        << onToken;
  }
}

// Creation is the other way to tie an object to a file that belongs to another key. The signature
// at the end shows that the RSA key still works after the refusal.
TEST_F(AttributeRules, NoTemplateNamesAKeyFile) {
  const KeyPair rsa = GenerateRsa(*session);
  CK_OBJECT_HANDLE object;
  EXPECT_EQ(Create(Attributes(CKO_SECRET_KEY)
                       .ULong(CKA_KEY_TYPE, CKK_AES)
                       .True({CKA_TOKEN})
                       .Value(CKA_VALUE, Bytes(16, 1))
                       .Value(CKA_KEY_FID, session->Get(rsa.privateKey, CKA_KEY_FID)),
                   object),
            CKR_ATTRIBUTE_READ_ONLY);
  Bytes signature;
  EXPECT_EQ(Sign(*session, CKM_RSA_PKCS, rsa.privateKey, Bytes(20, 5), signature), CKR_OK);
}

TEST_F(AttributeRules, ABooleanIsItsFirstByteAndNeverEmpty) {
  CK_OBJECT_HANDLE object;
  // Four bytes, as a caller passes when it keeps the flag in a wider little-endian integer. The
  // first byte is 1, so this is a token object, and it reads back as the single byte CK_TRUE.
  ASSERT_EQ(Create(Attributes(CKO_DATA).Value(CKA_TOKEN, Bytes{1, 0, 0, 0}), object), CKR_OK);
  EXPECT_EQ(session->Get(object, CKA_TOKEN), Bytes{CK_TRUE});
  EXPECT_EQ(session->Find(Attributes(CKO_DATA)), std::vector<CK_OBJECT_HANDLE>{object});
  // An empty value has no first byte to go by, so it is refused, at creation and in a later change
  // alike, rather than taken as false.
  EXPECT_EQ(Create(Attributes(CKO_DATA).Value(CKA_PRIVATE, {}), object),
            CKR_ATTRIBUTE_VALUE_INVALID);
  EXPECT_EQ(Change(object, Attributes().Value(CKA_MODIFIABLE, {})), CKR_ATTRIBUTE_VALUE_INVALID);
}

TEST_F(AttributeRules, AWrapTemplateIsKeptAndReadBackAsATemplate) {
  const CK_BBOOL yes = CK_TRUE;
  const CK_KEY_TYPE aes = CKK_AES;
  // The value of a template attribute is itself an array of CK_ATTRIBUTE, whose entries point to
  // their own values. pValue is not const, hence the casts.
  CK_ATTRIBUTE inner[] = {{CKA_KEY_TYPE, const_cast<CK_KEY_TYPE*>(&aes), sizeof aes},
                          {CKA_EXTRACTABLE, const_cast<CK_BBOOL*>(&yes), sizeof yes}};
  const CK_OBJECT_HANDLE key = session->Create(
      Attributes(CKO_SECRET_KEY)
          .ULong(CKA_KEY_TYPE, CKK_AES)
          .True({CKA_WRAP})
          .Value(CKA_VALUE, Bytes(16, 4))
          .Value(CKA_WRAP_TEMPLATE, AsBytes(static_cast<void*>(inner), sizeof inner)));

  // With a null pValue the call reports only the size, here two entries, or 2 *
  // sizeof(CK_ATTRIBUTE).
  CK_ATTRIBUTE asked{CKA_WRAP_TEMPLATE, nullptr, 0};
  ASSERT_EQ(p11().C_GetAttributeValue(*session, key, &asked, 1), CKR_OK);
  EXPECT_EQ(asked.ulValueLen, sizeof inner);
  CK_KEY_TYPE keyType = 0;
  CK_BBOOL extractable = CK_FALSE;
  // The caller supplies the array and also a buffer behind each entry. The types start at 0, so
  // the checks below show that the library fills in types as well as values.
  CK_ATTRIBUTE answer[] = {{0, &keyType, sizeof keyType}, {0, &extractable, sizeof extractable}};
  asked = {CKA_WRAP_TEMPLATE, answer, sizeof answer};
  ASSERT_EQ(p11().C_GetAttributeValue(*session, key, &asked, 1), CKR_OK);
  EXPECT_EQ(answer[0].type, CKA_KEY_TYPE);
  EXPECT_EQ(keyType, CKK_AES);
  EXPECT_EQ(answer[1].type, CKA_EXTRACTABLE);
  EXPECT_EQ(extractable, CK_TRUE);

  // A template inside a template is refused, so what is kept is one level deep.
  CK_ATTRIBUTE nested[] = {{CKA_WRAP_TEMPLATE, inner, sizeof inner}};
  CK_OBJECT_HANDLE refused;
  EXPECT_EQ(
      Create(Attributes(CKO_SECRET_KEY)
                 .ULong(CKA_KEY_TYPE, CKK_AES)
                 .Value(CKA_VALUE, Bytes(16, 4))
                 .Value(CKA_WRAP_TEMPLATE, AsBytes(static_cast<void*>(nested), sizeof nested)),
             refused),
      CKR_ATTRIBUTE_VALUE_INVALID);
}

// Runs in a process of its own that shares no memory with the test, so the label it reads has to
// come from the card. The test learns the outcome from the exit code.
CHILD_ROLE(LabelReader) {
  const TokenSession session(WaitForToken(arguments.at(0)));
  EXPECT_EQ(AsText(session.Get(session.FindOne(Attributes(CKO_DATA)), CKA_LABEL)), "before");
}

TEST_F(AttributeRules, AChangeThatTheCardRefusesIsUndone) {
  const CK_OBJECT_HANDLE object =
      session->Create(Attributes(CKO_DATA).True({CKA_TOKEN}).Text(CKA_LABEL, "before"));
  const Bytes application = session->Get(object, CKA_APPLICATION);
  // Matching writes fail until ClearFaults, so an undo that had to write the old values back would
  // fail as well.
  token.card().Inject({.effect = Effect::Status,
                       .bytes = {0x65, 0x81},
                       .match = {kUpdateBinary},
                       .times = Fault::kForever});
  // Both attributes travel in one call, and both must go back to their old values, whichever of
  // them met the refusal.
  EXPECT_NE(Change(object, Attributes().Text(CKA_LABEL, "after").Text(CKA_APPLICATION, "x")),
            CKR_OK);
  token.card().ClearFaults();
  EXPECT_EQ(AsText(session->Get(object, CKA_LABEL)), "before");
  EXPECT_EQ(session->Get(object, CKA_APPLICATION), application);
  EXPECT_EQ(ChildProcess::StartRole("LabelReader", {token.reader().Name()}).Wait(), 0u);
}

TEST_F(AttributeRules, AKeyPairThatCannotBeStoredWholeLeavesNoHalfBehind) {
  const Attributes ofPublic =
      Attributes().True({CKA_TOKEN, CKA_VERIFY}).ULong(CKA_MODULUS_BITS, 1024);
  const Attributes ofPrivate = Attributes().True({CKA_TOKEN, CKA_SIGN});
  CK_MECHANISM generate{CKM_RSA_PKCS_KEY_PAIR_GEN};
  // Each file that the pair needs is refused in turn, until none is left to refuse.
  for (int skip = 0;; ++skip) {
    // With skip at 0 the first CREATE FILE is refused, at 1 the second, and so on. If a pair
    // needed three files, skips 0 to 2 would each make the generation fail and skip 3 would refuse
    // nothing.
    token.card().Inject(
        {.effect = Effect::Status, .bytes = {0x6A, 0x84}, .match = {kCreateFile}, .skip = skip});
    CK_OBJECT_HANDLE publicKey, privateKey;
    const CK_RV result =
        p11().C_GenerateKeyPair(*session, &generate, ofPublic.Data(), ofPublic.Count(),
                                ofPrivate.Data(), ofPrivate.Count(), &publicKey, &privateKey);
    // A count other than zero means the fault is still waiting: fewer than skip + 1 files were
    // created. Nothing was refused, so the generation must have succeeded and the loop can end.
    if (token.card().ClearFaults() != 0) {
      ASSERT_EQ(result, CKR_OK);
      break;
    }
    EXPECT_NE(result, CKR_OK) << skip;
    // The search has no filter, so a stray public or private half would show up, and the next pass
    // starts from an empty token.
    EXPECT_THAT(session->Find(), testing::IsEmpty()) << skip;
  }
  EXPECT_THAT(session->Find(), testing::SizeIs(2));
}

}  // namespace
}  // namespace zorv::test
