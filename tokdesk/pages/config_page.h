#pragma once

#include "base/registry_key.h"
#include "tokdesk/common/label.h"
#include "tokdesk/common/secret_edit.h"
#include "tokdesk/controls/skin_check_box.h"
#include "tokdesk/pages/page.h"

namespace zorv::tokdesk {

// The settings that both programs read from the product key: the certificate expiry reminder,
// the proxy with its credentials, and the web page to open when a token is plugged in. Every change
// is saved at once, which needs an administrator; the page offers to restart the program as one.
class CConfigPage : public CPage {
 public:
  CConfigPage();

  bool PreTranslateMessage(MSG& message) override;

 protected:
  bool OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(int id, int code) override;

 private:
  enum Group { kReminder = 4097, kConnection = 4098, kWebsite = 4099 };

  void SetUpControls();
  void RelaunchElevated();
  void LoadSettings();
  void LoadReminder(const RegistryKey& key);
  void LoadWebsite(const RegistryKey& key);
  void LoadProxy(const RegistryKey& key);
  void LoadCredentials(const RegistryKey& key);
  void DisableProxy();
  void ClearCredentials();
  void SaveSettings(Group group);
  [[nodiscard]] bool SaveConnection(const RegistryKey& key) const;
  void OnBoxClicked(int id);
  void OnEdited(int id);
  // Changes controls without saving each change.
  template <typename Change>
  void Quietly(Change change);

  // While set, the edits and the authentication box do not save.
  bool m_loading = true;
  const bool m_administrator;
  // Until the user changes the credentials on this page, a save leaves the stored ones as they are:
  // what the page shows of them may be less than what is stored.
  bool m_credentialsChanged = false;
  bool m_passwordChanged = false;

  desk::CLabel m_title, m_reminderCaption, m_daysLabel, m_connectionCaption, m_addressLabel,
      m_portLabel, m_userLabel, m_passwordLabel, m_websiteCaption, m_websiteHint, m_urlLabel;
  CSkinCheckBox m_reminderBox, m_proxyBox, m_websiteBox;
  winkit::Window m_days, m_address, m_port, m_authenticate, m_user, m_url;
  desk::CSecretEdit m_password;
};

}  // namespace zorv::tokdesk
