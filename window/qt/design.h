// The design of window/shared/design.h in Qt's types.
#pragma once

#include <QRect>
#include <QSize>
#include <string_view>
#include <vector>

#include "window/shared/design.h"

namespace tarvelo {

inline constexpr QRect kDesignFrame{kDesignFrameRect.left, kDesignFrameRect.top,
                                    kDesignFrameRect.width, kDesignFrameRect.height};

struct ControlDesign {
  std::string_view name;
  QRect rect;
};

// The design table, in its order.
extern const std::vector<ControlDesign> kControlDesigns;

QRect ToQRect(const Rect& rect);
Rect FromQRect(const QRect& rect);

// The design of the named control; an empty rect for an unknown name.
QRect DesignRect(std::string_view name);

// ScalePlace over a QRect.
QRect ScaleDesignRect(const QRect& design, int text_height);

// ScaledContentExtent as a QSize.
QSize ScaledContentSize(int text_height);

}  // namespace tarvelo
