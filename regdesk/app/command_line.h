#pragma once

#include <string>
#include <vector>

namespace zorv::regdesk {

// Blanks and tabs separate words. A double quote groups only at a word's start, and its closing
// quote ends the word.
std::vector<std::wstring> SplitCommandLine(std::wstring_view text);

enum class Command { kStart, kCloseRunningInstance, kRefused };

// Takes the whole command line, with the program's path.
Command ParseCommandLine(std::wstring_view text);

}  // namespace zorv::regdesk
