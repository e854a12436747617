/*
 * Finds a control's design rect by name and scales it by text height, while the font height scales
 * by pixels per inch.
 */
#include "window/design.h"

namespace tarvelo {

namespace {

// value x numerator / denominator rounded half away from zero, as the
// platform's MulDiv does.
int MulDivRounded(long long value, long long numerator, long long denominator) {
  const long long product = value * numerator;
  const long long half = denominator / 2;
  // Integer division truncates toward zero, so a negative product is negated first: -24 / 16
  // becomes -((24 + 8) / 16) = -2.
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

}  // namespace

QRect DesignRect(std::string_view name) {
  for (const ControlDesign& control : kControlDesigns) {
    if (control.name == name) return control.rect;
  }
  return {};
}

int ScaledFontHeight(int pixels_per_inch) {
  return MulDivRounded(kDesignFontHeight, pixels_per_inch, kDesignPixelsPerInch);
}

int ScaleDesignLength(int length, int text_height) {
  return MulDivRounded(length, text_height, kDesignTextHeight);
}

QRect ScaleDesignRect(const QRect& design, int text_height) {
  if (text_height == kDesignTextHeight) return design;
  const int left = ScaleDesignLength(design.x(), text_height);
  const int top = ScaleDesignLength(design.y(), text_height);
  // QRect::right() is one less than this sum. At 13, Files1 runs from 405 to 522, 117 wide, where
  // scaling 145 alone gives 118.
  const int right = ScaleDesignLength(design.x() + design.width(), text_height);
  const int bottom = ScaleDesignLength(design.y() + design.height(), text_height);
  return QRect(left, top, right - left, bottom - top);
}

QSize ScaledContentSize(int text_height) {
  const QRect files = ScaleDesignRect(DesignRect("Files1"), text_height);
  const QRect status = ScaleDesignRect(DesignRect("StatusBar1"), text_height);
  // The status bar adds its height but not its top: at 16 the size is 643 by 329 + 19 = 348.
  return QSize(files.x() + files.width(), files.y() + files.height() + status.height());
}

}  // namespace tarvelo
