#pragma once

#include <functional>
#include <string>

#include "base/bytes.h"

namespace zorv::test {

// The shared file cache that the libraries of this machine keep for that card in that reader, held
// under its mutex while `work` reads or scribbles it. Throws when there is none.
void WithSharedCache(ByteView serial, const std::wstring& readerName,
                     const std::function<void(MutableByteView)>& work);

// Where the cache keeps what: a header, then an entry for each file, then the files' bytes. The
// index is the first file that it takes in.
inline constexpr size_t kCacheEntries = 8, kCacheEntrySize = 39, kCacheDataArea = 1958,
                        kCacheSize = 133'030;

}  // namespace zorv::test
