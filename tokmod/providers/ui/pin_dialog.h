#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "tokmod/providers/ui/base_dialog.h"
#include "tokmod/providers/ui/sec_edit.h"
#include "tokmod/providers/ui/sk_editor.h"
#include "tokmod/providers/ui/soft_keyboard.h"

namespace zorv::tokmod {

// What one PIN dialog run asks of the user. It belongs to one CLoginUI and is wiped on every way
// out of it.
struct PinEntry {
  SecureWString current;  // the PIN to log in with, or the old PIN of a change
  SecureWString newPin;
  SecureWString confirmation;
  bool changeRequested = false;

  void Wipe();
};

// The check boxes that carry over from one PIN dialog to the next in this process.
struct PinDialogChoices {
  bool checkStrength = false;
  bool keyboardInLogin = false;
  bool keyboardInChange = false;

  static PinDialogChoices Load();
  static void Save(const PinDialogChoices& choices);
};

// The part that both PIN dialogs share: each PIN is a CSecEdit with a CSKEditor over it, and the
// soft keyboard, when shown, types into the overlay of the active field.
class CPinDialog : public CBaseDialog {
 protected:
  struct Field {
    int editId;
    int overlayId;
    SecureWString* value;
    CSecEdit edit;
    CSKEditor overlay;
  };

  CPinDialog(int templateId, HWND owner);

  void AddField(int editId, int overlayId, SecureWString& value);
  // For WM_INITDIALOG: takes the fields over, limited to `maxLength`, with their values.
  void AttachFields(size_t maxLength);
  // Grows the dialog to hold the keyboard, or shrinks it back; the texts follow.
  void ShowKeyboard(bool shown);
  bool KeyboardShown() const { return !keyboard_.Empty(); }
  SecureWString FieldText(size_t field) const;
  // Copies each field's text into its value.
  void SaveFields();
  void Activate(size_t field);
  // The field of that edit or overlay id, or SIZE_MAX.
  size_t FindField(int id) const;
  void ShowMessage(int textId, const wchar_t* english, int captionId, const wchar_t* caption,
                   UINT style) const;

  virtual void OnFieldChanged(size_t field) = 0;
  virtual void DrawOther(const DRAWITEMSTRUCT&) {}

 private:
  INT_PTR OnDrawItem(const DRAWITEMSTRUCT& item);
  INT_PTR OnPaint();
  INT_PTR OnClick(LPARAM position);

  std::vector<std::unique_ptr<Field>> fields_;
  CSoftKeyboard keyboard_;
  SIZE baseSize_ = {};
  size_t active_ = 0;
};

}  // namespace zorv::tokmod
