// The available area at scaled pixels: exact at whole ratios, one pixel
// less where the toolkit may have rounded the area's size up.
#include "window/shared/screen_area.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvelo {
namespace {

TEST(AreaInWholeDevicePixels, WholeRatiosKeepTheAreaOthersLoseTheRoundedPixel) {
  struct Case {
    FrameRect logical;
    double ratio;
    FrameRect area;
  };
  const Case cases[] = {
      {{0, 0, 1280, 1024}, 1.0, {0, 0, 1280, 1024}},
      {{0, 0, 640, 512}, 2.0, {0, 0, 640, 512}},
      // 1280 x 1024 at 2.5: 512 x 409.6, shown as 512 x 410.
      {{0, 0, 512, 410}, 2.5, {0, 0, 511, 409}},
      {{0, 27, 1067, 826}, 1.5, {0, 27, 1066, 825}},
      {{0, 0, 1, 1}, 1.25, {0, 0, 1, 1}},
      {{0, 0, 0, 0}, 2.5, {0, 0, 0, 0}},
      {{0, 0, 800, 600}, 0.0, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreaInWholeDevicePixels(c.logical, c.ratio), c.area)
        << c.logical.width << "x" << c.logical.height << " at " << c.ratio;
  }
}

// For every device height and fractional ratio: the logical height the
// toolkit reports, less what is taken away, never takes more device pixels
// than the screen has.
TEST(AreaInWholeDevicePixels, NeverEndsPastTheDeviceArea) {
  for (double ratio : {1.25, 1.5, 1.75, 2.25, 2.5, 3.333}) {
    for (int device = 200; device <= 2200; ++device) {
      const int logical = static_cast<int>(std::lround(device / ratio));
      const FrameRect area = AreaInWholeDevicePixels({0, 0, logical, logical}, ratio);
      const long used = std::lround(area.height * ratio);
      ASSERT_LE(used, device) << device << " device pixels at " << ratio;
      ASSERT_GE(area.height, logical - 1);
    }
  }
}

}  // namespace
}  // namespace tarvelo
