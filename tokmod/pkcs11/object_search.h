#pragma once

#include "tokmod/core/slots/slot.h"

namespace zorv::tokmod {

// The token objects that matched a template when the search began. Session objects are never found.
class ObjectSearch {
 public:
  // Whether every entry has the value that its length promises.
  static bool IsSearchable(AttributeTemplate wanted);

  // The slot is locked and refreshed.
  ObjectSearch(Slot& slot, AttributeTemplate wanted);

  // CK_INVALID_HANDLE at the end. A private object that is passed over does not come again.
  CK_OBJECT_HANDLE Next(bool includePrivate);

 private:
  ObjList results_;
  size_t position_ = 0;
};

}  // namespace zorv::tokmod
