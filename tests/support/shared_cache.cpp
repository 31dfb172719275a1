/*
 * Names the shared block and its mutex after the card's serial number in hex and the reader, then
 * runs the caller's work on the locked block.
 */
#include "tests/support/shared_cache.h"

#include <stdexcept>

#include "base/hex.h"
#include "base/text.h"
#include "tokmod/core/platform/shared_block.h"

namespace zorv::test {

void WithSharedCache(ByteView serial, const std::wstring& readerName,
                     const std::function<void(MutableByteView)>& work) {
  const std::wstring guid = L"898EF222-E6A1-4f70-B9DE-CF40A132E835";
  const std::wstring token = Utf8ToWide(BytesToHex(serial)) + L"_" + readerName;
  tokmod::SharedBlock block(guid + L"_dev_shm_" + token, guid + L"_dev_mtx_" + token, kCacheSize);
  const tokmod::SharedBlockLock lock(block);
  if (!lock) throw std::runtime_error("the shared cache cannot be taken");
  // The view is meant for `work` alone; the lock goes with this scope.
  work(lock.View());
}

}  // namespace zorv::test
