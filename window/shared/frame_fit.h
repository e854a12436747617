// Where the main window's frame goes on a screen: the design's place and
// size where they fit the screen's available area (the desktop less panels
// and docks); otherwise the frame is moved, then shrunk, to fit. Plain
// arithmetic, no toolkit.
#pragma once

#include "window/shared/design.h"

namespace tarvelo {

// A frame's place and outer size on the screen.
using FrameRect = Rect;

// The frame for wanted (outer frame, title bar and border included) within
// available: unchanged when it lies inside; otherwise, in each direction,
// moved back in as far as needed (no further than the area's left or top
// edge), then cut to the area's width or height. An empty area changes
// nothing.
FrameRect FitFrameToArea(const FrameRect& wanted, const FrameRect& available);

// The design's client area, 660 x 362 at the design screen, scaled for a
// window whose font measures text_height for the text "0".
Extent ScaledClientArea(int text_height);

// The frame's outer size for controls scaled by text_height / 16, where
// chrome is what the frame adds to its client area on this screen (its
// borders, caption and menu bar, which grow with the screen's density
// too): the design's 668 x 418 in each direction where its client area
// holds the scaled client area; in a direction where it does not, the
// scaled client area plus the chrome, so that the client area holds the
// controls as the design's holds the design's.
Extent FrameSizeFor(int text_height, const Extent& chrome);

// A box of box_width x box_height centred over owner (both outer frames),
// then fitted to available as above.
FrameRect CentreOver(int box_width, int box_height, const FrameRect& owner,
                     const FrameRect& available);

}  // namespace tarvelo
