// The main window's frame on screens of every size: the design's place and
// size where they fit, moved and then shrunk where they don't.
#include "window/shared/frame_fit.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

TEST(FitFrameToArea, KeepsMovesThenShrinks) {
  const FrameRect design{100, 100, 668, 418};
  struct Case {
    const char* screen;
    FrameRect wanted;
    FrameRect available;
    FrameRect fitted;
  };
  const Case cases[] = {
      {"fits", design, {0, 0, 1280, 1024}, design},
      {"fits exactly", design, {100, 100, 668, 418}, design},
      // 1280x1024 at 2x: 640x512 in logical pixels.
      {"2x on 1280x1024", design, {0, 0, 640, 512}, {0, 94, 640, 418}},
      {"panel at the top", design, {0, 40, 800, 440}, {100, 62, 668, 418}},
      {"panel, low screen", design, {0, 40, 800, 400}, {100, 40, 668, 400}},
      {"panel at the left", design, {200, 0, 1000, 700}, {200, 100, 668, 418}},
      {"moved up only", design, {0, 0, 1024, 500}, {100, 82, 668, 418}},
      {"smaller both ways", design, {0, 0, 400, 300}, {0, 0, 400, 300}},
      {"second screen", design, {1920, 0, 1280, 1024}, {1920, 100, 668, 418}},
      {"empty area", design, {0, 0, 0, 0}, design},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    const FrameRect got = FitFrameToArea(c.wanted, c.available);
    EXPECT_EQ(got.left, c.fitted.left);
    EXPECT_EQ(got.top, c.fitted.top);
    EXPECT_EQ(got.width, c.fitted.width);
    EXPECT_EQ(got.height, c.fitted.height);
  }
}

TEST(CentreOver, CentresThenStaysOnTheScreen) {
  const FrameRect screen{0, 0, 1024, 768};
  EXPECT_EQ(CentreOver(200, 100, {100, 100, 668, 418}, screen), (FrameRect{334, 259, 200, 100}));
  EXPECT_EQ(CentreOver(201, 101, {100, 100, 668, 418}, screen), (FrameRect{333, 258, 201, 101}));
  // A window partly off the screen: the box stays on it.
  EXPECT_EQ(CentreOver(300, 200, {-400, 700, 668, 418}, screen), (FrameRect{0, 568, 300, 200}));
  EXPECT_EQ(CentreOver(300, 200, {0, 0, 0, 0}, {0, 0, 0, 0}), (FrameRect{-150, -100, 300, 200}));
}

// The frame keeps 668 x 418 where its client area holds the scaled one,
// and grows by the chrome of the screen where it does not: the client
// area is then the design's scaled by the text height's ratio.
TEST(FrameSizeFor, KeepsTheDesignSizeOrHoldsTheScaledClientArea) {
  struct Case {
    const char* screen;
    int text_height;
    Extent chrome;
    Extent client;
    Extent frame;
  };
  const Case cases[] = {
      {"96 ppi", 13, {16, 75}, {536, 294}, {668, 418}},
      {"design screen", 16, {8, 56}, {660, 362}, {668, 418}},
      // 660 x 362 at 120 ppi fits 668 x 418 with 8 x 56 around it; the
      // same controls with a thicker frame need more.
      {"design, thick frame", 16, {20, 70}, {660, 362}, {680, 432}},
      {"144 ppi", 19, {18, 66}, {784, 430}, {802, 496}},
      {"192 ppi", 26, {22, 87}, {1073, 588}, {1095, 675}},
      {"wider only", 17, {8, 30}, {701, 385}, {709, 418}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledClientArea(c.text_height), c.client) << c.screen;
    EXPECT_EQ(FrameSizeFor(c.text_height, c.chrome), c.frame) << c.screen;
  }
}

}  // namespace
}  // namespace tarvelo
