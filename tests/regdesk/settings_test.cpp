#include <fstream>

#include <openssl/evp.h>

#include "base/registry_key.h"
#include "base/text.h"
#include "settings.h"
#include "tests/regdesk/tray_fixture.h"
#include "tests/support/openssl_key.h"

namespace zorv::test {
namespace {

constexpr wchar_t kProductKey[] = LR"(SOFTWARE\ZORV-CA\ZORV-CA Kel Token Manager)";
constexpr wchar_t kBrowserKey[] =
    LR"(Software\Microsoft\Windows\CurrentVersion\App Paths\IEXPLORE.EXE)";
constexpr UINT WM_TRAY_NOTIFY = 2048;
constexpr int kChangeCancel = 1013;
constexpr wchar_t kPage[] = L"https://example.org/welcome";

// As the installer writes it: AES-128-ECB, the last block filled with zeros.
Bytes Encipher(std::string_view plaintext) {
  Bytes in = ToBytes(AsBytes(plaintext)), out(in.size() + 32);
  in.resize((in.size() + 15) / 16 * 16);
  const UniqueResource<EVP_CIPHER_CTX*, EVP_CIPHER_CTX_free> context(EVP_CIPHER_CTX_new());
  int written = 0;
  if (!EVP_EncryptInit_ex(context.Get(), EVP_aes_128_ecb(), nullptr,
                          AsBytes(settings::kConfigFileKey).data(), nullptr) ||
      !EVP_CIPHER_CTX_set_padding(context.Get(), 0) ||
      !EVP_EncryptUpdate(context.Get(), out.data(), &written, in.data(), in.size())) {
    throw std::runtime_error("cannot encipher the configuration");
  }
  out.resize(written);
  return out;
}

Bytes Utf8WithMark(std::string_view text) {
  Bytes bytes = {0xEF, 0xBB, 0xBF};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

Bytes Truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// What the recorder, standing in for the browser and the token manager, was started with.
class Recorder {
 public:
  Recorder() {
    SetEnvironmentVariableW(L"ZORV_RECORDER_REPORT", report_.c_str());
    std::filesystem::copy_file(BuildFolder() / "bin/regdesk_recorder.exe", InstalledCopy(),
                               std::filesystem::copy_options::overwrite_existing);
    if (!RegistryKey::Create(HKEY_LOCAL_MACHINE, kBrowserKey).WriteText(nullptr, Browser()))
      throw std::runtime_error("cannot name the browser");
  }

  static std::filesystem::path InstalledCopy() { return InstallFolder() / "recorder.exe"; }
  static std::wstring Browser() { return (BuildFolder() / "bin/regdesk_recorder.exe").wstring(); }

  std::vector<std::string> Starts() const {
    std::vector<std::string> lines;
    std::ifstream file(report_);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  std::vector<std::string> AwaitStarts(size_t count) const {
    std::vector<std::string> lines;
    if (!WaitUntil([&] { return (lines = Starts()).size() >= count; }))
      throw std::runtime_error("the recorder was not started");
    return lines;
  }

 private:
  std::filesystem::path report_ = std::filesystem::temp_directory_path() / "recorder-report.txt";
};

RegistryKey ProductKey() {
  return RegistryKey::Open(HKEY_LOCAL_MACHINE, kProductKey,
                           KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY);
}

void SetPage(const std::wstring& page) {
  if (!ProductKey().WriteText(L"http", page)) throw std::runtime_error("cannot set the web page");
}

void DoubleClickTheIcon() {
  PostMessageW(FindWindowW(L"ZORV_RegDesk_0000a", nullptr), WM_TRAY_NOTIFY, 128, WM_LBUTTONDBLCLK);
}

class Settings : public testing::Test {
 protected:
  Settings() {
    SetPage(kPage);
    token.Remove();
  }

  static void Configure(ByteView ini, ByteView language) {
    WriteWholeFile(InstallFolder() / "zorv-ca_kel_cfg.ini", ini);
    WriteWholeFile(InstallFolder() / "lang/regdesk_1033.lng", language);
  }

  Recorder recorder;
  TestToken token;  // its user PIN is still to be changed
};

TEST_F(Settings, SwitchesChooseWhatAnInsertionDoes) {
  // The semicolon cuts the comment off before the value is read; small letters name the same key.
  Configure(
      Encipher("[RegDesk]\r\nMgrFileName=recorder.exe\r\ncheckTokenPIN=0\r\nOpenURL=1;on\r\n"), {});
  TrayProgram tray;
  token.Insert();
  // Without the switch a prompt would come first, and hold the page back.
  const std::vector<std::string> starts = recorder.AwaitStarts(1);
  EXPECT_TRUE(starts[0].ends_with(" \"https://example.org/welcome\"")) << starts[0];
  EXPECT_FALSE(WindowDriver::Find({.className = L"ZORV_REGDESK_#001000b"}));

  DoubleClickTheIcon();
  const std::string manager = recorder.AwaitStarts(2)[1];
  EXPECT_NE(manager.find("recorder.exe"), manager.npos) << manager;
}

TEST_F(Settings, DamagedFilesGiveTheDefaults) {
  const std::string prompt = "10021=Change it now?\r\n";
  const struct {
    Bytes ini, language;
    std::wstring_view shown;
  } cases[] = {
      {Hex("00112233445566778899AABBCCDDEEFF"), ToBytes(AsBytes(std::string_view(prompt))),
       L"The user PIN has not been changed after initialized."},
      {Encipher("OpenURL=0\r\n"), Utf8WithMark(prompt), L"Change it now?"},
      {Truncated(Encipher("OpenURL=0\r\nCheckTokenPIN=0\r\n"), 20), Utf8WithMark({}),
       L"The user PIN has not been changed after initialized."},
  };
  for (const auto& [ini, language, shown] : cases) {
    Configure(ini, language);
    TrayProgram tray;
    token.Insert();
    const WindowDriver box = AwaitMessageBox();
    EXPECT_TRUE(Shows(box, shown)) << WideToUtf8(shown);
    box.Control(IDNO).Click();
    box.AwaitClosed();
    token.Remove();
  }
  token.Insert();
}

TEST_F(Settings, TheManagerIsAFileOfTheInstallFolderItself) {
  Configure(Encipher("MgrFileName=lang\\..\\recorder.exe\r\nCheckTokenPIN=0\r\n"), {});
  TrayProgram tray;
  DoubleClickTheIcon();
  // Handled after the double-click, so that a manager started by it would have come first.
  token.Insert();
  for (const std::string& start : recorder.AwaitStarts(1))
    EXPECT_TRUE(start.ends_with(" \"https://example.org/welcome\"")) << start;
}

TEST_F(Settings, APageThatCouldSteerTheBrowserIsNotOpened) {
  Configure(Encipher("MgrFileName=recorder.exe\r\n"), {});
  TestToken other;
  const Identity identity = AddReadyIdentity(other, "Other Holder");
  other.Remove();
  const struct {
    DWORD type;
    std::wstring page;
  } pages[] = {
      {REG_SZ, L"-extoff"},
      {REG_SZ, L"https://example.org/\" -extoff"},
      {REG_BINARY, L"https://example.org/not-a-text"},
  };
  for (size_t round = 1; const auto& [type, page] : pages) {
    ASSERT_EQ(RegSetValueExW(ProductKey().Get(), L"http", 0, type,
                             reinterpret_cast<const BYTE*>(page.c_str()),
                             (page.size() + 1) * sizeof(wchar_t)),
              ERROR_SUCCESS);
    TrayProgram tray;
    other.Insert();
    ASSERT_TRUE(WaitUntil([&] { return IsPersonal(identity.certificateDer); }));
    // The prompt for this token comes once the other one has been handled, page and all.
    token.Insert();
    const WindowDriver prompt = AwaitMessageBox();
    DoubleClickTheIcon();
    recorder.AwaitStarts(round++);
    prompt.Control(IDNO).Click();
    tray.Close();
    other.Remove();
    token.Remove();
  }
  const std::vector<std::string> starts = recorder.Starts();
  EXPECT_EQ(starts.size(), std::size(pages));
  for (const std::string& start : starts)
    EXPECT_EQ(start.find("regdesk_recorder"), start.npos) << "the browser: " << start;
  token.Insert();
}

TEST_F(Settings, AnUnnamedInstallFolderHoldsNoFiles) {
  ASSERT_TRUE(ProductKey().DeleteValue(L"Path"));
  // Were an empty folder name taken for the current drive's root, these would be read.
  ASSERT_TRUE(SetCurrentDirectoryW(InstallFolder().c_str()));
  const std::filesystem::path root = InstallFolder().root_path();
  WriteWholeFile(root / "zorv-ca_kel_cfg.ini", Encipher("CheckTokenPIN=0\r\n"));
  std::filesystem::create_directory(root / "lang");
  WriteWholeFile(root / "lang/regdesk_1033.lng", Utf8WithMark("10021=From the root\r\n"));
  // A certificate that ends within the horizon, whose box would come first without the prompt.
  ASSERT_TRUE(ProductKey().WriteDword(L"CertReminder", 400));
  token.Insert();
  token.AddCertificate(OpenSslKey::NewRsa().Certificate("Expiring Holder"));
  token.Remove();

  TrayProgram tray;
  token.Insert();
  const WindowDriver box = AwaitMessageBox();
  EXPECT_TRUE(Shows(box, L"The user PIN has not been changed after initialized."));
  box.Control(IDNO).Click();
  box.AwaitClosed();
  AwaitMessageBox().Control(IDOK).Click();  // the expiry box
}

TEST_F(Settings, TranslationsWhosePlaceholdersDoNotFitGiveWayToTheEnglish) {
  Configure({}, Utf8WithMark("1046=Alte PIN (%s)\r\n1047=Neue PIN (%d bis %d)\r\n"));
  TrayProgram tray;
  token.Insert();
  AwaitMessageBox().Control(IDYES).Click();
  const WindowDriver dialog = AwaitChangePinDialog();
  EXPECT_TRUE(Shows(dialog, L"Old User PIN (8 to 12)"));
  EXPECT_TRUE(Shows(dialog, L"Neue PIN (8 bis 12)"));
  dialog.Control(kChangeCancel).Click();
  dialog.AwaitClosed();
}

}  // namespace
}  // namespace zorv::test
