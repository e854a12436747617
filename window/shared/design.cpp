/*
 * Finds a control's design rectangle by name and scales it to the measured text height, with one
 * rounding routine for fonts and lengths. The functions keep no state, so they can be called in
 * any order.
 */
#include "window/shared/design.h"

namespace tarvelo {

const std::string_view kHelpText =
    "Welcome to Tarvelo!\r"
    "\r"
    "The program creates a HTML file, which includes the links to all files in the "
    "directory you selected.\r"
    "\r"
    "1. Select the directory, in which the files are.\r"
    "If you want your HTML file to include the path to your files (e.g. for a CD-ROM), "
    "check the 'Full path' checkbox.\r"
    "2. Click on the 'Make HTML' button. You can also edit the contents of the left "
    "window manualy.\r"
    "3. Click on 'Save index.html' button to save the contents of the left window to the "
    "current directory.\r"
    "4. If you changed your mind or just want to create another index file click on the "
    "'Clear' button and start over.\r"
    "\r"
    "Enjoy!!!";

namespace {

// value x numerator / denominator rounded half away from zero, as the
// platform's MulDiv does.
int MulDivRounded(long long value, long long numerator, long long denominator) {
  const long long product = value * numerator;
  const long long half = denominator / 2;
  // Division truncates towards zero, so negatives are rounded by magnitude: -8 / 16 becomes -((8 +
  // 8) / 16) = -1.
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

}  // namespace

Rect DesignPlace(std::string_view name) {
  for (const ControlPlace& control : kControlPlaces) {
    if (control.name == name) return control.rect;
  }
  // A misspelt name raises no error; the empty rectangle stays empty when scaled.
  return {};
}

int ScaledFontHeight(int pixels_per_inch) {
  return MulDivRounded(kDesignFontHeight, pixels_per_inch, kDesignPixelsPerInch);
}

int ScaleDesignLength(int length, int text_height) {
  return MulDivRounded(length, text_height, kDesignTextHeight);
}

Rect ScalePlace(const Rect& design, int text_height) {
  if (text_height == kDesignTextHeight) return design;
  const int left = ScaleDesignLength(design.left, text_height);
  const int top = ScaleDesignLength(design.top, text_height);
  // Scaling edges keeps controls that share an edge touching. For Files1 at text height 13, 498
  // becomes 405 and 643 becomes 522, so the width is 117, though 145 scaled alone gives 118.
  const int right = ScaleDesignLength(design.Right(), text_height);
  const int bottom = ScaleDesignLength(design.Bottom(), text_height);
  return {left, top, right - left, bottom - top};
}

Extent ScaledContentExtent(int text_height) {
  // Both names must match kControlPlaces, or their part counts as 0. At 16 the extent is 643 by
  // 329 + 19 = 348.
  const Rect files = ScalePlace(DesignPlace("Files1"), text_height);
  const Rect status = ScalePlace(DesignPlace("StatusBar1"), text_height);
  return {files.Right(), files.Bottom() + status.height};
}

}  // namespace tarvelo
