#pragma once

#include "base/secure_memory.h"

namespace zorv::tokmod {

// The real text behind a PIN field's stars, kept enciphered under a key of its own, so that no
// clear copy stays in memory between two edits.
class HiddenText {
 public:
  HiddenText();

  // Wipes `text`.
  void Store(SecureWString& text);
  SecureWString Reveal() const;
  void Clear() { Wipe(enciphered_); }
  bool Empty() const { return enciphered_.empty(); }

 private:
  SecureBytes Crypt(ByteView in) const;

  SecureArray<8> key_;
  SecureBytes enciphered_;
};

enum class EditKind { kInsert, kDeleteForward, kDeleteBackward };

// The edit field's selection before a change, start not above end.
struct Selection {
  size_t start;
  size_t end;
};

// Makes on `text` the change that the field has just made to its stars, from the selection before
// it and the number of stars after it. False when the two disagree, or the field was full.
bool ReplayEdit(SecureWString& text, EditKind kind, wchar_t character, Selection before,
                size_t visibleLength, size_t limit);

}  // namespace zorv::tokmod
