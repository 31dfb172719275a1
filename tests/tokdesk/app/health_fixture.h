#pragma once

#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/http_server.h"
#include "tests/support/token_fixture.h"
#include "tests/tokdesk/app/token_manager_app.h"

namespace zorv::tokdesk {

// A sound installation: the tray program runs, the version file says the installed version is
// the latest, and a token whose PIN has been changed holds a certificate valid for a year.
class HealthFixture : public testing::Test {
 protected:
  static constexpr wchar_t kUpdateLink[] = L"https://update.zorv-ca.example/middleware";

  HealthFixture();
  ~HealthFixture() override;

  void PublishVersion(const std::string& file);
  void StartRegdesk();
  void StopRegdesk();
  // The updater's arguments when no uninstaller is registered.
  static std::wstring UpdaterArguments();

  mutable std::mutex versionLock_;
  std::string versionFile_ = "ver=1.0.00.0001\r\n";
  const test::HttpServer versionServer_;
  const test::TestToken token_;
  std::optional<test::ChildProcess> regdesk_;
  const bool prepared_;
  const TokenManagerApp app_;

 private:
  bool Prepare();
};

}  // namespace zorv::tokdesk
