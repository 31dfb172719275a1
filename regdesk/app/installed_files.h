#pragma once

#include <string>

namespace zorv::regdesk {

// The path of a file in the install folder; empty when the product key names no folder.
std::wstring InstalledFile(std::wstring_view relativePath);

// Starts a program of the install folder, if it is there and the name leads nowhere else.
void StartInstalledProgram(const std::wstring& fileName);

// Opens the page that a value of the product key names, always in Internet Explorer.
void OpenConfiguredUrl(const wchar_t* valueName);

}  // namespace zorv::regdesk
