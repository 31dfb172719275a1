#include "tokmod/pkcs11/exports/call_frame.h"

using namespace zorv::tokmod;

CK_RV C_CreateObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                     CK_OBJECT_HANDLE_PTR object) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.CreateObject({attributes, count}, object);
  });
}

CK_RV C_DestroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object) {
  return WithSession(handle, [&](CP11Session& session) { return session.DestroyObject(object); });
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object,
                          CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.GetAttributeValue(object, {attributes, count});
  });
}

CK_RV C_SetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object,
                          CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.SetAttributeValue(object, {attributes, count});
  });
}

CK_RV C_FindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.FindObjectsInit({attributes, count});
  });
}

CK_RV C_FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG capacity,
                    CK_ULONG_PTR count) {
  return WithSession(
      handle, [&](CP11Session& session) { return session.FindObjects(objects, capacity, count); });
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE handle) {
  return WithSession(handle, [&](CP11Session& session) { return session.FindObjectsFinal(); });
}

CK_RV C_GenerateKey(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                    CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.GenerateKey(mechanism, {attributes, count}, key);
  });
}

CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                        CK_ATTRIBUTE_PTR publicAttributes, CK_ULONG publicCount,
                        CK_ATTRIBUTE_PTR privateAttributes, CK_ULONG privateCount,
                        CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.GenerateKeyPair(mechanism, {publicAttributes, publicCount},
                                   {privateAttributes, privateCount}, publicKey, privateKey);
  });
}

CK_RV C_WrapKey(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrappingKey,
                CK_OBJECT_HANDLE key, CK_BYTE_PTR out, CK_ULONG_PTR outSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.WrapKey(mechanism, wrappingKey, key, {out, outSize});
  });
}

CK_RV C_UnwrapKey(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                  CK_OBJECT_HANDLE unwrappingKey, CK_BYTE_PTR in, CK_ULONG inSize,
                  CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.UnwrapKey(mechanism, unwrappingKey, {in, inSize}, {attributes, count}, key);
  });
}

CK_RV C_DeriveKey(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE baseKey,
                  CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.DeriveKey(mechanism, baseKey, {attributes, count}, key);
  });
}
