// A screen's available area as a toolkit that scales its pixels gives it.
// At a device pixel ratio that is not whole (Qt at QT_FONT_DPI=240 scales
// by 2.5) the area's logical size is the device size divided by the ratio
// and rounded to whole pixels, up as often as down: a frame of that size
// can end a device pixel past the area. Plain arithmetic, no toolkit.
#pragma once

#include "window/shared/frame_fit.h"

namespace tarvelo {

// The largest logical area, at the same place, whose every pixel lies
// inside the device area that logical_area was rounded from: logical_area
// itself at a whole ratio; one pixel narrower and one lower otherwise (never
// below one pixel). An empty area is returned as it is.
FrameRect AreaInWholeDevicePixels(const FrameRect& logical_area, double device_pixel_ratio);

}  // namespace tarvelo
