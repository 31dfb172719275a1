/*
 * Places skinned controls on a host dialog that runs on its own thread, and checks what they draw,
 * report and answer. Whatever touches a control's state goes through ControlHost::Run, which hands
 * a function to the host's thread; the test's thread then sends input and reads pixels through a
 * WindowDriver. Painting and posted input take effect later, so the checks poll with WaitUntil,
 * Shows or Settled instead of looking once. The background test at the end needs no host and draws
 * into a memory device context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "tests/support/window_driver.h"
#include "tokdesk/common/label.h"
#include "tokdesk/controls/image_button.h"
#include "tokdesk/controls/notify_list_box.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/controls/skin_background.h"
#include "tokdesk/controls/skin_button.h"
#include "tokdesk/controls/skin_check_box.h"
#include "tokdesk/controls/tip_static.h"
#include "tokdesk/res/resource.h"
#include "winkit/dialog_thread.h"

namespace zorv::tokdesk {
namespace {

using test::WaitUntil;
using test::WindowDriver;

// The two grounds differ in every channel, so a control that kept the old one cannot pass for one
// that shows the new.
constexpr COLORREF kGround = RGB(40, 160, 90);
constexpr COLORREF kOtherGround = RGB(200, 60, 140);
constexpr UINT kRunMessage = WM_APP + 1;

// A plain window on a user-interface thread of its own, which holds the controls under test and
// notes every command that reaches it.
class ControlHost : public winkit::Dialog {
 public:
  struct Command {
    int id;
    int code;
    bool checkBoxTicked;  // What the check box said while its parent heard of the click.
  };

  ControlHost() : Dialog(IDD_MESSAGE_BOX) {}

  // Runs `action` on the host's thread, where the controls belong.
  void Run(std::function<void()> action) {
    // The call has to be synchronous: it passes the address of a parameter, and the actions
    // capture locals of the test by reference.
    Send(kRunMessage, 0, reinterpret_cast<LPARAM>(&action));
  }

  // Returns a copy made under the lock, so the caller can go through it while the host's thread
  // adds more.
  std::vector<Command> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  bool Heard(int id) {
    return std::ranges::any_of(Commands(), [id](const Command& c) { return c.id == id; });
  }

  void Paint(COLORREF ground) {
    SetBackground(ground);
    // The children are included because the controls show the ground behind them and would
    // otherwise keep the old colour.
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }

  // Null unless a test sets it; commands are then noted as not ticked. It is set and read on the
  // host's thread.
  CSkinCheckBox* checkBox = nullptr;

 protected:
  bool OnInitDialog() override {
    // Large enough for the controls of all tests, which reach as far as x = 330 and y = 190.
    SetWindowPos(Handle(), nullptr, 0, 0, 460, 360, SWP_NOZORDER | SWP_NOMOVE);
    SetBackground(kGround);
    Show();
    return false;
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != kRunMessage) return Dialog::WindowProc(message, wParam, lParam);
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 0;
  }

  bool OnCommand(int id, int code) override {
    std::lock_guard lock(mutex_);
    // The state is read during the notification itself. A later look from the test's thread could
    // not tell whether the flip came before or after it.
    commands_.push_back({id, code, checkBox && checkBox->IsChecked()});
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<Command> commands_;
};

// Each test gets a new host, thread and set of controls; a control that the test does not place
// stays without a window.
class SkinnedControlsTest : public testing::Test {
 protected:
  // Makes `control` a child of the host, on the host's thread.
  WindowDriver Place(winkit::Window& control, const wchar_t* className, int id, RECT rect,
                     DWORD style = 0, const std::wstring& text = L"") {
    host_.Run([&] {
      control.Create({.className = className,
                      .text = text,
                      .style = WS_CHILD | WS_VISIBLE | style,
                      .rect = rect,
                      .parent = host_.Handle(),
                      .id = id});
    });
    // Run returns after Create has finished, so the handle is set by now.
    return WindowDriver(control.Handle());
  }

  // Waits until a point of `control` shows `colour`, and says what it showed instead.
  static testing::AssertionResult Shows(const WindowDriver& control, POINT at, COLORREF colour) {
    if (WaitUntil([&] { return control.PixelAt(at.x, at.y) == colour; })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << std::hex << "shows " << control.PixelAt(at.x, at.y) << ", not " << colour;
  }

  // What a point shows once it has stopped changing.
  static COLORREF Settled(const WindowDriver& control, POINT at) {
    // No colour made with RGB equals this value, so a first reading cannot count as settled.
    COLORREF last = CLR_INVALID;
    std::ignore = WaitUntil([&] {  // A picture that keeps changing fails its test afterwards.
      const COLORREF now = control.PixelAt(at.x, at.y);
      // Stores the new reading and compares it with the one before: readings A, B, B end the wait
      // at the third.
      return std::exchange(last, now) == now;
    });
    return last;
  }

  static bool IsGrey(COLORREF colour) {
    return GetRValue(colour) == GetGValue(colour) && GetGValue(colour) == GetBValue(colour);
  }

  ControlHost host_;
  desk::CLabel plainLabel_, linkLabel_;
  CSkinButton bareButton_, normalOnlyButton_, fullButton_, disabledButton_;
  CImageButton imageButton_;
  CTipStatic tip_;
  CSkinCheckBox checkBox_, halfCheckBox_;
  CNotifyListBox list_;
  // Destroyed first, on its own thread, with every control above.
  std::optional<winkit::DialogThread> thread_{std::in_place, host_};
};

TEST_F(SkinnedControlsTest, OnlyALinkLabelTakesClicksAndShowsTheHand) {
  const WindowDriver plain = Place(plainLabel_, L"Static", 101, {10, 10, 110, 30}, 0, L"Plain");
  const WindowDriver link = Place(linkLabel_, L"Static", 102, {10, 40, 110, 60}, 0, L"Support");
  host_.Run([&] { linkLabel_.MakeLink(); });

  plain.Click();
  link.Click();
  // The plain label was clicked first, so a command from it would be expected by the time the
  // link's has arrived.
  ASSERT_TRUE(WaitUntil([&] { return host_.Heard(102); }));
  EXPECT_EQ(host_.Commands().front().code, STN_CLICKED);
  EXPECT_FALSE(host_.Heard(101));

  // The low word is the hit-test code and the high word the mouse message. An answer of TRUE means
  // that the label has set the cursor itself.
  const LPARAM hover = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
  EXPECT_TRUE(link.Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(link.Handle()), hover));
  EXPECT_FALSE(plain.Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(plain.Handle()), hover));
}

TEST_F(SkinnedControlsTest, ABoldLabelIsDrawnWiderThanARegularOne) {
  const WindowDriver bold =
      Place(plainLabel_, L"Static", 101, {10, 10, 210, 40}, 0, L"Notification");
  const WindowDriver regular =
      Place(linkLabel_, L"Static", 102, {10, 50, 210, 80}, 0, L"Notification");
  host_.Run([&] {
    plainLabel_.SetStyle(kTitleStyle);
    // Same size and colour as the other label, so the weight alone accounts for a difference in
    // width.
    linkLabel_.SetStyle({{kTitleStyle.font.tenthsOfPoint, FW_NORMAL}, kTitleStyle.colour});
  });
  // Tahoma Bold is about a sixth wider than Tahoma at the same size.
  const auto wider = [&] { return bold.InkWidth(kGround) * 100 > regular.InkWidth(kGround) * 115; };
  // The comparison stays in whole numbers: 120 against 100 pixels gives 12000 > 11500 and passes,
  // 114 against 100 gives 11400 and does not.
  EXPECT_TRUE(WaitUntil(wider)) << bold.InkWidth(kGround) << " against "
                                << regular.InkWidth(kGround);
}

TEST_F(SkinnedControlsTest, ControlsShowWhatLiesBehindThemNowAndNotBefore) {
  const WindowDriver label = Place(plainLabel_, L"Static", 101, {10, 10, 200, 40}, 0, L"");
  const WindowDriver button = Place(bareButton_, L"Button", 103, {10, 50, 100, 80}, 0, L"Go");
  for (const COLORREF ground : {kGround, kOtherGround}) {
    // The first round paints the colour the host already has; the second shows whether a control
    // held on to the earlier ground.
    host_.Run([&] { host_.Paint(ground); });
    EXPECT_TRUE(Shows(label, {100, 15}, ground));
    // Without pictures a button shows no caption either.
    for (const POINT at : {POINT{2, 2}, POINT{45, 15}, POINT{87, 27}}) {
      EXPECT_TRUE(Shows(button, at, ground));
    }
  }
}

TEST_F(SkinnedControlsTest, AButtonShowsThePictureOfItsState) {
  const RECT rect = {0, 0, 120, 32};
  const POINT inside = {60, 3};  // Clear of the caption.
  const auto place = [&](CSkinButton& button, int id, ButtonImages images) {
    const WindowDriver driver = Place(button, L"Button", id, rect, 0, L"Go");
    host_.Run([&] { button.SetImages(images); });
    // The ids set the rows: 110, 111 and 112 go to y = 10, 50 and 90. At a height of 32 this
    // leaves gaps of 8 pixels, so no button covers another.
    MoveWindow(driver.Handle(), 10, 10 + 40 * (id - 110), 120, 32, TRUE);
    return driver;
  };
  const WindowDriver normalOnly = place(normalOnlyButton_, 110, {IMG_BUTTON});
  const WindowDriver full =
      place(fullButton_, 111, {IMG_BUTTON, IMG_BUTTON_HOVER, IMG_BUTTON_SELECTED});
  const WindowDriver disabled = place(disabledButton_, 112, {IMG_BUTTON});

  const COLORREF normal = Settled(normalOnly, inside);
  // The message goes straight to each window, so two buttons can be told of the mouse without
  // moving the real pointer.
  normalOnly.Post(WM_MOUSEMOVE, 0, MAKELPARAM(inside.x, inside.y));
  full.Post(WM_MOUSEMOVE, 0, MAKELPARAM(inside.x, inside.y));
  const COLORREF hovered = Settled(full, inside);
  EXPECT_NE(normal, hovered);
  EXPECT_TRUE(Shows(normalOnly, inside, normal));  // No hover picture: the normal one stays.

  host_.Run([&] { fullButton_.SetSelected(true); });
  const COLORREF selected = Settled(full, inside);
  EXPECT_NE(selected, hovered);
  full.Post(WM_MOUSELEAVE);
  // The selected picture outranks the hover picture, and the end of hovering must not bring back
  // the normal one.
  EXPECT_TRUE(Shows(full, inside, selected));

  host_.Run([&] { disabledButton_.Enable(false); });
  // No picture was given for the disabled state, so the ground shows and not the normal picture.
  EXPECT_TRUE(Shows(disabled, inside, kGround));
  EXPECT_FALSE(disabled.IsEnabled());
}

TEST_F(SkinnedControlsTest, ADisabledImageButtonTurnsGrey) {
  const WindowDriver button =
      Place(imageButton_, L"Button", 120, {10, 10, 85, 85}, 0, L"");  // All picture.
  host_.Run([&] {
    host_.Paint(RGB(255, 255, 255));  // What shows through stays grey too.
    imageButton_.SetImages({IMG_HOME, IMG_HOME_HOVER, IMG_HOME_SELECTED});
  });
  const POINT middle = {37, 37};
  const COLORREF coloured = Settled(button, middle);
  // Both conditions must hold before the button is disabled. If the middle were grey from the
  // start, the last check would pass without any change.
  ASSERT_NE(coloured, kGround);
  ASSERT_FALSE(IsGrey(coloured));
  host_.Run([&] { imageButton_.SetEnabled(false); });
  EXPECT_TRUE(WaitUntil([&] { return IsGrey(button.PixelAt(middle.x, middle.y)); }));
}

TEST_F(SkinnedControlsTest, TheIndicatorKeepsItsPictureForALevelBeyondThem) {
  const WindowDriver tip = Place(tip_, L"Static", 130, {10, 10, 144, 160});
  host_.Run([&] { tip_.SetImages({IMG_HEALTH_SERIOUS, IMG_HEALTH_MINOR, IMG_HEALTH_GOOD}); });
  const POINT middle = {67, 60};
  std::vector<COLORREF> pictures;
  for (size_t level = 0; level < CTipStatic::kLevels; ++level) {
    host_.Run([&] { tip_.SetLevel(level); });
    pictures.push_back(Settled(tip, middle));
    // The index runs against the level: level 0 has the highest index and the top level has index
    // 0.
    EXPECT_EQ(tip_.GetTipIndex(), CTipStatic::kLevels - 1 - level);
  }
  // A set drops equal colours, so the sizes agree only if each level showed a colour of its own.
  EXPECT_EQ(std::set(pictures.begin(), pictures.end()).size(), pictures.size());

  host_.Run([&] { tip_.SetLevel(1); });
  // Level 3 has no picture. The index goes to 0, as for the top level, but the picture stays that
  // of level 1, so index and picture disagree here.
  host_.Run([&] { tip_.SetLevel(3); });
  EXPECT_EQ(tip_.GetTipIndex(), 0u);
  EXPECT_TRUE(Shows(tip, middle, pictures[1]));
}

TEST_F(SkinnedControlsTest, ACheckBoxFlipsBeforeItsParentHearsAndTakesItsPicturesSize) {
  const WindowDriver box = Place(checkBox_, L"Button", 140, {10, 10, 90, 90});
  host_.Run([&] {
    checkBox_.SetImages({.normal = IMG_CHECK_OFF, .selected = IMG_CHECK_ON});
    host_.checkBox = &checkBox_;
  });
  const RECT picture = winkit::Image::FromResource(IMG_CHECK_OFF).Bounds();
  // The control was placed at 80 by 80 and has to take the size of its picture after SetImages.
  EXPECT_TRUE(WaitUntil([&] {
    const RECT shown = box.ScreenRect();
    return winkit::Width(shown) == picture.right && winkit::Height(shown) == picture.bottom;
  }));

  box.Click();
  ASSERT_TRUE(WaitUntil([&] { return host_.Heard(140); }));
  // A tick noted during the command proves that the box had flipped before its parent heard of the
  // click.
  EXPECT_TRUE(host_.Commands().back().checkBoxTicked);
  EXPECT_TRUE(box.IsChecked());
  box.Click();
  EXPECT_TRUE(WaitUntil([&] { return !box.IsChecked(); }));

  // Without a picture for the ticked state it is not drawn, and keeps its size.
  const WindowDriver half = Place(halfCheckBox_, L"Button", 141, {200, 10, 290, 90});
  host_.Run([&] {
    halfCheckBox_.SetImages({.normal = IMG_CHECK_OFF});
    halfCheckBox_.SetCheck(true);
  });
  EXPECT_TRUE(Shows(half, {45, 45}, kGround));
  EXPECT_EQ(winkit::Width(half.ScreenRect()), 90);
}

TEST_F(SkinnedControlsTest, OnlyRowsWithAFixHaveAButtonAndItFollowsTheScrolling) {
  const WindowDriver list = Place(list_, L"ListBox", 150, {10, 10, 330, 190},
                                  LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT |
                                      LBS_DISABLENOSCROLL | WS_VSCROLL);
  // Row 0 is a valid answer, so -1 stands for no fix run yet.
  std::atomic<int> fixed = -1;
  host_.Run([&] {
    for (int row = 0; row < 8; ++row) {
      std::function<void()> fix;
      // Rows 0, 2, 4 and 6 get a fix; the odd rows pass an empty function, which means no button.
      if (row % 2 == 0) fix = [&fixed, row] { fixed = row; };
      list_.AddItem(L"Problem " + std::to_wstring(row), fix, RGB(170, 20, 20));
    }
  });
  // A row's button has the id ID_FIX_NOW_FIRST plus the row. Buttons come and go with the
  // scrolling, so each check looks them up again.
  const auto button = [&](int row) {
    return list.FindControl(CNotifyListBox::ID_FIX_NOW_FIRST + row);
  };
  EXPECT_FALSE(button(1));
  ASSERT_TRUE(button(0));
  EXPECT_EQ(button(0).Text(), L"Fix Now");
  button(0).Click();
  EXPECT_TRUE(WaitUntil([&] { return fixed == 0; }));

  const int firstTop = button(2).ScreenRect().top;
  list.Send(LB_SETTOPINDEX, 4);
  EXPECT_TRUE(WaitUntil([&] { return !button(0) && !button(2); }));
  ASSERT_TRUE(button(4));
  list.Send(LB_SETTOPINDEX, 0);
  // The button of row 2 has to return to its exact height, not merely exist again.
  EXPECT_TRUE(WaitUntil([&] { return button(2) && button(2).ScreenRect().top == firstTop; }));
}

TEST(SkinBackgroundTest, AMissingPictureLeavesThePreviousOne) {
  constexpr int kNoSuchImage = 9999;
  // Only the result of Draw matters here, so a memory device context without a window is enough.
  const winkit::UniqueDc dc(CreateCompatibleDC(nullptr));
  CSkinBackground skin;
  skin.Load(kNoSuchImage);
  EXPECT_FALSE(skin.Draw(dc.Get()));  // The default erase runs instead.
  skin.Load(IMG_ABOUT);
  skin.Load(kNoSuchImage);
  EXPECT_TRUE(skin.Draw(dc.Get()));
}

}  // namespace
}  // namespace zorv::tokdesk
