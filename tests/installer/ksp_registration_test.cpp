/*
 * Checks which registration calls RegisterKsp and UnregisterKsp make, in which order, and how
 * failing statuses change their result. Both take the module to call, so the tests pass a recorder
 * library that leaves the system's registration alone. Calls reads the record and clears it along
 * with the planned failures, so Fail has to come after the last Calls and before the function
 * under test.
 */
#include <gmock/gmock.h>

#include "base/text.h"
#include "base/win32_handles.h"
#include "tests/support/environment.h"
#include "tokmod/providers/installer/ksp_registration.h"

namespace zorv::test {
namespace {

using tokmod::RegisterKsp;
using tokmod::UnregisterKsp;

// The cast is needed because NTSTATUS is signed and these values exceed its positive range.
constexpr NTSTATUS kAlreadyThere = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kNotThere = static_cast<NTSTATUS>(0xC0000225);
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);

// Our Bcrypt.dll that writes down what it is asked.
class KspRegistration : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test's body from running, so no test calls through a null
    // module.
    ASSERT_TRUE(recorder) << "no " << RecorderPath();
    // Drops whatever an earlier test left behind, should the library have stayed loaded.
    std::ignore = Calls();
  }

  static std::filesystem::path RecorderPath() { return BuildFolder() / "bin/bcrypt_recorder.dll"; }

  std::vector<std::string> Calls() const {
    const auto calls = reinterpret_cast<const wchar_t* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(recorder.Get(), "RecordedCalls")));
    const std::string text = WideToUtf8(calls());
    std::vector<std::string> lines;
    // Splits "a\nb\n" into "a" and "b". It relies on the recorder ending every line with a
    // newline: without one, end + 1 would wrap to 0 and the loop would not advance.
    for (std::string_view rest = text; !rest.empty();) {
      const size_t end = rest.find('\n');
      lines.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    return lines;
  }

  void Fail(const char* function, NTSTATUS status) const {
    reinterpret_cast<void (*)(const char*, NTSTATUS)>(
        reinterpret_cast<void*>(GetProcAddress(recorder.Get(), "FailCall")))(function, status);
  }

  // Loaded while the fixture is constructed, so before SetUp, and unloaded with it.
  const UniqueModule recorder{LoadLibraryW(RecorderPath().c_str())};
};

TEST_F(KspRegistration, RegistersTheProviderUnderTheCspsNameAtTheBottom) {
  // Nonzero means success here, unlike the NTSTATUS values underneath, where 0 does.
  EXPECT_NE(RegisterKsp(recorder.Get()), 0);
  EXPECT_THAT(Calls(),
              testing::ElementsAre(
                  "BCryptRegisterProvider(Quorvel Key Storage Provider V1.0, 0x0, aliases ZORV-CA "
                  "Kel PKI Token CSP v1.0, user tokmod.dll [0x10001 0x1 KEY_STORAGE], kernel null)",
                  "BCryptAddContextFunction(0x1, null, 0x10001, KEY_STORAGE, 0xFFFFFFFF)",
                  "BCryptAddContextFunctionProvider(0x1, null, 0x10001, KEY_STORAGE, Quorvel Key "
                  "Storage Provider V1.0, 0xFFFFFFFF)"));
}

// The provider leaves the KEY_STORAGE list before it is unregistered. ElementsAre compares the
// whole list, so an additional recorded call would fail the test.
TEST_F(KspRegistration, UnregisteringLeavesTheContextFunction) {
  EXPECT_NE(UnregisterKsp(recorder.Get()), 0);
  EXPECT_THAT(Calls(), testing::ElementsAre("BCryptRemoveContextFunctionProvider(0x1, null, "
                                            "0x10001, KEY_STORAGE, Quorvel Key Storage Provider "
                                            "V1.0)",
                                            "BCryptUnregisterProvider(Quorvel Key Storage "
                                            "Provider V1.0)"));
}

TEST_F(KspRegistration, FailuresAreReportedButWhatIsThereAlreadyIsFine) {
  // Something already there when registering, or already gone when unregistering, is the state
  // that was wanted and counts as success; a denied access does not.
  const struct {
    bool registering;
    const char* function;
    NTSTATUS status;
    bool succeeds;
  } cases[] = {
      {true, "BCryptRegisterProvider", kAccessDenied, false},
      {true, "BCryptAddContextFunction", kAlreadyThere, true},
      {true, "BCryptAddContextFunctionProvider", kAccessDenied, false},
      {true, "BCryptAddContextFunctionProvider", kAlreadyThere, true},
      {false, "BCryptRemoveContextFunctionProvider", kNotThere, true},
      {false, "BCryptUnregisterProvider", kAccessDenied, false},
  };
  for (const auto& [registering, function, status, succeeds] : cases) {
    SCOPED_TRACE(function);
    Fail(function, status);
    const int result = registering ? RegisterKsp(recorder.Get()) : UnregisterKsp(recorder.Get());
    EXPECT_EQ(result != 0, succeeds);
    // Clears the row's status; otherwise the first row's denied BCryptRegisterProvider would also
    // fail the second row.
    std::ignore = Calls();
  }
}

TEST_F(KspRegistration, ABcryptWithoutTheFunctionsRegistersNothing) {
  // A genuine module that lacks the BCrypt functions, so looking them up fails, not loading the
  // library.
  const UniqueModule kernel(LoadLibraryW(L"kernel32.dll"));
  EXPECT_EQ(RegisterKsp(kernel.Get()), 0);
  EXPECT_EQ(UnregisterKsp(kernel.Get()), 0);
  EXPECT_EQ(RegisterKsp(nullptr), 0);
}

}  // namespace
}  // namespace zorv::test
