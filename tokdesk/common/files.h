#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"

namespace zorv::desk {

// Settings, language files, certificates and version files are all far smaller than this.
inline constexpr size_t kMaxFileSize = 4 << 20;

// Nothing when the file is unreadable or larger than kMaxFileSize.
std::optional<Bytes> ReadWholeFile(const std::wstring& path);

enum class WriteResult { kWritten, kNotCreated, kNotWritten };

// Creates or replaces a file. kWritten means written and closed; a partial file is deleted.
[[nodiscard]] WriteResult WriteWholeFile(const std::wstring& path, ByteView content);

// False for a folder.
bool FileExists(const std::wstring& path);

// The user's temporary folder with a trailing backslash; empty on failure.
std::wstring TemporaryFolder();

}  // namespace zorv::desk
