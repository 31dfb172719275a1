#pragma once

#include "winkit/gdi.h"

// The colours and fonts that go with the pictures in tokdesk/res/art.
namespace zorv::tokdesk {

inline constexpr COLORREF kBlack = RGB(0, 0, 0);
inline constexpr COLORREF kWhite = RGB(255, 255, 255);
inline constexpr COLORREF kRed = RGB(255, 0, 0);
inline constexpr COLORREF kCaptionBlue = RGB(0, 102, 179);
inline constexpr COLORREF kDisabledGrey = RGB(120, 128, 136);
inline constexpr COLORREF kRuleGrey = RGB(211, 221, 232);

inline constexpr winkit::FontSpec kBoldFont = {85, FW_BOLD};
inline constexpr winkit::TextStyle kTitleStyle = {{120, FW_BOLD}, kBlack};
inline constexpr winkit::TextStyle kCaptionStyle = {kBoldFont, kCaptionBlue};

}  // namespace zorv::tokdesk
