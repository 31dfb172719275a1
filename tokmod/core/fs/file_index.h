#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tokmod/core/fs/access_word.h"

namespace zorv::tokmod {

// The index file names the card's flat files: one record per file or directory.
inline constexpr uint16_t kIndexFileId = 0x6F01;
inline constexpr size_t kIndexRecordCount = 50;

// What a record holds in place of a card file id.
inline constexpr uint16_t kFreeRecordId = 0;
inline constexpr uint16_t kEmptyFileId = 0xFFFE;
inline constexpr uint16_t kDirectoryId = 0xFFFF;

// Changes whenever a file's content or length does. No card file ever has version 0.
using FileVersion = uint32_t;

// As stored on the card: little-endian, names filled with zeros and not necessarily terminated.
#pragma pack(push, 1)
struct CardFileIndexRecord {
  uint16_t fileId = kFreeRecordId;
  std::array<char, 10> directory{};
  std::array<char, 12> file{};
  AccessWord access = 0;
  uint16_t length = 0;
  uint16_t allocated = 0;

  bool IsFile() const { return fileId != kFreeRecordId && fileId != kDirectoryId; }
  bool HasCardFile() const { return IsFile() && allocated != 0; }
  bool operator==(const CardFileIndexRecord&) const = default;
};
#pragma pack(pop)

static_assert(sizeof(CardFileIndexRecord) == 30);
static_assert(offsetof(CardFileIndexRecord, access) == 24);

using CardFileIndex = std::array<CardFileIndexRecord, kIndexRecordCount>;
static_assert(sizeof(CardFileIndex) == 1500);

using FileIndexVersions = std::array<FileVersion, kIndexRecordCount>;

}  // namespace zorv::tokmod
