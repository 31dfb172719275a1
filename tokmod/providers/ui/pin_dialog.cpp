#include "tokmod/providers/ui/pin_dialog.h"

#include "tokmod/core/platform/thread_mutex.h"
#include "tokmod/providers/ui/multi_language.h"

namespace zorv::tokmod {
namespace {

constexpr LONG kKeyboardMinWidth = 600;
constexpr LONG kKeyboardExtraHeight = 200;

struct SharedChoices {
  ThreadMutex mutex;
  PinDialogChoices choices;
};

SharedChoices& Choices() {
  static SharedChoices shared;
  return shared;
}

SIZE WindowSize(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

void PinEntry::Wipe() {
  zorv::Wipe(current);
  zorv::Wipe(newPin);
  zorv::Wipe(confirmation);
  changeRequested = false;
}

PinDialogChoices PinDialogChoices::Load() {
  ThreadMutexHolder hold(Choices().mutex);
  return Choices().choices;
}

void PinDialogChoices::Save(const PinDialogChoices& choices) {
  ThreadMutexHolder hold(Choices().mutex);
  Choices().choices = choices;
}

CPinDialog::CPinDialog(int templateId, HWND owner) : CBaseDialog(templateId, owner) {
  AddHandler(WM_DRAWITEM, [this](WPARAM, LPARAM item) {
    return OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(item));
  });
  AddHandler(WM_PAINT, [this](WPARAM, LPARAM) { return OnPaint(); });
  AddHandler(WM_LBUTTONDOWN, [this](WPARAM, LPARAM position) { return OnClick(position); });
}

void CPinDialog::AddField(int editId, int overlayId, SecureWString& value) {
  fields_.push_back(std::make_unique<Field>(editId, overlayId, &value));
}

void CPinDialog::AttachFields(size_t maxLength) {
  baseSize_ = WindowSize(Handle());
  keyboard_.Clear();
  for (const auto& field : fields_) {
    if (field->value->size() > maxLength) field->value->resize(maxLength);
    std::ignore = field->edit.Attach(Item(field->editId));
    field->overlay.Attach(Item(field->overlayId));
    SendMessageW(Item(field->editId), EM_LIMITTEXT, maxLength, 0);
    field->overlay.SetMaxLength(maxLength);
    field->edit.SetText(*field->value, false);
    field->overlay.Clear();
    ShowItem(field->overlayId, false);
  }
}

void CPinDialog::ShowKeyboard(bool shown) {
  if (shown == KeyboardShown()) return;
  const SIZE size =
      shown ? SIZE{std::max(baseSize_.cx, kKeyboardMinWidth), baseSize_.cy + kKeyboardExtraHeight}
            : baseSize_;
  SetWindowPos(Handle(), nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterOnMonitor(Handle());
  if (shown) {
    RECT client = {};
    GetClientRect(Handle(), &client);
    keyboard_.Layout(Handle(), CSoftKeyboard::AreaIn(client));
  } else {
    keyboard_.Clear();
  }
  for (const auto& field : fields_) {
    if (shown) {
      field->overlay.SetText(field->edit.GetText());
      field->edit.NotifyParent();
    } else {
      field->edit.SetText(field->overlay.Text(), false);
      field->overlay.Clear();
    }
    ShowItem(field->editId, !shown);
    ShowItem(field->overlayId, shown);
  }
  Activate(active_);
  InvalidateRect(Handle(), nullptr, TRUE);
}

SecureWString CPinDialog::FieldText(size_t field) const {
  const Field& f = *fields_.at(field);
  return KeyboardShown() ? f.overlay.Text() : f.edit.GetText();
}

void CPinDialog::SaveFields() {
  for (size_t i = 0; i < fields_.size(); ++i) *fields_[i]->value = FieldText(i);
}

void CPinDialog::Activate(size_t field) {
  active_ = std::min(field, fields_.size() - 1);
  for (size_t i = 0; i < fields_.size(); ++i) fields_[i]->overlay.SetActive(i == active_);
  if (!KeyboardShown()) SetFocus(Item(fields_[active_]->editId));
}

size_t CPinDialog::FindField(int id) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i]->editId == id || fields_[i]->overlayId == id) return i;
  }
  return SIZE_MAX;
}

void CPinDialog::ShowMessage(int textId, const wchar_t* english, int captionId,
                             const wchar_t* caption, UINT style) const {
  MessageBoxW(Handle(), LocalizeString(textId, english).c_str(),
              LocalizeString(captionId, caption).c_str(), style);
}

INT_PTR CPinDialog::OnDrawItem(const DRAWITEMSTRUCT& item) {
  const size_t field = FindField(static_cast<int>(item.CtlID));
  if (field == SIZE_MAX) {
    DrawOther(item);
  } else {
    fields_[field]->overlay.Draw(item);
  }
  return TRUE;
}

INT_PTR CPinDialog::OnPaint() {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(Handle(), &paint);
  keyboard_.Paint(dc);
  EndPaint(Handle(), &paint);
  return TRUE;
}

INT_PTR CPinDialog::OnClick(LPARAM position) {
  const POINT point = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  if (!KeyboardShown() || !keyboard_.HitTest(point)) return FALSE;
  if (const std::optional<SoftKey> key = keyboard_.OnClick(point)) {
    fields_[active_]->overlay.OnKey(*key);
    OnFieldChanged(active_);
  }
  return TRUE;
}

}  // namespace zorv::tokmod
