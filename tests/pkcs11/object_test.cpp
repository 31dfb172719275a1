#include "tests/pkcs11/pkcs11_test.h"
#include "tests/support/child_process.h"

namespace zorv::test {
namespace {

Attributes DataObject(std::string_view label, bool onToken = true) {
  return Attributes(CKO_DATA)
      .Bool(CKA_TOKEN, onToken)
      .Text(CKA_LABEL, label)
      .Text(CKA_VALUE, "contents");
}

class Objects : public Pkcs11Test {};

TEST_F(Objects, ASearchIsReadInPagesAndAPageOfNoneWritesNothing) {
  const auto session = UserSession();
  for (int i = 0; i < 5; ++i) session->Create(DataObject("paged"));
  const Attributes wanted = Attributes().Text(CKA_LABEL, "paged");
  ASSERT_EQ(p11().C_FindObjectsInit(*session, wanted.Data(), wanted.Count()), CKR_OK);
  CK_OBJECT_HANDLE page[2] = {1234, 1234};
  CK_ULONG count = 99;
  EXPECT_EQ(p11().C_FindObjects(*session, page, 0, &count), CKR_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(page[0], 1234u);
  EXPECT_EQ(p11().C_FindObjects(*session, page, 2, nullptr), CKR_ARGUMENTS_BAD);

  std::set<CK_OBJECT_HANDLE> found;
  for (const CK_ULONG expected : {2, 2, 1, 0}) {
    ASSERT_EQ(p11().C_FindObjects(*session, page, 2, &count), CKR_OK);
    EXPECT_EQ(count, expected);
    found.insert(page, page + count);
  }
  EXPECT_EQ(found.size(), 5u);
  EXPECT_EQ(p11().C_FindObjectsFinal(*session), CKR_OK);
  EXPECT_EQ(p11().C_FindObjects(*session, page, 2, &count), CKR_OPERATION_NOT_INITIALIZED);
}

// The card's file index, not its memory, bounds the token objects; session objects are not held
// to it.
TEST_F(Objects, AFormattedTokenHoldsFortyOneTokenObjects) {
  const auto session = UserSession();
  const Attributes data = Attributes(CKO_DATA).True({CKA_TOKEN}).Text(CKA_VALUE, "one of many");
  CK_OBJECT_HANDLE object;
  CK_RV result = CKR_OK;
  int made = 0;
  while ((result = p11().C_CreateObject(*session, data.Data(), data.Count(), &object)) == CKR_OK)
    ASSERT_LT(++made, 50);
  EXPECT_EQ(result, CKR_DEVICE_MEMORY);
  EXPECT_EQ(made, 41);  // The card's journal takes one record of the index.
  EXPECT_GT(token.card().FreeMemory(), 30'000u);
  const Attributes sessionData = Attributes(CKO_DATA).Text(CKA_VALUE, "one more");
  EXPECT_EQ(p11().C_CreateObject(*session, sessionData.Data(), sessionData.Count(), &object),
            CKR_OK);
}

TEST_F(Objects, AttributesAreReadChangedAndTheObjectDestroyed) {
  const auto session = UserSession();
  const CK_OBJECT_HANDLE object = session->Create(DataObject("before"));
  char label[16], small[2];
  CK_ATTRIBUTE entries[] = {{CKA_LABEL, label, sizeof label},
                            {CKA_VALUE, small, sizeof small},
                            {CKA_MODULUS, nullptr, 0}};
  EXPECT_EQ(p11().C_GetAttributeValue(*session, object, entries, 3), CKR_ATTRIBUTE_TYPE_INVALID);
  EXPECT_EQ(std::string(label, entries[0].ulValueLen), "before");
  EXPECT_EQ(entries[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(entries[2].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(ReadAttribute(*session, object, CKA_VALUE, 2).result, CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(ReadAttribute(*session, object, CKA_VALUE, 0).length, 8u);

  const Attributes change = Attributes().Text(CKA_LABEL, "after");
  ASSERT_EQ(p11().C_SetAttributeValue(*session, object, change.Data(), change.Count()), CKR_OK);
  EXPECT_EQ(AsText(session->Get(object, CKA_LABEL)), "after");
  EXPECT_EQ(session->Find(Attributes().Text(CKA_LABEL, "after")),
            std::vector<CK_OBJECT_HANDLE>{object});

  ASSERT_EQ(p11().C_DestroyObject(*session, object), CKR_OK);
  EXPECT_EQ(ReadAttribute(*session, object, CKA_LABEL).result, CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(p11().C_DestroyObject(*session, object), CKR_OBJECT_HANDLE_INVALID);
  EXPECT_TRUE(session->Find(Attributes().Text(CKA_LABEL, "after")).empty());
}

TEST_F(Objects, PrivateObjectsNeedTheUser) {
  const auto session = UserSession();
  const CK_OBJECT_HANDLE secret = session->Create(DataObject("private").True({CKA_PRIVATE}));
  session->Create(DataObject("public"));
  EXPECT_EQ(session->Find(Attributes(CKO_DATA)).size(), 2u);
  ASSERT_EQ(p11().C_Logout(*session), CKR_OK);

  EXPECT_EQ(session->Find(Attributes(CKO_DATA)).size(), 1u);
  EXPECT_EQ(ReadAttribute(*session, secret, CKA_LABEL).result, CKR_SESSION_HANDLE_INVALID);
  const Attributes change = Attributes().Text(CKA_LABEL, "renamed");
  EXPECT_EQ(p11().C_SetAttributeValue(*session, secret, change.Data(), change.Count()),
            CKR_USER_NOT_LOGGED_IN);
  // An odd code, but the one that applications know.
  EXPECT_EQ(p11().C_DestroyObject(*session, secret), CKR_TOKEN_WRITE_PROTECTED);
  const Attributes another = DataObject("another").True({CKA_PRIVATE});
  CK_OBJECT_HANDLE handle;
  EXPECT_EQ(p11().C_CreateObject(*session, another.Data(), another.Count(), &handle),
            CKR_USER_NOT_LOGGED_IN);

  ASSERT_EQ(session->Login(), CKR_OK);
  EXPECT_EQ(AsText(session->Get(secret, CKA_LABEL)), "private");
}

TEST_F(Objects, AReadOnlySessionChangesNoTokenObject) {
  const CK_OBJECT_HANDLE object = UserSession()->Create(DataObject("kept"));
  const auto session = UserSession(0);
  const Attributes onToken = DataObject("new"), change = Attributes().Text(CKA_LABEL, "x");
  CK_OBJECT_HANDLE handle;
  EXPECT_EQ(p11().C_CreateObject(*session, onToken.Data(), onToken.Count(), &handle),
            CKR_SESSION_READ_ONLY);
  EXPECT_EQ(p11().C_SetAttributeValue(*session, object, change.Data(), change.Count()),
            CKR_SESSION_READ_ONLY);
  EXPECT_EQ(p11().C_DestroyObject(*session, object), CKR_SESSION_READ_ONLY);
  EXPECT_EQ(AsText(session->Get(object, CKA_LABEL)), "kept");

  // Its own session objects it may change.
  const CK_OBJECT_HANDLE own = session->Create(DataObject("own", false));
  EXPECT_EQ(p11().C_SetAttributeValue(*session, own, change.Data(), change.Count()), CKR_OK);
  EXPECT_EQ(session->Get(own, CKA_PRIVATE), Bytes{CK_FALSE});
}

TEST_F(Objects, SessionObjectsAreFoundByHandleOnlyAndEndWithTheirSession) {
  const auto owner = UserSession();
  const auto other = UserSession();
  const CK_OBJECT_HANDLE object = owner->Create(DataObject("temporary", false));
  EXPECT_TRUE(other->Find(Attributes().Text(CKA_LABEL, "temporary")).empty());
  EXPECT_EQ(AsText(other->Get(object, CKA_LABEL)), "temporary");
  P11().C_CloseSession(*owner);
  EXPECT_EQ(ReadAttribute(*other, object, CKA_LABEL).result, CKR_OBJECT_HANDLE_INVALID);
}

TEST_F(Objects, HiddenValuesStayHidden) {
  const auto session = UserSession();
  const CK_OBJECT_HANDLE key = session->Create(Attributes(CKO_SECRET_KEY)
                                                   .ULong(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                                                   .True({CKA_SENSITIVE})
                                                   .Text(CKA_LABEL, "hidden")
                                                   .Value(CKA_VALUE, Bytes(16, 7)));
  char label[16];
  CK_ATTRIBUTE entries[] = {{CKA_VALUE, nullptr, 0}, {CKA_LABEL, label, sizeof label}};
  EXPECT_EQ(p11().C_GetAttributeValue(*session, key, entries, 2), CKR_ATTRIBUTE_SENSITIVE);
  EXPECT_EQ(entries[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(std::string(label, entries[1].ulValueLen), "hidden");
  const Attributes reveal = Attributes().Bool(CKA_SENSITIVE, false);
  EXPECT_EQ(p11().C_SetAttributeValue(*session, key, reveal.Data(), reveal.Count()),
            CKR_ATTRIBUTE_READ_ONLY);
}

TEST_F(Objects, AnEcPointIsTakenWithItsPrefixAndReadBackTheSame) {
  const auto session = UserSession();
  const Bytes point = Concat({Bytes{0x04}, OpenSslKey::NewP256().Point()});
  const CK_OBJECT_HANDLE key = session->Create(Attributes(CKO_PUBLIC_KEY)
                                                   .ULong(CKA_KEY_TYPE, CKK_EC)
                                                   .True({CKA_TOKEN, CKA_VERIFY})
                                                   .Value(CKA_EC_PARAMS, kP256)
                                                   .Value(CKA_EC_POINT, point));
  EXPECT_EQ(session->Get(key, CKA_EC_POINT), point);
  EXPECT_EQ(session->Find(Attributes().Value(CKA_EC_POINT, point)),
            std::vector<CK_OBJECT_HANDLE>{key});
  const Bytes moved = Concat({Bytes{0x04}, OpenSslKey::NewP256().Point()});
  const Attributes change = Attributes().Value(CKA_EC_POINT, moved);
  ASSERT_EQ(p11().C_SetAttributeValue(*session, key, change.Data(), change.Count()), CKR_OK);
  EXPECT_EQ(session->Get(key, CKA_EC_POINT), moved);
}

CHILD_ROLE(ObjectReader) {
  const TokenSession session(WaitForToken(arguments.at(0)));
  ASSERT_EQ(session.Login(), CKR_OK);
  const CK_OBJECT_HANDLE object = session.FindOne(Attributes().Text(CKA_LABEL, arguments.at(1)));
  EXPECT_EQ(AsText(session.Get(object, CKA_VALUE)), "contents");
  EXPECT_EQ(session.Get(object, CKA_PRIVATE), Bytes{CK_TRUE});
  const Attributes change = Attributes().Text(CKA_VALUE, "changed by the second");
  EXPECT_EQ(P11().C_SetAttributeValue(session, object, change.Data(), change.Count()), CKR_OK);
}

TEST_F(Objects, AnotherProcessFindsAndChangesThem) {
  const auto session = UserSession();
  const CK_OBJECT_HANDLE object = session->Create(DataObject("shared").True({CKA_PRIVATE}));
  EXPECT_EQ(ChildProcess::StartRole("ObjectReader", {token.reader().Name(), "shared"}).Wait(), 0u);
  EXPECT_EQ(AsText(session->Get(object, CKA_VALUE)), "changed by the second");
}

}  // namespace
}  // namespace zorv::test
