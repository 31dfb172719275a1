/*
 * Takes on a child role when the arguments ask for one, and otherwise runs the tests, failing if
 * none was selected.
 */
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

int main(int argc, char** argv) {
  if (const auto exitCode = zorv::test::RunChildRole(argc, argv)) return *exitCode;
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  return testing::UnitTest::GetInstance()->test_to_run_count() > 0 ? result : 1;
}
