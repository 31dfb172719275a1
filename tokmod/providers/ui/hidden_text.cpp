#include "tokmod/providers/ui/hidden_text.h"

#include "base/system_random.h"
#include "tokmod/mechanisms/cipher/soft_engines.h"

namespace zorv::tokmod {

HiddenText::HiddenText() {
  // Without a random key the text stays enciphered under the zero key: still no clear copy.
  std::ignore = SystemRandom(key_);
}

void HiddenText::Store(SecureWString& text) {
  const ByteView units(reinterpret_cast<const uint8_t*>(text.data()),
                       text.size() * sizeof(wchar_t));
  Wipe(enciphered_);
  enciphered_ = Crypt(units);
  Wipe(text);
}

SecureWString HiddenText::Reveal() const {
  const SecureBytes units = Crypt(enciphered_);
  return SecureWString(reinterpret_cast<const wchar_t*>(units.data()),
                       units.size() / sizeof(wchar_t));
}

// RC4 restarts from the key each time, so the same call both enciphers and deciphers.
SecureBytes HiddenText::Crypt(ByteView in) const {
  SecureBytes out(in.size());
  if (in.empty()) return out;
  RC4Soft cipher;
  cipher.SetKey(key_, true);
  cipher.Ecb(in, out, true);
  return out;
}

bool ReplayEdit(SecureWString& text, EditKind kind, wchar_t character, Selection before,
                size_t visibleLength, size_t limit) {
  if (before.start > text.size() || before.start > before.end) return false;
  const size_t start = before.start, end = std::min(before.end, text.size());
  if (kind == EditKind::kInsert && text.size() >= limit && start == end) return false;

  text.erase(start, end - start);
  size_t position = start;
  switch (kind) {
    case EditKind::kInsert:
      while (text.size() < visibleLength) text.insert(position++, 1, character);
      break;
    case EditKind::kDeleteForward:
      while (text.size() > visibleLength && position < text.size()) text.erase(position, 1);
      break;
    case EditKind::kDeleteBackward:
      while (text.size() > visibleLength && position > 0) text.erase(--position, 1);
      break;
  }
  return true;
}

}  // namespace zorv::tokmod
