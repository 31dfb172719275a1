#include <ctime>

#include "base/text.h"

#include "tests/regdesk/tray_fixture.h"
#include "tests/support/ksp_host.h"
#include "tests/support/openssl_key.h"

namespace zorv::test {
namespace {

bool Has(const std::vector<TrayRequest>& requests, DWORD mode, std::wstring_view tip) {
  return std::ranges::any_of(requests, [&](const TrayRequest& request) {
    return request.mode == mode && request.id == 128 && request.tip == tip;
  });
}

bool HasBalloon(const std::vector<TrayRequest>& requests, std::wstring_view text) {
  return std::ranges::any_of(requests, [&](const TrayRequest& request) {
    return (request.flags & NIF_INFO) && request.balloon == text;
  });
}

// Until a minute before midnight UTC, so that a certificate can end later on the same day.
long SecondsLeftToday() {
  constexpr long kDay = 24 * 60 * 60, kMargin = 5 * 60;
  const auto left = [] { return kDay - static_cast<long>(std::time(nullptr) % kDay); };
  if (!WaitUntil([&] { return left() > kMargin; }, std::chrono::seconds(kMargin + 60)))
    throw std::runtime_error("the day does not end");
  return left() - 60;
}

TEST(TrayIcon, ComesWithATokenAndTellsOfItsCertificates) {
  NotificationArea area;
  TestToken token;
  token.AddIdentity({.commonName = "Balloon Holder", .modulusBits = 1024, .daysValid = 100});
  token.AddIdentity({.commonName = "Past Holder", .modulusBits = 1024, .daysValid = -1});
  token.AddIdentity({.commonName = "Today Holder",
                     .modulusBits = 1024,
                     .daysValid = 0,
                     .secondsValid = SecondsLeftToday()});
  token.AcceptUserPin();
  // A translation that ends without a line break.
  WriteWholeFile(InstallFolder() / "lang/regdesk_1033.lng",
                 AsBytes(std::string_view("\xEF\xBB\xBF"
                                          "10022=%s\\nNoch %d Tage\r\n")));
  TrayProgram tray;
  // At start, for the token that is already there. Days count between calendar days, and a
  // certificate that has not yet ended has not expired.
  EXPECT_TRUE(area.AwaitBalloon(L"Balloon Holder\nNoch 100 Tage"));
  EXPECT_TRUE(HasBalloon(area.Requests(),
                         L"Balloon Holder\nNoch 100 Tage\nPast Holder\nExpired\n\n"
                         L"Today Holder\nNoch 0 Tage"));
  EXPECT_TRUE(Has(area.Requests(), NIM_ADD, L"Token is ready"));

  token.Remove();
  EXPECT_TRUE(area.AwaitBalloon(L"Token has been removed"));
  EXPECT_TRUE(WaitUntil([&] { return Has(area.Requests(), NIM_DELETE, L""); }));
  // The monitor's first look may show an insertion balloon for the token that was there at start,
  // so a later insertion is told by one more than were shown before it.
  const size_t inserted = area.CountBalloons(L"Token has been inserted");
  token.Insert();
  EXPECT_TRUE(area.AwaitBalloon(L"Token has been inserted", inserted + 1));
}

// A slot that cannot be read when its event comes costs that event, not the watch over the tokens.
TEST(TrayIcon, GoesOnWatchingAfterASlotThatCouldNotBeRead) {
  NotificationArea area;
  TestToken token;
  const Identity identity =
      token.AddIdentity({.commonName = "Watched Holder", .modulusBits = 1024, .daysValid = 10});
  token.AcceptUserPin();
  // The start-up reminder comes before the monitor's first look at the slot. Until then the card is
  // reset, so that this look opens the card again, and that fails once.
  area.HoldBalloon(L"Watched Holder");
  TrayProgram tray;
  ASSERT_TRUE(area.AwaitHeld());
  token.card().Reset();
  token.card().Inject({.effect = Effect::Status, .bytes = {0x6F, 0x00}});
  area.Release();
  ASSERT_TRUE(WaitUntil([&] {
    return std::ranges::any_of(
        token.card().Log(), [](const LoggedCommand& command) { return command.status == 0x6F00; });
  }));

  token.Remove();
  ASSERT_TRUE(area.AwaitBalloon(L"Token has been removed"));
  EXPECT_TRUE(WaitUntil([&] { return !FindEntry(L"MY", identity.certificateDer); }));
  const size_t inserted = area.CountBalloons(L"Token has been inserted");
  token.Insert();
  EXPECT_TRUE(area.AwaitBalloon(L"Token has been inserted", inserted + 1));
}

TEST(TrayIcon, FollowsCertificatesThatAnotherProgramStoresAndDeletes) {
  NotificationArea area;
  TestToken token;
  token.AcceptUserPin();
  TrayProgram tray;

  // The success is told before the certificates are read again.
  area.HoldBalloon(L"Saving certificate successfully!");
  const Identity identity = token.AddIdentity({.commonName = "Later Holder", .modulusBits = 1024});
  EXPECT_TRUE(area.AwaitBalloon(L"Saving certificate, please wait..."));
  ASSERT_TRUE(area.AwaitHeld());
  EXPECT_FALSE(FindEntry(L"MY", identity.certificateDer));
  area.Release();
  EXPECT_TRUE(WaitUntil([&] { return FindEntry(L"MY", identity.certificateDer).has_value(); }));

  const TokenSession session(token.slot());
  Require(session.Login());
  Require(P11().C_DestroyObject(session, identity.certificate));
  EXPECT_TRUE(WaitUntil([&] { return !FindEntry(L"MY", identity.certificateDer); }));
}

// A pair that the card generated but that could not be stored was never made.
TEST(TrayIcon, AnnouncesAGeneratedPairOnlyOnceItIsStored) {
  NotificationArea area;
  TestToken token;
  token.AcceptUserPin();
  const TokenSession session(token.slot());  // Its login serves the provider too.
  Require(session.Login());
  // Until the card's file index has no record left for the pair.
  const Attributes note = Attributes(CKO_DATA).True({CKA_TOKEN});
  CK_OBJECT_HANDLE object;
  for (int made = 0; made < 100; ++made) {
    if (P11().C_CreateObject(session, note.Data(), note.Count(), &object) != CKR_OK) break;
  }
  TrayProgram tray;
  KspHost host;
  EXPECT_EQ(host.CreateKey(L"no room"), 0u);
  EXPECT_EQ(host.status, static_cast<SECURITY_STATUS>(NTE_TOKEN_KEYSET_STORAGE_FULL));
  EXPECT_TRUE(area.AwaitBalloon(L"Generating key pair failed!"));
  EXPECT_EQ(area.CountBalloons(L"Generate key pair successfully!"), 0u);
}

TEST(TrayIcon, AnnouncesATokenThatARefreshFoundFirst) {
  NotificationArea area;
  TestToken token;  // its user PIN is still to be changed
  token.Remove();
  TrayProgram tray;

  // The monitor is held between seeing the token and handling it, while another program stores a
  // certificate there, and so has the main window read every token.
  area.HoldBalloon(L"Token has been inserted");
  token.Insert();
  ASSERT_TRUE(area.AwaitHeld());
  token.AddCertificate(OpenSslKey::NewRsa().Certificate("Stored Elsewhere"));
  EXPECT_TRUE(area.AwaitBalloon(L"Saving certificate successfully!"));
  area.Release();

  const WindowDriver prompt = AwaitMessageBox();
  EXPECT_TRUE(Shows(prompt, L"The user PIN has not been changed after initialized."));
  prompt.Control(IDNO).Click();
  prompt.AwaitClosed();
}

}  // namespace
}  // namespace zorv::test
