/*
 * Tests how translation files are decoded into sections and keys, and how dialogs take their texts
 * from them. The LanguageFile tests hand bytes straight to a LanguageFileTable. The Languages
 * tests go the whole way: Use writes a file and points the MultiLanguage singleton at it, then
 * LoginDialogTexts opens the login dialog and reads back what it shows. Settings made on that
 * singleton outlast the test that made them within one process.
 */
#include "base/registry_key.h"
#include "base/text.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tokmod/core/base/identity_strings.h"
#include "tokmod/providers/ui/login_ui.h"
#include "tokmod/providers/ui/multi_language.h"

namespace zorv::test {
namespace {

using namespace tokmod::kesto;

// Blanks around a header or a key are dropped, but the blank after an equals sign belongs to the
// value, so 20001 reads as a space followed by the text.
constexpr std::wstring_view kFile =
    L"; a translation\r\n"
    L"  [settings]\r\n"
    L"CodePage=1031\r\n"
    L"Language=Deutsch\r\n"
    L"[strings]  \r\n"
    L"  20001 = Benutzer-PIN pr\u00fcfen\r\n"
    L"2000=Anmelden\r\n"
    L"2001=Abbrechen\\tjetzt\r\n"
    L"1010=Zeile\\nzwei \\\\n bleibt\r\n";

Bytes Encoded(std::wstring_view text, std::string_view encoding) {
  if (encoding == "UTF-8") return ToBytes(AsBytes("\xEF\xBB\xBF" + WideToUtf8(text)));
  if (encoding == "ANSI") return ToBytes(AsBytes(WideToNarrow(text, CP_ACP)));
  // The UTF-16 form is the little-endian mark followed by the wchar_t units just as Windows holds
  // them in memory.
  Bytes bytes = {0xFF, 0xFE};
  const auto* units = reinterpret_cast<const uint8_t*>(text.data());
  bytes.insert(bytes.end(), units, units + text.size() * sizeof(wchar_t));
  return bytes;
}

TEST(LanguageFile, EachEncodingGivesTheSameTable) {
  for (const char* encoding : {"UTF-16", "UTF-8", "ANSI"}) {
    SCOPED_TRACE(encoding);
    LanguageFileTable table;
    ASSERT_TRUE(table.DecodeLanguageText(Encoded(kFile, encoding)));
    const LanguageFileSection* strings = table.FindSection(L"strings");
    ASSERT_TRUE(strings) << "a header ends at its last bracket";
    EXPECT_EQ(strings->Get(L"2001"), L"Abbrechen\tjetzt");
    // The file holds \n, which becomes a line feed, and later \\n, which becomes a backslash and a
    // plain n: the escaped backslash uses up its pair before the n is looked at.
    EXPECT_EQ(strings->Get(L"1010"), L"Zeile\nzwei \\n bleibt");
    EXPECT_EQ(strings->Get(L"9999"), kMissingValue);
    // The machine's ANSI code page need not contain the umlaut, so this value is compared for the
    // two Unicode forms.
    if (std::string_view(encoding) != "ANSI") {
      EXPECT_EQ(strings->Get(L"20001"), L" Benutzer-PIN pr\u00fcfen");
    }
    EXPECT_EQ(table.FindSection(L"settings")->Get(L"CodePage"), L"1031");
  }
}

TEST(LanguageFile, TheTextEndsAtItsLengthOrAtAZero) {
  const std::string text = "[s]\n1=one\n2=two\r\n3=three";
  const Bytes bytes = ToBytes(AsBytes(text + "-past-the-end"));
  LanguageFileTable table;
  // The buffer runs on behind the view, so a decoder that searched for a terminator would return a
  // longer value for key 3.
  ASSERT_TRUE(table.DecodeLanguageText(ByteView(bytes).first(text.size())));
  EXPECT_EQ(table.FindSection(L"s")->Get(L"3"), L"three");
  EXPECT_EQ(table.FindSection(L"s")->Get(L"2"), L"two") << "one CR goes with its LF";
  EXPECT_EQ(table.FindSection(L"s")->Get(L"1"), L"one") << "a line may end in LF alone";

  // The explicit length keeps the zero inside the view: 9 characters, the zero, a line feed and
  // the 5 of the last entry make 16.
  ASSERT_TRUE(table.DecodeLanguageText(AsBytes(std::string_view("[s]\n1=one\0\n2=two", 16))));
  EXPECT_EQ(table.FindSection(L"s")->Get(L"2"), kMissingValue);
}

TEST(LanguageFile, BrokenFilesAreRefused) {
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {
      {"big-endian", {0xFE, 0xFF, 0, '[', 0, 's', 0, ']'}},
      {"empty", {}},
      {"an entry before any section", ToBytes(AsBytes("1=one\n[s]\n"))},
      {"a key twice", ToBytes(AsBytes("[s]\n1=one\n1=again\n"))},
      {"a section without a name", ToBytes(AsBytes("[]\n1=one\n"))},
  };
  for (const auto& [name, bytes] : files) {
    LanguageFileTable table;
    EXPECT_FALSE(table.DecodeLanguageText(bytes)) << name;
  }
  LanguageFileTable table;
  // A key has to be unique within its own section, not across sections, and a line without an
  // equals sign does not spoil the file.
  EXPECT_TRUE(table.DecodeLanguageText(AsBytes("[a]\n1=one\n[b]\n1=one\nno equals sign\n")));
}

// The login dialog over no token, which shows and cancels like any other.
std::vector<std::wstring> LoginDialogTexts() {
  DialogRun<int> run([] { return tokmod::CLoginUI(CK_SLOT_ID{99}).Run(); });
  // The dialog is found by one of its controls because its title changes with the language.
  const WindowDriver dialog = WindowDriver::Await({.title = {}, .control = kChangePinButton});
  std::vector<std::wstring> texts = dialog.Texts();
  texts.insert(texts.begin(), dialog.Text());
  dialog.Control(kCancelButton).Click();
  EXPECT_EQ(run.Get(), IDCANCEL);
  return texts;
}

class Languages : public testing::Test {
 protected:
  std::filesystem::path Folder() const {
    return std::filesystem::temp_directory_path() / "languages";
  }
  // Points the library at a file of that content for language 1031.
  void Use(ByteView content) {
    std::filesystem::create_directories(Folder() / "lang");
    WriteWholeFile(Folder() / "lang" / "tokmod_1031.lng", content);
    // The name of the file is made of this folder, the stem, an underscore, the language id and
    // the extension.
    MultiLanguage::Instance().SetDirectory(Folder().wstring() + L"\\");
    MultiLanguage::Instance().SetFileStem(L"lang\\tokmod");
    MultiLanguage::Instance().SetLanguageId(1031);
    MultiLanguage::Instance().SetLanguageId(0);  // A new id has the next text read the file.
    MultiLanguage::Instance().SetLanguageId(1031);
  }
};

TEST_F(Languages, AFileTranslatesTheDialogs) {
  Use(Encoded(kFile, "UTF-16"));
  const std::vector<std::wstring> texts = LoginDialogTexts();
  EXPECT_EQ(texts.front(), L" Benutzer-PIN pr\u00fcfen");
  // The label "User PIN:" has no translation in kFile, so it stays English among the translated
  // texts.
  EXPECT_THAT(texts, testing::IsSupersetOf({L"Anmelden", L"Abbrechen\tjetzt", L"User PIN:"}));
  EXPECT_EQ(tokmod::LocalizeString(20009, L"English"), L"English");
}

TEST_F(Languages, AMissingOrBrokenFileGivesEnglish) {
  // In turn: no CodePage, no strings section, and a byte order mark that the decoder refuses. The
  // first file has a good entry for 2000, yet the button still says Login, so a file is used whole
  // or not at all.
  for (const Bytes& content :
       {ToBytes(AsBytes("[settings]\nLanguage=Deutsch\n[strings]\n2000=Anmelden\n")),
        ToBytes(AsBytes("[settings]\nCodePage=1031\nLanguage=Deutsch\n2000=Anmelden\n")),
        Bytes{0xFE, 0xFF}}) {
    Use(content);
    const std::vector<std::wstring> texts = LoginDialogTexts();
    EXPECT_EQ(texts.front(), L"Verify User PIN");
    EXPECT_THAT(texts, testing::Contains(L"Login"));
  }
}

TEST_F(Languages, TheShippedFileIsFoundThroughTheProductKey) {
  MultiLanguage::ConfigureFromRegistry(tokmod::IdentityStrings::kProductKey, L"lang\\tokmod");
  EXPECT_EQ(tokmod::LocalizeString(20002, L"-"), L"USBKEY PIN has been blocked!");
  EXPECT_EQ(LoginDialogTexts().front(), L"Verify User PIN") << "20001 names two captions";

  // An empty folder counts as none: the file found before stays in use.
  const RegistryKey key =
      RegistryKey::Open(HKEY_LOCAL_MACHINE, tokmod::IdentityStrings::kProductKey, KEY_SET_VALUE);
  ASSERT_TRUE(key.WriteText(L"Path", L""));
  // The call also passes another stem; the unchanged text shows that it is not taken up without a
  // folder.
  MultiLanguage::ConfigureFromRegistry(tokmod::IdentityStrings::kProductKey, L"lang\\other");
  EXPECT_EQ(tokmod::LocalizeString(20002, L"-"), L"USBKEY PIN has been blocked!");
}

}  // namespace
}  // namespace zorv::test
