#include "tokmod/providers/ui/select_slot_ui.h"

#include <commctrl.h>

#include <list>

#include "base/text.h"
#include "tokmod/providers/ui/base_dialog.h"
#include "tokmod/providers/ui/dialog_ids.h"
#include "tokmod/providers/ui/multi_language.h"

namespace zorv::tokmod {
namespace {

constexpr int kMarkColumnWidth = 35;
constexpr int kNameColumnWidth = 100;

struct TokenEntry {
  CK_SLOT_ID slotId;
  std::wstring label;
  std::wstring serialNumber;
};

template <size_t Size>
std::string_view TrimmedField(const CK_UTF8CHAR (&field)[Size]) {
  std::string_view text(reinterpret_cast<const char*>(field), Size);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The tokens of `slots` in slot order; a slot whose token cannot be read is left out.
std::list<TokenEntry> ListTokens(const SlotMap& slots) {
  std::list<TokenEntry> entries;
  for (const auto& [id, slot] : slots) {
    if (!slot || !slot->HasToken()) continue;
    LockedSlot locked(slot);
    CK_TOKEN_INFO info = {};
    if (!locked || locked->GetTokenInfo(info) != CKR_OK) continue;
    entries.push_back({id, Utf8ToWide(TrimmedField(info.label)),
                       NarrowToWide(TrimmedField(info.serialNumber), CP_ACP)});
  }
  return entries;
}

// The "Select USBKey" dialog: one row per token, the first chosen from the start.
class CSelectSlotUI : public CBaseDialog {
 public:
  CSelectSlotUI(const SlotMap& slots, HWND owner)
      : CBaseDialog(IDD_SELECT_TOKEN, owner), slots_(slots) {
    AddHandler(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInitDialog(); });
    AddHandler(WM_NOTIFY, [this](WPARAM, LPARAM header) {
      return OnNotify(*reinterpret_cast<const NMHDR*>(header));
    });
    AddHandler(WM_COMMAND, [this](WPARAM wParam, LPARAM) { return OnCommand(LOWORD(wParam)); });
  }

  CK_SLOT_ID Chosen() const { return chosen_; }

 private:
  INT_PTR OnInitDialog() {
    LocalizeDialog(Handle(), IDD_SELECT_TOKEN);
    list_ = Item(IDC_TOKEN_LIST);
    CenterOnMonitor(Handle());
    entries_ = ListTokens(slots_);
    AddColumns();
    FillRows();
    SetDlgItemTextW(Handle(), IDC_SELECT_PROMPT,
                    LocalizeString(1007, L"Select a ZORV-CA token to continue:").c_str());
    ForceForeground(Handle(), true);
    SetFocus(list_);
    return FALSE;
  }

  void AddColumns() const {
    RECT client = {};
    GetClientRect(list_, &client);
    const std::wstring name = LocalizeString(10000, L"Name");
    const std::wstring serial = LocalizeString(10001, L"Serial Number");
    const struct {
      const wchar_t* title;
      int width;
    } columns[] = {{L" ", kMarkColumnWidth},
                   {name.c_str(), kNameColumnWidth},
                   {serial.c_str(), client.right - kMarkColumnWidth - kNameColumnWidth}};
    for (int i = 0; i < static_cast<int>(std::size(columns)); ++i) {
      LVCOLUMNW column = {.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT,
                          .fmt = LVCFMT_LEFT,
                          .cx = columns[i].width,
                          .pszText = const_cast<wchar_t*>(columns[i].title)};
      SendMessageW(list_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  }

  void FillRows() {
    SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    int row = 0;
    for (TokenEntry& entry : entries_) {
      LVITEMW item = {.mask = LVIF_TEXT | LVIF_PARAM,
                      .iItem = row,
                      .pszText = const_cast<wchar_t*>(L""),
                      .lParam = reinterpret_cast<LPARAM>(&entry)};
      SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      SetCell(row, 1, entry.label);
      SetCell(row, 2, entry.serialNumber);
      ++row;
    }
    if (row == 0) return;
    LVITEMW first = {.state = LVIS_FOCUSED | LVIS_SELECTED,
                     .stateMask = LVIS_FOCUSED | LVIS_SELECTED};
    SendMessageW(list_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
  }

  void SetCell(int row, int column, const std::wstring& text) const {
    LVITEMW cell = {.iSubItem = column, .pszText = const_cast<wchar_t*>(text.c_str())};
    SendMessageW(list_, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
  }

  INT_PTR OnNotify(const NMHDR& header) {
    if (header.hwndFrom != list_) return FALSE;
    if (header.code == LVN_DELETEITEM) return TRUE;
    if (header.code != LVN_ITEMCHANGED) return FALSE;
    const int row = static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
    EnableItem(IDOK, row >= 0);
    if (row >= 0) {
      LVITEMW item = {.mask = LVIF_PARAM, .iItem = row};
      SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      chosen_ = reinterpret_cast<const TokenEntry*>(item.lParam)->slotId;
    }
    return TRUE;
  }

  INT_PTR OnCommand(int id) {
    if (id != IDOK && id != IDCANCEL) return FALSE;
    EndWith(id);
    return TRUE;
  }

  const SlotMap slots_;
  std::list<TokenEntry> entries_;
  HWND list_ = nullptr;
  CK_SLOT_ID chosen_ = 0;
};

}  // namespace

HRESULT SelectTokenSlot(HWND owner, const SlotMap& slots, CK_SLOT_ID& chosen) {
  if (slots.empty()) return NTE_FAIL;
  const INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&classes);
  CSelectSlotUI dialog(slots, owner);
  if (dialog.DoModal() == IDCANCEL) return SCARD_W_CANCELLED_BY_USER;
  chosen = dialog.Chosen();
  return S_OK;
}

}  // namespace zorv::tokmod
