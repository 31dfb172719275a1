#include <gtest/gtest.h>

#include "tokmod/pkcs11/exports/call_frame.h"
#include "tokmod/providers/csp/csp_call.h"
#include "tokmod/providers/ksp/ksp_call.h"
#include "tokmod/providers/minidriver/card_call.h"

namespace zorv::test {
namespace {

using namespace tokmod;

// Each front end's guard, with a body that throws, and the code and last error that it answers.
struct Answer {
  int64_t result;
  DWORD lastError;
};

template <typename Exception>
std::vector<Answer> AnswersTo(Exception exception) {
  const auto raise = [&]() -> int { throw exception; };
  std::vector<Answer> answers;
  SetLastError(0);
  answers.push_back({static_cast<int64_t>(Guarded([&] { return CK_RV(raise()); })), 0});
  answers.push_back({GuardCspEntry([&] { return BOOL(raise()); }), GetLastError()});
  answers.push_back({GuardKspEntry([&] { return SECURITY_STATUS(raise()); }), GetLastError()});
  answers.push_back({GuardCardEntry([&] { return DWORD(raise()); }), GetLastError()});
  return answers;
}

TEST(MemoryFailure, ReachesEachInterfaceAsItsMemoryCodeAndAnyOtherExceptionAsAFailure) {
  const struct {
    const char* name;
    std::vector<Answer> answers;
    CK_RV pkcs11;
    HRESULT provider;
    LONG minidriver;
  } cases[] = {
      {"memory", AnswersTo(std::bad_alloc()), CKR_HOST_MEMORY, NTE_NO_MEMORY, SCARD_E_NO_MEMORY},
      {"other", AnswersTo(std::runtime_error("x")), CKR_GENERAL_ERROR, NTE_FAIL,
       SCARD_E_UNEXPECTED},
  };
  for (const auto& [name, answers, pkcs11, provider, minidriver] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(answers[0].result, static_cast<int64_t>(pkcs11));
    EXPECT_EQ(answers[1].result, FALSE);
    EXPECT_EQ(answers[1].lastError, static_cast<DWORD>(provider));
    EXPECT_EQ(answers[2].result, provider);
    EXPECT_EQ(answers[2].lastError, static_cast<DWORD>(provider));
    EXPECT_EQ(answers[3].result, static_cast<int64_t>(static_cast<DWORD>(minidriver)));
    EXPECT_EQ(answers[3].lastError, static_cast<DWORD>(minidriver));
  }
}

}  // namespace
}  // namespace zorv::test
