/*
 * Cuts the command line into words and then picks one command from the switches that follow the
 * program's path. Mixed switches are refused: "-s -t" satisfies neither test.
 */
#include "regdesk/app/command_line.h"

#include <algorithm>

namespace zorv::regdesk {

std::vector<std::wstring> SplitCommandLine(std::wstring_view text) {
  constexpr std::wstring_view kSeparators = L" \t";
  std::vector<std::wstring> words;
  for (size_t start; (start = text.find_first_not_of(kSeparators)) != text.npos;) {
    const bool quoted = text[start] == L'"';
    text.remove_prefix(start + quoted);
    const std::wstring_view word = text.substr(0, text.find_first_of(quoted ? L"\"" : kSeparators));
    if (word.find_first_not_of(kSeparators) != word.npos) words.emplace_back(word);
    // Takes the closing quote or separator too; min covers a word that runs to the end.
    text.remove_prefix(std::min(word.size() + 1, text.size()));
  }
  return words;
}

Command ParseCommandLine(std::wstring_view text) {
  if (text.empty()) return Command::kRefused;
  const std::vector<std::wstring> words = SplitCommandLine(text);
  const auto allSwitchesAre = [&](std::wstring_view wanted) {
    // Skips the program's path if there is one. Without switches the test holds, so a bare path
    // means kStart.
    return std::all_of(words.begin() + !words.empty(), words.end(),
                       [&](const std::wstring& word) { return word == wanted; });
  };
  if (allSwitchesAre(L"-s")) return Command::kStart;
  return allSwitchesAre(L"-t") ? Command::kCloseRunningInstance : Command::kRefused;
}

}  // namespace zorv::regdesk
