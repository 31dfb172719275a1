#pragma once

#include <string>

#include "base/win32.h"

namespace zorv::desk {

// Starts a program or opens a document through the shell; a null verb is the default one. Gives 0
// or the Win32 error, and shows no message of its own.
DWORD RunShellCommand(const wchar_t* verb, const std::wstring& file,
                      const std::wstring& parameters = {});

// Whether a text can go into a command line as one word: it holds no blank, quote or control
// character.
bool IsPlainWord(std::wstring_view text);

// Whether a text is an https URL, or an http or https URL, and a plain word.
bool IsHttpsUrl(std::wstring_view text);
bool IsWebUrl(std::wstring_view text);

}  // namespace zorv::desk
