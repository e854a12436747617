// The main window's design: places and sizes in pixels of a screen of 120
// pixels per inch, where the window font's text "0" is 16 pixels high, and
// the rule that scales them once to the screen at creation.
#pragma once

#include <QRect>
#include <string_view>

namespace tarvelo {

inline constexpr int kDesignPixelsPerInch = 120;
inline constexpr int kDesignTextHeight = 16;
inline constexpr int kDesignFontHeight = 13;  // pixels at 120 pixels per inch

// The window's frame: its place on the screen and outer size, never scaled.
inline constexpr QRect kDesignFrame{100, 100, 668, 418};
inline constexpr int kDesignStatusBarHeight = 19;
// The status bar's first panel, in device pixels, never scaled.
inline constexpr int kStatusPanel0Width = 200;

// One control of the design: its name, and its left, top, width and height
// in its parent's client area (the window's or Panel1's, which share their
// origin).
struct ControlDesign {
  std::string_view name;
  QRect rect;
};

inline constexpr ControlDesign kControlDesigns[] = {
    {"Panel1", QRect(0, 0, 660, 343)},
    {"CheckBox1", QRect(352, 320, 153, 17)},
    {"Filter1", QRect(498, 16, 145, 24)},
    {"StatusBar1", QRect(0, 343, 660, 19)},
    {"DriveComboBox1", QRect(336, 16, 145, 22)},
    {"Dirs1", QRect(336, 48, 145, 145)},
    {"Button1", QRect(336, 208, 145, 25)},
    {"Button2", QRect(336, 248, 145, 25)},
    {"Button3", QRect(336, 288, 145, 25)},
    {"Files1", QRect(498, 48, 145, 281)},
    {"ListBox1", QRect(16, 16, 297, 305)},
};

// The design of the named control; an empty rect for an unknown name.
QRect DesignRect(std::string_view name);

// The window font's height in pixels on a screen of R pixels per inch:
// 13 x R / 120, rounded to the nearest whole number (10 at 96, 16 at 144).
int ScaledFontHeight(int pixels_per_inch);

// A design length scaled by text_height / 16, rounded to the nearest pixel.
int ScaleDesignLength(int length, int text_height);

// A design rect scaled for a window whose font measures text_height for the
// text "0": left, top, right and bottom edges each scaled and rounded, the
// width and height following from the scaled edges. Unchanged at 16.
QRect ScaleDesignRect(const QRect& design, int text_height);

// The size the controls placed on the window need, scaled: up to the right
// edge of Files1, and down to its bottom edge plus the status bar. A client
// area smaller than this scrolls.
QSize ScaledContentSize(int text_height);

}  // namespace tarvelo
