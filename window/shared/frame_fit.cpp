/*
 * Computes window rectangles in whole pixels: the scaled design size plus chrome gives a frame
 * size, while a wanted or centred frame is pushed into an area, each direction on its own.
 */
#include "window/shared/frame_fit.h"

#include <algorithm>

namespace tarvelo {
namespace {

// One direction: the start and length of the frame within the area's.
void FitSpan(int& start, int& length, int area_start, int area_length) {
  // The far edge comes first so that the near one wins for a frame that is too long. In an area
  // from 0 to 1000, start 900 with length 300 becomes 700; with length 1200 it becomes -200, then
  // 0, and the length is cut to 1000.
  if (start + length > area_start + area_length) start = area_start + area_length - length;
  if (start < area_start) start = area_start;
  length = std::min(length, area_start + area_length - start);
}

}  // namespace

FrameRect FitFrameToArea(const FrameRect& wanted, const FrameRect& available) {
  if (available.width <= 0 || available.height <= 0) return wanted;
  FrameRect fitted = wanted;
  FitSpan(fitted.left, fitted.width, available.left, available.width);
  FitSpan(fitted.top, fitted.height, available.top, available.height);
  return fitted;
}

Extent ScaledClientArea(int text_height) {
  const Rect panel = DesignPlace("Panel1");
  const Rect status = DesignPlace("StatusBar1");
  const Rect client =
      ScalePlace({0, 0, panel.width, panel.height + status.height}, text_height);
  return {client.width, client.height};
}

Extent FrameSizeFor(int text_height, const Extent& chrome) {
  const Extent client = ScaledClientArea(text_height);
  return {std::max(kDesignFrameRect.width, client.width + chrome.width),
          std::max(kDesignFrameRect.height, client.height + chrome.height)};
}

FrameRect CentreOver(int box_width, int box_height, const FrameRect& owner,
                     const FrameRect& available) {
  const FrameRect centred{owner.left + (owner.width - box_width) / 2,
                          owner.top + (owner.height - box_height) / 2, box_width, box_height};
  return FitFrameToArea(centred, available);
}

}  // namespace tarvelo
