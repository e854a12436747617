/*
 * Converts between Qt's QRect and QSize and the shared Rect and Extent, leaving lookup and scaling
 * to the shared functions.
 */
#include "window/qt/design.h"

namespace tarvelo {

// Filled during static initialization, so initializers in other source files can't count on its
// contents.
const std::vector<ControlDesign> kControlDesigns = [] {
  std::vector<ControlDesign> controls;
  for (const ControlPlace& place : kControlPlaces) controls.push_back({place.name, ToQRect(place.rect)});
  return controls;
}();

QRect ToQRect(const Rect& rect) { return QRect(rect.left, rect.top, rect.width, rect.height); }

Rect FromQRect(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

QRect DesignRect(std::string_view name) { return ToQRect(DesignPlace(name)); }

QRect ScaleDesignRect(const QRect& design, int text_height) {
  return ToQRect(ScalePlace(FromQRect(design), text_height));
}

QSize ScaledContentSize(int text_height) {
  const Extent extent = ScaledContentExtent(text_height);
  return QSize(extent.width, extent.height);
}

}  // namespace tarvelo
