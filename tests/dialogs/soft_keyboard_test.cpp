/*
 * Checks the rating of PINs and the soft keyboard, both without any window. The keyboard is laid
 * out in a plain rectangle with a null first argument, and clicks are points computed from
 * KeyRect. OnClick gives a key for a character and nothing for Caps, Shift or a point outside,
 * while the keyboard remembers the state of Caps and Shift between clicks.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tokmod/providers/ui/pin_strength.h"
#include "tokmod/providers/ui/soft_keyboard.h"

namespace zorv::test {
namespace {

using tokmod::ClassifyPinStrength;
using tokmod::CSoftKeyboard;
using tokmod::PinStrength;
using tokmod::SoftKey;

// Length and variety work together. Three kinds of character rate low at 3 characters ("a1$"),
// medium at 4 ("aB$d") and high at 5 ("aB$de"), while four kinds are high at 4 already. A single
// kind is low at 4 and reaches medium at 17.
TEST(PinStrength, ByLengthAndKindsOfCharacter) {
  const struct {
    const wchar_t* pin;
    PinStrength strength;
  } cases[] = {
      {L"abcd", PinStrength::kLow},       {L"abcdefghijklmnopq", PinStrength::kMedium},
      {L"aB3$", PinStrength::kHigh},      {L"ab$%", PinStrength::kMedium},
      {L"abc$%^&*(", PinStrength::kHigh}, {L"a1$", PinStrength::kLow},
      {L"", PinStrength::kLow},           {L"12345678901234567", PinStrength::kMedium},
      {L"aB$d", PinStrength::kMedium},    {L"aB$de", PinStrength::kHigh},
  };
  for (const auto& [pin, strength] : cases) EXPECT_EQ(ClassifyPinStrength(pin), strength) << pin;
}

std::optional<SoftKey> Click(CSoftKeyboard& keyboard, wchar_t character) {
  const RECT key = keyboard.KeyRect(character).value();
  return keyboard.OnClick({(key.left + key.right) / 2, (key.top + key.bottom) / 2});
}

TEST(SoftKeyboard, ShiftAndCapsChooseTheCharacter) {
  CSoftKeyboard keyboard;
  keyboard.Layout(nullptr, {0, 0, 600, 200});
  const RECT caps = keyboard.KeyRect(L'a').value();
  // Caps has no character to look up, so it is hit 10 units left of the a key; Shift is found
  // beside z in the same way.
  const POINT capsKey = {caps.left - 10, (caps.top + caps.bottom) / 2};
  const RECT z = keyboard.KeyRect(L'z').value();
  const POINT shiftKey = {z.left - 10, (z.top + z.bottom) / 2};

  EXPECT_EQ(Click(keyboard, L'q')->code, L'q');
  EXPECT_FALSE(keyboard.OnClick(capsKey));
  EXPECT_EQ(Click(keyboard, L'q')->code, L'Q');
  EXPECT_EQ(Click(keyboard, L'5')->code, L'5') << "Caps leaves the digits alone";
  EXPECT_FALSE(keyboard.OnClick(shiftKey));
  // Both are on now. Shift also stays on after a key, as the next click still gives the shifted 5.
  EXPECT_EQ(Click(keyboard, L'q')->code, L'q') << "Caps and Shift cancel out for letters";
  EXPECT_EQ(Click(keyboard, L'5')->code, L'%');
  EXPECT_FALSE(keyboard.OnClick({700, 100})) << "outside the keyboard";
}

TEST(SoftKeyboard, EachLayoutShufflesTheDigitsAlone) {
  // Sorting by left edge spells the keys as they stand from left to right, with q and a as keys
  // that should not move.
  const auto order = [](CSoftKeyboard& keyboard) {
    std::vector<std::pair<LONG, wchar_t>> keys;
    for (wchar_t c : std::wstring_view(L"0123456789qa"))
      keys.emplace_back(keyboard.KeyRect(c)->left, c);
    std::ranges::sort(keys);
    std::wstring text;
    for (const auto& [left, c] : keys) text += c;
    return text;
  };
  CSoftKeyboard keyboard;
  keyboard.Layout(nullptr, {0, 0, 600, 200});
  const std::wstring first = order(keyboard);
  bool changed = false;
  // A shuffle may repeat an order by chance, so up to five more layouts are tried and one
  // difference is enough.
  for (int i = 0; i < 5 && !changed; ++i) {
    keyboard.Clear();
    keyboard.Layout(nullptr, {0, 0, 600, 200});
    changed = order(keyboard) != first;
  }
  EXPECT_TRUE(changed) << "the same order six times";
  EXPECT_EQ(keyboard.KeyRect(L'q')->left, keyboard.KeyRect(L'`')->left) << "other rows stay";
}

}  // namespace
}  // namespace zorv::test
