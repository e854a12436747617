// The rules of where texts are cut and how far folder rows are indented.
#include "window/shared/elision.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

TEST(TreeRowIndent, GrowsByLevelUpToAQuarterOfTheRow) {
  const struct {
    int level, step, width, indent;
  } cases[] = {{0, 10, 120, 0}, {1, 10, 120, 10}, {3, 10, 120, 30}, {4, 10, 120, 30},
               {9, 10, 120, 30}, {2, 8, 400, 16}, {5, 10, 0, 0}, {5, 10, -4, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(TreeRowIndent(c.level, c.step, c.width), c.indent)
        << c.level << " levels of " << c.step << " in " << c.width;
}

TEST(IsCut, OnlyWhenTheTextIsWiderThanItsRoom) {
  EXPECT_FALSE(IsCut(40, 40));
  EXPECT_TRUE(IsCut(41, 40));
  EXPECT_TRUE(IsCut(1, 0));
  // The sides that keep what tells entries apart.
  EXPECT_EQ(kDriveEntryElision, ElideSide::kStart);
  EXPECT_EQ(kFilterEntryElision, ElideSide::kMiddle);
  EXPECT_EQ(kListRowElision, ElideSide::kEnd);
}

}  // namespace
}  // namespace tarvelo
