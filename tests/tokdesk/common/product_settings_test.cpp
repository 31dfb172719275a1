/*
 * Writes the AutoLogout registry value in one form after another and checks the milliseconds read
 * back. The steps share one key and run in order, each replacing what the last one left.
 */
#include "tokdesk/common/product_settings.h"

#include <gtest/gtest.h>

namespace zorv::desk {
namespace {

TEST(ProductSettingsTest, TheIdlePeriodFallsBackToTheCallersDefault) {
  const RegistryKey key = RegistryKey::Create(HKEY_LOCAL_MACHINE, kProductKeyPath);
  RegDeleteValueW(key.Get(), L"AutoLogout");
  EXPECT_EQ(GetAutoLogoutMs(600), 600'000u) << "missing";
  ASSERT_TRUE(key.WriteDword(L"AutoLogout", 0));
  EXPECT_EQ(GetAutoLogoutMs(600), 600'000u) << "zero";
  ASSERT_TRUE(key.WriteText(L"AutoLogout", L"60"));
  EXPECT_EQ(GetAutoLogoutMs(600), 600'000u) << "text";
  ASSERT_TRUE(key.WriteDword(L"AutoLogout", 60));
  EXPECT_EQ(GetAutoLogoutMs(600), 60'000u);
  // 4294967295 seconds times 1000 does not fit into 32 bits, so the result is capped, not wrapped.
  ASSERT_TRUE(key.WriteDword(L"AutoLogout", 0xFFFFFFFF));
  EXPECT_EQ(GetAutoLogoutMs(600), 0x7FFFFFFFu) << "beyond what a timer takes";
}

}  // namespace
}  // namespace zorv::desk
