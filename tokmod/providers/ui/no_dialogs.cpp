#include "tokmod/providers/ui/login_ui.h"
#include "tokmod/providers/ui/multi_language.h"
#include "tokmod/providers/ui/select_slot_ui.h"

// Until the dialogs exist, every question to the user counts as cancelled.
namespace zorv::tokmod {

int CLoginUI::Run() { return IDCANCEL; }

HRESULT SelectTokenSlot(HWND, const SlotMap&, CK_SLOT_ID&) { return SCARD_W_CANCELLED_BY_USER; }

void kesto::MultiLanguage::ConfigureFromRegistry(const std::wstring&, const std::wstring&) {}

}  // namespace zorv::tokmod
