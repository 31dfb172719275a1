#include <map>
#include <stdexcept>

#include "tests/interruption/operation.h"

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
      {.name = "DestroyKeyPair", .prepare = DestroyIdentity},
      {.name = "SetPin", .prepare = SetPin, .userPinAfter = kNewUserPin},
      {.name = "InitPin", .prepare = InitPin, .userPinAfter = kNewUserPin},
      {.name = "Login", .prepare = LogIn},
      {.name = "Sign", .prepare = Sign},
  };
  return operations;
}

}  // namespace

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
