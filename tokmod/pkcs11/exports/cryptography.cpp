#include "tokmod/pkcs11/exports/call_frame.h"

using namespace zorv::tokmod;

CK_RV C_EncryptInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  return WithSession(
      handle, [&](CP11Session& session) { return session.Init(ALG_OP_ENCRYPT, mechanism, key); });
}

CK_RV C_Encrypt(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize, CK_BYTE_PTR out,
                CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Execute(ALG_OP_ENCRYPT, {in, inSize}, {out, outSize});
  });
}

CK_RV C_EncryptUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize, CK_BYTE_PTR out,
                      CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Update(ALG_OP_ENCRYPT, {in, inSize}, {out, outSize});
  });
}

CK_RV C_EncryptFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR out, CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Final(ALG_OP_ENCRYPT, {out, outSize});
  });
}

CK_RV C_DecryptInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  return WithSession(
      handle, [&](CP11Session& session) { return session.Init(ALG_OP_DECRYPT, mechanism, key); });
}

CK_RV C_Decrypt(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize, CK_BYTE_PTR out,
                CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Execute(ALG_OP_DECRYPT, {in, inSize}, {out, outSize});
  });
}

CK_RV C_DecryptUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize, CK_BYTE_PTR out,
                      CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Update(ALG_OP_DECRYPT, {in, inSize}, {out, outSize});
  });
}

CK_RV C_DecryptFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR out, CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Final(ALG_OP_DECRYPT, {out, outSize});
  });
}

CK_RV C_DigestInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism) {
  return WithSession(handle,
                     [&](CP11Session& session) { return session.Init(ALG_OP_DIGEST, mechanism); });
}

CK_RV C_Digest(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize, CK_BYTE_PTR out,
               CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Execute(ALG_OP_DIGEST, {in, inSize}, {out, outSize});
  });
}

CK_RV C_DigestUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Update(ALG_OP_DIGEST, {in, inSize});
  });
}

CK_RV C_DigestFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR out, CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Final(ALG_OP_DIGEST, {out, outSize});
  });
}

CK_RV C_SignInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  return WithSession(
      handle, [&](CP11Session& session) { return session.Init(ALG_OP_SIGN, mechanism, key); });
}

CK_RV C_Sign(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize, CK_BYTE_PTR out,
             CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Execute(ALG_OP_SIGN, {in, inSize}, {out, outSize});
  });
}

CK_RV C_SignUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Update(ALG_OP_SIGN, {in, inSize});
  });
}

CK_RV C_SignFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR out, CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Final(ALG_OP_SIGN, {out, outSize});
  });
}

CK_RV C_SignRecoverInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                        CK_OBJECT_HANDLE key) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Init(ALG_OP_SIGN_RECOVER, mechanism, key);
  });
}

CK_RV C_SignRecover(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize, CK_BYTE_PTR out,
                    CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Execute(ALG_OP_SIGN_RECOVER, {in, inSize}, {out, outSize});
  });
}

CK_RV C_VerifyInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  return WithSession(
      handle, [&](CP11Session& session) { return session.Init(ALG_OP_VERIFY, mechanism, key); });
}

CK_RV C_Verify(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize, CK_BYTE_PTR signature,
               CK_ULONG signatureSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Verify({in, inSize}, {signature, signatureSize});
  });
}

CK_RV C_VerifyUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Update(ALG_OP_VERIFY, {in, inSize});
  });
}

CK_RV C_VerifyFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR signature, CK_ULONG signatureSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.VerifyFinal({signature, signatureSize});
  });
}

CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                          CK_OBJECT_HANDLE key) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Init(ALG_OP_VERIFY_RECOVER, mechanism, key);
  });
}

CK_RV C_VerifyRecover(CK_SESSION_HANDLE handle, CK_BYTE_PTR in, CK_ULONG inSize, CK_BYTE_PTR out,
                      CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.Execute(ALG_OP_VERIFY_RECOVER, {in, inSize}, {out, outSize});
  });
}
