#include "base/unique_resource.h"
#include "tokmod/pkcs11/session.h"

namespace zorv::tokmod {
namespace {

bool IsValid(ByteView bytes) { return bytes.data() || bytes.empty(); }

// C_Sign and C_Decrypt want the user's session whatever the key.
CK_RV CheckUserSession(const SessionScope& scope) {
  if (scope.IsSoSession()) return CKR_USER_TYPE_INVALID;
  return scope.IsUserSession() ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}

// A destroyed key's file may hold another key by now.
bool IsKeyGone(const SessionScope& scope, const ObjPtr& key) {
  if (!key || !key->IsTrue(CKA_TOKEN) || KeyFidOf(*key) == 0) return false;
  return scope.RefreshObjects() != CKR_OK || scope.GetObject(key->handle()) != key;
}

// A verification says why it failed, in the standard's words: the library's own codes, such as
// the answer of a mechanism that has no multi-part form, mean nothing to an application.
CK_RV ResultForCaller(AlgOperation kind, CK_RV result) {
  constexpr CK_RV kPassedOn[] = {CKR_OK,           CKR_DATA_INVALID,     CKR_DATA_LEN_RANGE,
                                 CKR_DEVICE_ERROR, CKR_BUFFER_TOO_SMALL, kBufferTooSmall};
  constexpr CK_RV kLibraryCodes[] = {kAlreadyExists, kNoContainer, kNotFound, kNotSupported};
  const bool verifies = kind == ALG_OP_VERIFY || kind == ALG_OP_VERIFY_RECOVER;
  if (verifies && !std::ranges::count(kLibraryCodes, result)) return result;
  return std::ranges::count(kPassedOn, result) ? result : CKR_GENERAL_ERROR;
}

}  // namespace

CK_RV CP11Session::Execute(AlgOperation kind, ByteView in, OutputBuffer out) {
  return Run({kind, Step::kWhole, IsValid(in) && out.HasLength(), out.IsQuery()},
             [&](AlgMultiPart& alg) { return alg.Execute(in, out); });
}

CK_RV CP11Session::Update(AlgOperation kind, ByteView in, OutputBuffer out) {
  const bool hasOutput = kind == ALG_OP_ENCRYPT || kind == ALG_OP_DECRYPT;
  return Run({kind, Step::kPart, IsValid(in) && out.HasLength() == hasOutput},
             [&](AlgMultiPart& alg) { return alg.Update(in, out); });
}

CK_RV CP11Session::Final(AlgOperation kind, OutputBuffer out) {
  return Run({kind, Step::kFinal, out.HasLength(), out.IsQuery()},
             [&](AlgMultiPart& alg) { return alg.Final(out); });
}

CK_RV CP11Session::Verify(ByteView data, ByteView signature) {
  return Run({ALG_OP_VERIFY, Step::kWhole, IsValid(data) && IsValid(signature)},
             [&](AlgMultiPart& alg) { return alg.Verify(data, signature); });
}

CK_RV CP11Session::VerifyFinal(ByteView signature) {
  return Run({ALG_OP_VERIFY, Step::kFinal, IsValid(signature)},
             [&](AlgMultiPart& alg) { return alg.VerifyFinal(signature); });
}

// The operation ends, unless the caller can do something about the answer: log in, bring a larger
// buffer, or go on with the next part.
CK_RV CP11Session::Run(const Step& step, const std::function<CK_RV(AlgMultiPart&)>& run) {
  const Operation* const started = active_.Find(step.kind);
  if (!started) return CKR_OPERATION_NOT_INITIALIZED;
  ScopeExit end([&] { active_.End(step.kind); });
  if (!step.argumentsValid) return CKR_ARGUMENTS_BAD;
  const auto withSlot = started->usesCard ? &CP11Session::WithSlot : &CP11Session::WithSlotOnly;
  return (this->*withSlot)([&](SessionScope& scope) {
    const Operation* const operation = active_.Find(step.kind);
    if (!operation || IsKeyGone(scope, operation->key)) return CKR_DEVICE_ERROR;
    if (const CK_RV refusal = CheckLogin(scope, step, *operation); refusal != CKR_OK) {
      end.Dismiss();
      return refusal;
    }
    const CK_RV result = run(*operation->alg);
    const bool moreToCome = step.form == Step::kPart || step.isSizeQuery;
    if (result == kBufferTooSmall || (result == CKR_OK && moreToCome)) end.Dismiss();
    return ResultForCaller(step.kind, result);
  });
}

CK_RV CP11Session::CheckLogin(const SessionScope& scope, const Step& step,
                              const Operation& operation) {
  if (step.form == Step::kWhole && (step.kind == ALG_OP_SIGN || step.kind == ALG_OP_DECRYPT)) {
    RETURN_IF_FAILED(CheckUserSession(scope));
  }
  if (step.form != Step::kPart && operation.contextLogin == Operation::ContextLogin::kPending)
    return CKR_USER_NOT_LOGGED_IN;
  return operation.key ? scope.RequireLoginFor(*operation.key) : CKR_OK;
}

}  // namespace zorv::tokmod
