/*
 * Runs plain functions against tables of inputs and exact results: file names made from
 * certificate subjects, version text, label checks and PIN failure texts. No token, session or
 * window is opened, so each test stands alone.
 */
#include <gtest/gtest.h>

#include "tokdesk/pages/about_dialog.h"
#include "tokdesk/pages/certificate_file.h"
#include "tokdesk/pages/pin_messages.h"
#include "tokdesk/pages/token_name_page.h"

namespace zorv::tokdesk {
namespace {

// Forbidden characters become one underscore each, and blanks and dots at both ends go. Windows
// reserves CON and LPT1, even before an extension, so they get a leading underscore; COM10 is not
// reserved. When nothing is left, the name is "certificate".
TEST(PageRules, ASubjectBecomesAFileNameThatStaysInTheChosenFolder) {
  const struct {
    std::wstring_view subject, name;
  } cases[] = {
      {L"Demo Holder", L"Demo Holder"},
      {L"..\\..\\Windows\\win.ini", L"_.._Windows_win.ini"},
      {L"C:evil", L"C_evil"},
      {L"a/b*c?d\"e<f>g|h", L"a_b_c_d_e_f_g_h"},
      {L"line\nbreak", L"line_break"},
      {L" . trailing dots . ", L"trailing dots"},
      {L"CON", L"_CON"},
      {L"lpt1.txt", L"_lpt1.txt"},
      {L"COM10", L"COM10"},
      {L"", L"certificate"},
      {L"...", L"certificate"},
  };
  for (const auto& [subject, name] : cases) EXPECT_EQ(SafeFileName(subject), name);
  EXPECT_EQ(SafeFileName(std::wstring(300, L'x')).size(), 64u);
}

TEST(PageRules, TheVersionShowsOnlyForEightDigits) {
  EXPECT_EQ(VersionText(L"10150715"), L"V 1.0.15.0715");
  // Near misses: no value, empty, seven digits, nine digits, dotted text, and eight characters of
  // which one is a letter.
  for (const auto& stored : std::initializer_list<std::optional<std::wstring>>{
           std::nullopt, L"", L"1015071", L"101507150", L"1.0.15.07", L"1015071a"}) {
    EXPECT_EQ(VersionText(stored), L"");
  }
}

TEST(PageRules, ALabelIsOneToThirtyTwoPrintableCharactersNotAllBlanks) {
  EXPECT_EQ(CheckLabel(L"Two words"), LabelCheck::kValid);
  // Blank and tilde are the two ends of printable ASCII, and a leading blank is allowed.
  EXPECT_EQ(CheckLabel(L" & ~"), LabelCheck::kValid);
  EXPECT_EQ(CheckLabel(L""), LabelCheck::kEmpty);
  EXPECT_EQ(CheckLabel(L"   "), LabelCheck::kOnlyBlanks);
  EXPECT_EQ(CheckLabel(L"Caf\u00e9"), LabelCheck::kBadCharacter);
  EXPECT_EQ(CheckLabel(L"tab\there"), LabelCheck::kBadCharacter);
}

TEST(PageRules, OnlyALockedPinIsBlockedAndOnlyAWrongOneInvalid) {
  const PinTexts texts = {{1, L"blocked"}, {2, L"last try"}, {3, L"wrong, %d left"}};
  const struct {
    CK_RV result;
    // Zero with a wrong PIN means that the last try has just gone, so it reads as blocked. With -1
    // no count is known, and the plain error code is shown.
    int triesLeft;
    std::wstring text;
  } cases[] = {
      {CKR_PIN_LOCKED, -1, L"blocked"},
      {CKR_PIN_INCORRECT, 0, L"blocked"},
      {CKR_PIN_INCORRECT, 1, L"last try"},
      {CKR_PIN_INCORRECT, 4, L"wrong, 4 left"},
      {CKR_PIN_INCORRECT, -1, L"The token could not do this. Error code: 0x000000A0"},
      {CKR_DEVICE_ERROR, 0, L"The token could not do this. Error code: 0x00000030"},
      {CKR_TOKEN_NOT_PRESENT, 3, L"The token could not do this. Error code: 0x000000E0"},
  };
  for (const auto& [result, triesLeft, text] : cases) {
    EXPECT_EQ(PinFailureText(result, triesLeft, texts), text) << result << " " << triesLeft;
  }
}

}  // namespace
}  // namespace zorv::tokdesk
