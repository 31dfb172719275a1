#include "tokdesk/common/files.h"

#include "base/win32_handles.h"

namespace zorv::desk {

std::optional<Bytes> ReadWholeFile(const std::wstring& path) {
  const UniqueHandle file = OwnFileHandle(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size = {};
  if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxFileSize) {
    return std::nullopt;
  }
  Bytes content(size.LowPart);
  DWORD read = 0;
  if (!ReadFile(file.Get(), content.data(), size.LowPart, &read, nullptr) || read != size.LowPart) {
    return std::nullopt;
  }
  return content;
}

WriteResult WriteWholeFile(const std::wstring& path, ByteView content) {
  UniqueHandle file = OwnFileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return WriteResult::kNotCreated;
  DWORD written = 0;
  const bool whole = WriteFile(file.Get(), content.data(), content.size(), &written, nullptr) &&
                     written == content.size();
  if (CloseHandle(file.Release()) && whole) return WriteResult::kWritten;
  DeleteFileW(path.c_str());
  return WriteResult::kNotWritten;
}

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring TemporaryFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(std::size(folder), folder);
  return {folder, length < std::size(folder) ? length : 0};
}

}  // namespace zorv::desk
