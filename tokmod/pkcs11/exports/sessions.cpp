#include "tokmod/pkcs11/exports/call_frame.h"

using namespace zorv;
using namespace zorv::tokmod;

namespace {

bool IsDeviceFailure(CK_RV result) {
  return result == CKR_DEVICE_ERROR || result == CKR_DEVICE_REMOVED;
}

CK_RV CheckNewPin(const IAuthManager& auth, PinId id, ByteView pin) {
  PinInfo info;
  if (auth.GetPinInfo(id, info) != CKR_OK) return CKR_GENERAL_ERROR;
  if (!info.AllowsLength(pin.size())) return CKR_PIN_LEN_RANGE;
  return pin.data() ? CKR_OK : CKR_ARGUMENTS_BAD;
}

CK_RV InitPin(const SessionScope& scope, ByteView pin) {
  if (!scope.slot().HasToken()) return CKR_TOKEN_NOT_PRESENT;
  RETURN_IF_FAILED(scope.RefreshObjects());
  if (!scope.IsSoSession()) return CKR_USER_NOT_LOGGED_IN;
  IAuthManager& auth = *scope.slot().GetAuthManager();
  RETURN_IF_FAILED(CheckNewPin(auth, kUserPinId, pin));
  const CK_RV result = auth.SetPin(kUserPinId, HashPin(pin));
  if (result != CKR_OK) return IsDeviceFailure(result) ? result : CKR_GENERAL_ERROR;
  scope.slot().Notify(SlotEventType::PinChanged);
  return CKR_OK;
}

CK_RV ChangePin(const SessionScope& scope, ByteView oldPin, ByteView newPin) {
  if (!scope.IsReadWrite()) return CKR_SESSION_READ_ONLY;
  IAuthManager& auth = *scope.slot().GetAuthManager();
  const PinId id = scope.IsSoSession() ? kSoPinId : kUserPinId;
  RETURN_IF_FAILED(CheckNewPin(auth, id, newPin));
  RETURN_IF_FAILED(auth.ChangePin(id, HashPin(oldPin), HashPin(newPin)));
  scope.slot().Notify(SlotEventType::PinChanged);
  return CKR_OK;
}

}  // namespace

// The library never calls an application back.
CK_RV C_OpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                    CK_SESSION_HANDLE_PTR handle) {
  if (!(flags & CKF_SERIAL_SESSION) || !handle) return CKR_ARGUMENTS_BAD;
  return WithToken(id, [&](Slot& slot) {
    if (slot.RefreshObjects() != CKR_OK) return CKR_GENERAL_ERROR;
    return WithSessionManager([&](CP11SessionManager& sessions) {
      return sessions.OpenSession(id, slot, flags, *handle);
    });
  });
}

CK_RV C_CloseSession(CK_SESSION_HANDLE handle) {
  return WithSession(handle, [&](CP11Session& session, CP11SessionManager& sessions) {
    const CK_RV result = session.WithSlot([&](SessionScope& scope) {
      return sessions.CloseSession(handle, scope.slot().GetAuthManager());
    });
    // A session closes while its token is away too: the token took its login with it.
    return result == CKR_DEVICE_REMOVED ? sessions.CloseSession(handle, nullptr) : result;
  });
}

CK_RV C_CloseAllSessions(CK_SLOT_ID id) {
  return WithLockedSlot(id, [&](Slot& slot) {
    return WithSessionManager(
        [&](CP11SessionManager& sessions) { return sessions.CloseAllSessions(id, slot); });
  });
}

CK_RV C_GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info) {
  return WithSession(handle, [&](CP11Session& session) { return session.GetSessionInfo(info); });
}

CK_RV C_Login(CK_SESSION_HANDLE handle, CK_USER_TYPE type, CK_UTF8CHAR_PTR pin, CK_ULONG pinSize) {
  return WithSession(handle, [&](CP11Session& session, CP11SessionManager& sessions) {
    return session.Login(type, {pin, pinSize},
                         [&] { return sessions.HasRoSession(session.slotId()); });
  });
}

CK_RV C_Logout(CK_SESSION_HANDLE handle) {
  return WithSession(handle, [&](CP11Session& session) { return session.Logout(); });
}

CK_RV C_InitPIN(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR pin, CK_ULONG pinSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.WithSlot([&](SessionScope& scope) { return InitPin(scope, {pin, pinSize}); });
  });
}

CK_RV C_SetPIN(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldSize,
               CK_UTF8CHAR_PTR newPin, CK_ULONG newSize) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.WithObjects([&](SessionScope& scope) {
      return ChangePin(scope, {oldPin, oldSize}, {newPin, newSize});
    });
  });
}

CK_RV C_GenerateRandom(CK_SESSION_HANDLE handle, CK_BYTE_PTR random, CK_ULONG size) {
  return WithSession(handle, [&](CP11Session& session) {
    return session.WithObjects([&](SessionScope& scope) {
      return scope.slot().GenerateRandom({random, size});
    });
  });
}
