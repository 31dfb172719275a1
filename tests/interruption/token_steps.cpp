/*
 * Builds the steps that go through PKCS#11 and the auxiliary table. A builder logs in and finds
 * its objects at once where the step takes these for granted, and returns a lambda that makes the
 * calls under test and turns the CK_RV into an Outcome. Generate and Create hold the common course
 * for key pairs and new objects, and their callers supply the templates. A captured session keeps
 * the login alive until the Step is gone.
 */
#include <algorithm>
#include <cstring>

#include "tests/interruption/steps.h"

namespace zorv::test {
namespace {

const Bytes kFreshId = ToBytes(AsBytes(std::string_view("fresh")));

// Called while a step is being prepared, so the search is no part of what is cut.
CK_OBJECT_HANDLE Labelled(const TokenSession& session, CK_OBJECT_CLASS objectClass,
                          std::string_view label) {
  return session.FindOne(Attributes(objectClass).Text(CKA_LABEL, label));
}

Step Generate(const Target& target, CK_MECHANISM_TYPE mechanism, const Attributes& ofPublic) {
  const auto session = UserSession(target);
  // Both halves get the same label and id, the usual PKCS#11 way to show that a public and a
  // private key belong together.
  const Attributes common =
      Attributes().True({CKA_TOKEN}).Text(CKA_LABEL, "fresh").Value(CKA_ID, kFreshId);
  // Each template starts from its own copy of the common part, so the modulus size or curve and
  // CKA_VERIFY stay out of the private key's.
  const Attributes publicTemplate = Attributes(common).True({CKA_VERIFY}).With(ofPublic);
  const Attributes privateTemplate = Attributes(common).True({CKA_PRIVATE, CKA_SIGN});
  // The templates are captured by value because the call reads them through raw pointers long
  // after this function has returned.
  return [session, mechanism, publicTemplate, privateTemplate] {
    CK_MECHANISM generation{mechanism};
    // The call needs somewhere to put the handles, but nothing reads them.
    CK_OBJECT_HANDLE publicKey, privateKey;
    return Pkcs11Outcome(P11().C_GenerateKeyPair(*session, &generation, publicTemplate.Data(),
                                                 publicTemplate.Count(), privateTemplate.Data(),
                                                 privateTemplate.Count(), &publicKey, &privateKey));
  };
}

Step Create(const Target& target, const std::function<Attributes(const TokenSession&)>& make) {
  const auto session = UserSession(target);
  // make runs here, during preparation, so whatever it reads from the token is not part of the
  // step.
  return [session, attributes = make(*session)] {
    CK_OBJECT_HANDLE object;
    return Pkcs11Outcome(
        P11().C_CreateObject(*session, attributes.Data(), attributes.Count(), &object));
  };
}

}  // namespace

Step SetValue(const Target& target, std::string_view label, size_t size, uint8_t seed) {
  const auto session = UserSession(target);
  const CK_OBJECT_HANDLE object = Labelled(*session, CKO_DATA, label);
  return [session, object, value = Pattern(size, seed)] {
    // The entry is built inside the lambda because it points into value: one captured ready-made
    // would still point into the first lambda's value after a copy.
    CK_ATTRIBUTE entry{CKA_VALUE, In(value), value.size()};
    return Pkcs11Outcome(P11().C_SetAttributeValue(*session, object, &entry, 1));
  };
}

// A PKCS#11 login holds for all of the application's sessions with the token and ends when the
// last of them closes, which is why the steps hold on to the returned pointer.
std::shared_ptr<TokenSession> UserSession(const Target& target) {
  auto session = std::make_shared<TokenSession>(target.slot);
  Require(session->Login(target.userPin));
  return session;
}

// Its certificate names it too, for when the private key has been replaced.
std::string ContainerOf(const Target& target, std::string_view holder) {
  const auto session = UserSession(target);
  // The certificates are looked at only if no private key of that label has a container name.
  for (const CK_OBJECT_CLASS objectClass : {CKO_PRIVATE_KEY, CKO_CERTIFICATE}) {
    for (const CK_OBJECT_HANDLE object :
         session->Find(Attributes(objectClass).Text(CKA_LABEL, holder))) {
      const Bytes name = session->Get(object, CKA_CONTAINER_NAME);
      // An object without a name is passed over. The name ends at the first zero byte, or at the
      // end of the value if there is none.
      if (!name.empty()) return {name.begin(), std::find(name.begin(), name.end(), 0)};
    }
  }
  throw std::runtime_error("no container of " + std::string(holder));
}

Step GenerateRsa(const Target& target) {
  return Generate(
      target, CKM_RSA_PKCS_KEY_PAIR_GEN,
      Attributes().ULong(CKA_MODULUS_BITS, 2048).Value(CKA_PUBLIC_EXPONENT, Bytes{1, 0, 1}));
}

Step GenerateP256(const Target& target) {
  return Generate(target, CKM_EC_KEY_PAIR_GEN, Attributes().Value(CKA_EC_PARAMS, kP256));
}

// A second copy of the first holder's certificate, under a name of its own.
Step CreateCertificate(const Target& target) {
  // The copy has its own label and id, so it is not taken for the certificate of the first
  // holder's key; only the subject and the value are the original's.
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

Step DestroyLabelled(const Target& target, CK_OBJECT_CLASS objectClass, std::string_view label) {
  const auto session = UserSession(target);
  const CK_OBJECT_HANDLE object = session->FindOne(Attributes(objectClass).Text(CKA_LABEL, label));
  return [session, object] { return Pkcs11Outcome(P11().C_DestroyObject(*session, object)); };
}

Step SetPin(const Target& target) {
  const auto session = UserSession(target);
  // The PIN is copied because target is only a reference, and RunOn's Target is a temporary that
  // is gone when the step runs.
  return
      [session, pin = target.userPin] { return Pkcs11Outcome(session->SetPin(pin, kNewUserPin)); };
}

Step InitPin(const Target& target) {
  // C_InitPIN works only while the SO is logged in, and the user and the SO cannot be logged in
  // together, so UserSession is of no use here.
  const auto session = std::make_shared<TokenSession>(target.slot);
  Require(session->Login(kSoPin, CKU_SO));
  return [session] {
    return Pkcs11Outcome(P11().C_InitPIN(*session, In(kNewUserPin), strlen(kNewUserPin)));
  };
}

// As the tray program carries out the certificate authority's order on a token whose user PIN is
// blocked: the SO logs in with the PIN that the service sent, and sets the user a new one.
Step RemoteUnblock(const Target& target) {
  const auto session = std::make_shared<TokenSession>(target.slot);
  // Blocks the PIN during preparation. Each answer other than CKR_PIN_LOCKED counts as a try, and
  // the sixteenth throws, so a token that does not block cannot keep the loop going.
  for (int tries = 0; session->Login("00000000") != CKR_PIN_LOCKED;) {
    if (++tries > 15) throw std::runtime_error("the user PIN does not block");
  }
  return [session] {
    // Unlike in InitPin, the SO's login is part of the step, so cuts fall on it as well.
    if (const CK_RV result = session->Login(kSoPin, CKU_SO); result != CKR_OK)
      return Pkcs11Outcome(result);
    const CK_RV result = P11().C_InitPIN(*session, In(kNewUserPin), strlen(kNewUserPin));
    // The logout's result is dropped: the outcome tells whether the new PIN was set.
    P11().C_Logout(*session);
    return Pkcs11Outcome(result);
  };
}

Step LogIn(const Target& target) {
  // The session is opened in advance but not logged in, since the login is what the step does.
  const auto session = std::make_shared<TokenSession>(target.slot);
  return [session, pin = target.userPin] { return Pkcs11Outcome(session->Login(pin)); };
}

Step Sign(const Target& target) {
  const auto session = UserSession(target);
  const CK_OBJECT_HANDLE key = Labelled(*session, CKO_PRIVATE_KEY, "Holder One");
  return [session, key] {
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS};
    // Going on after a failure here would let C_Sign report CKR_OPERATION_NOT_INITIALIZED in place
    // of the real cause.
    if (const CK_RV result = P11().C_SignInit(*session, &mechanism, key); result != CKR_OK)
      return Pkcs11Outcome(result);
    const Bytes message = Pattern(40, 11);
    // 512 bytes are enough for a signature of a 4096-bit RSA key. size goes in as the room there
    // is and comes back as the length used.
    Bytes signature(512);
    CK_ULONG size = signature.size();
    return Pkcs11Outcome(
        P11().C_Sign(*session, In(message), message.size(), signature.data(), &size));
  };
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
    // The table pairs each remaining attribute with the name under which key.Number finds the
    // value.
    for (const auto& [type, name] : kRsaPrivateNumbers) attributes.Value(type, key.Number(name));
    return attributes;
  });
}

Step Rename(const Target& target) {
  return [slot = target.slot] {
    return Pkcs11Outcome(Aux().E_SetTokenLabel(slot, CKU_USER, nullptr, 0, "Renamed"));
  };
}

Step InitToken(const Target& target) {
  // No session is opened for this, because C_InitToken refuses a token with which the application
  // has one open.
  return [slot = target.slot] {
    CK_UTF8CHAR label[32];
    // A PKCS#11 token label is 32 bytes padded with blanks and has no terminator: the seven
    // letters here leave 25 blanks.
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, "Renewed", 7);
    return Pkcs11Outcome(P11().C_InitToken(slot, In(kSoPin), strlen(kSoPin), label));
  };
}

Step FormatBlank(const Target& target) {
  return [slot = target.slot] { return Pkcs11Outcome(FormatToken(slot, {.label = "Renewed"})); };
}

}  // namespace zorv::test
