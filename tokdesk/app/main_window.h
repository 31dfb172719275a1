#pragma once

#include <deque>
#include <memory>

#include "base/win32_handles.h"
#include "tokdesk/common/label.h"
#include "tokdesk/controls/image_button.h"
#include "tokdesk/controls/skin_background.h"
#include "tokdesk/controls/skin_button.h"
#include "tokdesk/controls/tip_static.h"
#include "tokdesk/token/token_manager.h"
#include "winkit/dialog.h"

namespace zorv::tokdesk {

// The token manager's only top-level window: page buttons, the token list with its Login/Logout
// button, the health indicator and the links, around the page area.
//
// What can take away the page or the token that a handler is using (a token's arrival or
// removal, a page change, the idle logout) waits while any handler of a page or a dialog of this
// thread runs, and is carried out between two messages of the window's own loop.
class CTokenManagerDlg final : public winkit::Dialog, private TokenEvents {
 public:
  static constexpr UINT_PTR IDT_AUTO_LOGOUT = 1;

  CTokenManagerDlg(UniqueHandle instanceMutex, bool startedElevated);
  ~CTokenManagerDlg() override;

 protected:
  bool OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(int id, int code) override;
  void OnOK() override {}
  void AfterMessage() override;

 private:
  struct Deferred {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };

  // The monitor's side.
  void OnTokenInserted(CK_SLOT_ID slot) override;
  void OnTokenRemoved(CK_SLOT_ID slot) override;
  static void RelayTokenEvent(UINT message, CK_SLOT_ID slot);

  void SetUpControls();
  void SetUpToolTips();
  bool IsDeferred(UINT message) const;
  bool MayChangePages() const;
  void HandleDeferred(const Deferred& message);
  LRESULT OnToolTipNeedText(NMHDR& header);
  void OnLButtonDown(int y);
  void OnClose();
  void OnHelp();
  void OnSupport();
  void OnAbout();
  void OnUpdate();

  // Page switching.
  void ShowPage(int id, LPARAM parameter);
  void ShowSubPage(int id, LPARAM parameter);
  void CloseSubPage();
  void ClosePage();
  void HighlightPageButton(int id);
  void OnShowPageMessage(int id, LPARAM parameter);
  void PlacePage(winkit::Dialog& page, const RECT& rect);

  // The token list, the login state and the idle logout.
  void OnInitTokenManager();
  void OnTokenInsertedMessage(CK_SLOT_ID slot);
  void OnTokenRemovedMessage(CK_SLOT_ID slot);
  void OnRefreshTokenList(WPARAM slot);
  void OnSelChangeToken();
  void OnLoginLogout();
  bool UpdateLoginButton();
  void RestartAutoLogoutTimer(WPARAM defaultSeconds);
  void OnAutoLogoutTimer();
  void CheckKeyPairWithoutCertificate();
  void RebuildTokenList();
  // Rebuilds the list of a registry that is not empty. When `slot` was the current slot, the
  // lowest one takes its place and is asked about a key pair without a certificate.
  void ListTokensInPlaceOf(CK_SLOT_ID slot);
  void SelectSlotEntry(CK_SLOT_ID slot);
  void ShowNoToken();
  void EnableTokenButtons(bool enabled);
  void SetLoginText(bool loggedIn);
  CK_SLOT_ID SelectedSlot() const;
  bool AnyTokenLoggedIn();

  CSkinBackground m_skin;
  winkit::Window m_tokenList;
  CImageButton m_close, m_minimise, m_manageToken;
  desk::CLabel m_healthCaption;
  CTipStatic m_health;
  CSkinButton m_login;
  CImageButton m_tools, m_home, m_configuration, m_certificate;
  desk::CLabel m_update, m_support, m_help, m_about;
  UniqueHandle m_instanceMutex;
  bool m_startedElevated;
  std::unique_ptr<winkit::Dialog> m_page, m_subPage;
  int m_pageId = -1, m_subPageId = -1;
  CTokenInventory m_inventory;
  std::deque<Deferred> m_deferred;
  HWND m_toolTip = nullptr;
  std::wstring m_tipText;
  CTokenManager& m_tokens = CTokenManager::Instance();
};

}  // namespace zorv::tokdesk
