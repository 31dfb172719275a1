#include "winkit/resource.h"

#include "winkit/window.h"

namespace zorv::winkit {

ByteView ResourceBytes(const wchar_t* type, int id) {
  const HRSRC resource = FindResourceW(ThisModule(), MAKEINTRESOURCEW(id), type);
  if (!resource) return {};
  const void* data = LockResource(LoadResource(ThisModule(), resource));
  return data ? AsBytes(data, SizeofResource(ThisModule(), resource)) : ByteView();
}

HICON ResourceIcon(int id) { return LoadIconW(ThisModule(), MAKEINTRESOURCEW(id)); }

}  // namespace zorv::winkit
