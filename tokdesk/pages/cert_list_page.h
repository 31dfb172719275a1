#pragma once

#include <vector>

#include "tokdesk/common/label.h"
#include "tokdesk/controls/cert_list_ctrl.h"
#include "tokdesk/pages/page.h"

namespace zorv::tokdesk {

// The key containers of a logged-in token, with their certificates' subjects and expiry dates;
// a certificate can be viewed or saved. Without a login it hands over to the Login page.
class CCertListPage : public CPage {
 public:
  CCertListPage();

 protected:
  bool OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct RowObjects {
    std::optional<CTokenObject> certificate, publicKey, privateKey;
  };

  void LoadList();
  CertListRow MakeRow(CSlotToken& token, const CTokenContainer& container) const;
  const RowObjects* SelectedRow() const;
  CK_RV ReadSelectedCertificate(Bytes& der, bool explain) const;
  CK_RV ViewCertificate() const;
  CK_RV ExportCertificate() const;
  void OnView() const;
  void OnExport() const;

  desk::CLabel m_title;
  CCertListCtrl m_list;
  CTokenInventory m_inventory;
  std::vector<RowObjects> m_rowObjects;
};

}  // namespace zorv::tokdesk
