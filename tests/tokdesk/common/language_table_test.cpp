/*
 * Writes small language files to a temporary folder, loads each into the one shared CLanguageTable
 * and checks what GetLangText and FormatLangText return. The table is a single instance that
 * outlives each load, so a lookup shows the outcome of the latest one, and every test has to load
 * its own content first.
 */
#include "tokdesk/common/language_table.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/support/environment.h"
#include "tokdesk/common/files.h"

namespace zorv::desk {
namespace {

using enum CLanguageTable::Unmarked;

bool Load(ByteView content, CLanguageTable::Unmarked unmarked = kReadAsAnsi) {
  const std::wstring path = TemporaryFolder() + L"texts.lng";
  test::WriteWholeFile(path, content);
  return CLanguageTable::Instance().Load(path, unmarked);
}

TEST(LanguageTableTest, ReadsEachEncoding) {
  const std::wstring text = L"\uFEFF7=Clé\r\n";
  for (const Bytes& marked : {ToBytes(AsBytes(WideToUtf8(text))),
                              ToBytes(AsBytes(text.data(), text.size() * sizeof(wchar_t)))}) {
    EXPECT_TRUE(Load(marked, kIgnore));
    EXPECT_EQ(GetLangText(7, L"Key"), L"Clé");
  }
  EXPECT_TRUE(Load(AsBytes("7=Cl\xE9"), kReadAsAnsi));
  EXPECT_EQ(GetLangText(7, L"Key"), L"Clé");
  // A refused load also drops the texts loaded before it: id 7 goes back to the caller's default.
  EXPECT_FALSE(Load(AsBytes("7=Cl\xE9"), kIgnore));
  EXPECT_EQ(GetLangText(7, L"Key"), L"Key");
}

TEST(LanguageTableTest, FollowsTheLineRules) {
  ASSERT_TRUE(
      Load(AsBytes("[strings]\r1=first\n1=second\r\n\r\n2= a=b \n30=\n4=\n5 =x\n;6=x\n"
                   "#7=x\n8 no sign\n9=a\\nb\\tc\\d")));
  // `30=` is an empty text, yet the shorter `4=` counts as no entry. The first of two equal ids
  // wins. A default comes back with its backslash as it is, while \n and \t from the file are
  // expanded.
  const std::pair<int, const wchar_t*> expected[] = {
      {1, L"first"}, {2, L" a=b "}, {30, L""},    {4, L"d\\n"},      {5, L"d\\n"},
      {6, L"d\\n"},  {7, L"d\\n"},  {8, L"d\\n"}, {9, L"a\nb\tc\\d"}};
  for (const auto& [id, text] : expected) EXPECT_EQ(GetLangText(id, L"d\\n"), text) << id;
}

TEST(LanguageTableTest, TinyAndMissingFilesLeaveTheDefaults) {
  EXPECT_TRUE(Load(AsBytes("12=ab")));
  EXPECT_FALSE(Load(AsBytes("12=a")));
  EXPECT_FALSE(CLanguageTable::Instance().Load(L"C:\\no such file", kReadAsAnsi));
  EXPECT_EQ(GetLangText(12, L"default"), L"default");
}

TEST(LanguageTableTest, ATranslationThatDoesNotFitGivesWayToEnglish) {
  ASSERT_TRUE(Load(AsBytes("1=noch %d\n2=%s%n\n3=%d von %d\n4=keine Zahl")));
  const wchar_t* expected[] = {L"noch 2", L"2 left", L"2 left", L"keine Zahl"};
  // Text 2 wants a string and text 3 a second number, so both give way; text 4 uses no argument
  // and still fits.
  for (int id = 1; id <= 4; ++id) EXPECT_EQ(FormatLangText(id, L"%d left", {2}), expected[id - 1]);
}

}  // namespace
}  // namespace zorv::desk
