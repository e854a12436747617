#include "window/shared/screen_area.h"

#include <cmath>

namespace tarvelo {

FrameRect AreaInWholeDevicePixels(const FrameRect& logical_area, double device_pixel_ratio) {
  if (logical_area.width <= 0 || logical_area.height <= 0) return logical_area;
  if (!(device_pixel_ratio > 0) || device_pixel_ratio == std::floor(device_pixel_ratio))
    return logical_area;
  // A size of L logical pixels came from one of at least (L - 0.5) * ratio
  // device pixels; L - 1 logical pixels take at most (L - 1) * ratio + 0.5
  // of them, which is no more for every ratio of 1 and above.
  FrameRect area = logical_area;
  if (area.width > 1) --area.width;
  if (area.height > 1) --area.height;
  return area;
}

}  // namespace tarvelo
