#pragma once

#include "tools/client/token_session.h"

namespace zorv::client {

struct IdentitySetup {
  std::string commonName = "Demo Holder";  // UTF-8; also the objects' label and id.
  CK_ULONG modulusBits = 2048;
  bool mayDecrypt = true;    // An exchange key; otherwise a signature key.
  bool namesEncrypt = true;  // Otherwise the public key's CKA_ENCRYPT keeps its default.
  int daysValid = 365;       // From now; negative for an expired certificate.
  long secondsValid = 0;     // Added to daysValid.
};

// A key pair and its certificate, in a key container of their own.
struct Identity : KeyPair {
  CK_OBJECT_HANDLE certificate;
  Bytes certificateDer;
  std::string containerName;
};

// Generates an RSA pair on the card, which then signs its own certificate. The user is logged in.
Identity AddIdentity(const TokenSession& session, const IdentitySetup& setup = {});

// Stores any X.509 certificate; it joins the container of its key, if that is on the token.
CK_OBJECT_HANDLE AddCertificate(const TokenSession& session, ByteView der,
                                const Attributes& more = {});

}  // namespace zorv::client
