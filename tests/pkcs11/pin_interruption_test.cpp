#include "tests/pkcs11/pkcs11_test.h"

namespace zorv::test {
namespace {

constexpr char kNewPin[] = "24681357";

// A PIN call that a fault may cut at any card command, and the user PIN that its result says is in
// force afterwards.
struct PinCall {
  const char* name;
  std::function<CK_RV(CK_SLOT_ID)> call;
  std::function<std::string(CK_RV)> userPinAfter;
  // Whether a call that succeeded leaves the user PIN marked as one to be changed; none for a call
  // that changes no PIN.
  std::optional<bool> toBeChanged;
};

CK_RV ChangeUserPin(CK_SLOT_ID slot) { return TokenSession(slot).SetPin(kUserPin, kNewPin); }

CK_RV SetUserPin(CK_SLOT_ID slot) {
  const TokenSession session(slot);
  if (const CK_RV login = session.Login(kSoPin, CKU_SO); login != CKR_OK) return login;
  return P11().C_InitPIN(session, In(kNewPin), strlen(kNewPin));
}

CK_RV LogIn(CK_SLOT_ID slot) { return TokenSession(slot).Login(); }

std::string NewPinIfDone(CK_RV result) { return result == CKR_OK ? kNewPin : kUserPin; }

class PinInterruption : public Pkcs11Test {
 protected:
  // Runs the call with the fault at its command `position`; false once the call has fewer.
  bool RunCut(const PinCall& pinCall, Fault fault, int position) {
    fault.skip = position;
    token.card().Inject(fault);
    const CK_RV result = pinCall.call(token.slot());
    const bool hit = token.card().ClearFaults() == 0;
    if (fault.effect == Effect::Remove && hit) {
      WaitForRemoval(token.reader().Name());
      token.Insert();
    }
    EXPECT_THAT(result, testing::AnyOf(CKR_OK, CKR_DEVICE_ERROR, CKR_DEVICE_REMOVED));
    // Only the holder's own attempts may cost a try, and these made none that failed.
    EXPECT_EQ(token.card().UserTriesLeft(), 3);
    EXPECT_EQ(token.card().SoTriesLeft(), 3);
    const std::string pin = pinCall.userPinAfter(result);
    EXPECT_EQ(TokenSession(token.slot()).Login(pin), CKR_OK);
    // A token that stayed puts its flags right at the latest with that login.
    if (pinCall.toBeChanged && result == CKR_OK && fault.effect != Effect::Remove) {
      EXPECT_EQ((token.Info().flags & CKF_USER_PIN_TO_BE_CHANGED) != 0, *pinCall.toBeChanged);
    }
    if (pin != kUserPin) {
      EXPECT_EQ(TokenSession(token.slot()).SetPin(pin, kUserPin), CKR_OK);
    }
    return hit;
  }
};

TEST_F(PinInterruption, ACutAtAnyCommandLeavesThePinThatTheResultSaysAndEveryTry) {
  const PinCall calls[] = {
      {"C_SetPIN", ChangeUserPin, NewPinIfDone, false},
      {"C_InitPIN", SetUserPin, NewPinIfDone, true},
      {"C_Login", LogIn, [](CK_RV) { return std::string(kUserPin); }, std::nullopt},
  };
  for (const auto& pinCall : calls) {
    for (const auto& [name, fault] : kCuts) {
      for (int position = 0;; ++position) {
        SCOPED_TRACE(testing::Message() << pinCall.name << ", " << name << " at " << position);
        if (!RunCut(pinCall, fault, position)) break;
        ASSERT_LT(position, 60);
      }
    }
  }
}

}  // namespace
}  // namespace zorv::test
