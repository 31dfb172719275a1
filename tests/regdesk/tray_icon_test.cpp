#include "tests/regdesk/tray_fixture.h"

namespace zorv::test {
namespace {

bool Has(const std::vector<TrayRequest>& requests, DWORD mode, std::wstring_view tip) {
  return std::ranges::any_of(requests, [&](const TrayRequest& request) {
    return request.mode == mode && request.id == 128 && request.tip == tip;
  });
}

TEST(TrayIcon, ComesWithATokenAndTellsOfItsCertificates) {
  NotificationArea area;
  TestToken token;
  token.AddIdentity({.commonName = "Balloon Holder", .modulusBits = 1024, .daysValid = 100});
  token.AcceptUserPin();
  TrayProgram tray;
  // At start, for the token that is already there.
  EXPECT_TRUE(area.AwaitBalloon(L"Balloon Holder\nRemaining 100 days"));
  EXPECT_TRUE(Has(area.Requests(), NIM_ADD, L"Token is ready"));

  token.Remove();
  EXPECT_TRUE(area.AwaitBalloon(L"Token has been removed"));
  EXPECT_TRUE(WaitUntil([&] { return Has(area.Requests(), NIM_DELETE, L""); }));
  token.Insert();
  EXPECT_TRUE(area.AwaitBalloon(L"Token has been inserted"));
}

TEST(TrayIcon, FollowsCertificatesThatAnotherProgramStoresAndDeletes) {
  NotificationArea area;
  TestToken token;
  token.AcceptUserPin();
  TrayProgram tray;

  const Identity identity = token.AddIdentity({.commonName = "Later Holder", .modulusBits = 1024});
  EXPECT_TRUE(area.AwaitBalloon(L"Saving certificate, please wait..."));
  EXPECT_TRUE(area.AwaitBalloon(L"Saving certificate successfully!"));
  EXPECT_TRUE(WaitUntil([&] { return FindEntry(L"MY", identity.certificateDer).has_value(); }));

  const TokenSession session(token.slot());
  Require(session.Login());
  Require(P11().C_DestroyObject(session, identity.certificate));
  EXPECT_TRUE(WaitUntil([&] { return !FindEntry(L"MY", identity.certificateDer); }));
}

}  // namespace
}  // namespace zorv::test
