#pragma once

#include <functional>
#include <map>
#include <memory>

#include "tokdesk/common/message_box_buttons.h"
#include "winkit/dialog.h"

namespace zorv::desk {

// What differs between the two programs' message boxes.
struct MessageBoxLook {
  // A hidden popup without controls: it gives the frame, the font and the window class.
  int templateId = 0;
  std::wstring title = {};
  // Beside the text; the box does not own it.
  HICON icon = nullptr;
  // This message ends the box as if the button `closeResult` had been pressed.
  UINT closeMessage = 0;
  int closeResult = IDCANCEL;
  // Below HKEY_CURRENT_USER; answers are remembered in its subkey "MessageBoxes".
  std::wstring profileKey = {};
  MsgBoxButtons (*buttons)(UINT style) = StandardButtons;
  // Translated captions by button id, in place of the built-in ones.
  std::map<int, std::wstring> captions = {};
  // Makes the object of a skinned button; without it the buttons are plain.
  std::function<std::unique_ptr<winkit::Window>()> makeButton = {};
  std::optional<COLORREF> background = {};
};

// A message box that takes the Windows style word and the MBF_ bits, lays itself out from its
// text, and can remember its answer and count down. Override OnInitDialog to add to the frame.
class CMessageBoxDialog : public winkit::Dialog {
 public:
  static constexpr int kRememberCheckBoxId = 19;
  static constexpr int kMessageId = 20;

  // An answer is remembered under `helpId`, or without one under a sum over the message.
  CMessageBoxDialog(MessageBoxLook look, std::wstring message, UINT style, DWORD helpId = 0);

  // After this many seconds the box ends with its default button; 0 is never.
  void SetCountdown(unsigned seconds) { m_countdown = seconds; }

  // The id of the button that ended the box, or of the remembered one without showing anything.
  int DoModal(HWND owner);

  bool PreTranslateMessage(MSG& message) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(int id, int code) override;
  bool OnInitDialog() override;

 private:
  bool Remembers() const { return m_style & (MBF_REMEMBER_DISPLAY | MBF_REMEMBER_ANSWER); }
  std::wstring RememberKey() const;
  std::wstring ProfileSection() const { return m_look.profileKey + L"\\MessageBoxes"; }
  void EndWithButton(int id);
  void Escape();
  void ShowHelp();
  void OnCountdownTick();
  std::wstring Caption(const MsgBoxButton& button) const;

  void CreateControl(Window& control, winkit::WindowSpec spec);
  SIZE CreateIconControl();
  SIZE CreateMessageControl(int iconWidth);
  SIZE CreateCheckBox();
  SIZE CreateButtonControls();
  void DefineLayout();
  void ApplyFrameStyles();
  SIZE Units(int x, int y) const;
  HFONT Font() const { return reinterpret_cast<HFONT>(Send(WM_GETFONT)); }

  MessageBoxLook m_look;
  std::wstring m_message;
  UINT m_style;
  DWORD m_helpId;
  unsigned m_countdown = 0;
  MsgBoxButtons m_buttons;
  std::vector<std::unique_ptr<Window>> m_buttonCtrls;
  Window m_iconCtrl, m_messageCtrl, m_checkBox;
};

}  // namespace zorv::desk
