#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "base/bytes.h"

namespace zorv::test {

// Generous, because tests share a loaded machine and may run under an emulator.
inline constexpr std::chrono::seconds kDeadline{60};

// Polls until the condition holds; false when the deadline passes first.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds deadline = kDeadline);

// A variable that scripts/run or a stand-in service has set. Throws when it is missing.
std::string EnvironmentValue(const char* name);

std::filesystem::path SourceFolder();
std::filesystem::path BuildFolder();
std::filesystem::path InstallFolder();

// Both throw on failure.
Bytes ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, ByteView content);

// Bytes from hexadecimal digits; blanks are ignored.
Bytes Hex(std::string_view digits);

}  // namespace zorv::test
