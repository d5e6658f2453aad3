// Operations of the worker thread and the short ones of the main thread:
// rotation and its failure, flips, scale to fax, and invert.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app_fixture.h"
#include "core/memory.h"
#include "mainwnd.h"
#include "testkit.h"

namespace {

struct WorkerTest : ::testing::Test {
  void TearDown() override {
    img::testing::FailAllocationAfter(-1);
    at::StopApp();
  }
};

// The display connection breaking makes the toolkit call exit() from inside
// the main loop; the process must end with that status, not abort.
TEST(WorkerExitTest, ExitFromTheMainLoopEndsTheProcessCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        at::StartApp({at::MakeBmp("e.bmp", 300, 200)});
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(WorkerTest, RotationsTurnThePageAndShowItWhole) {
  at::StartApp({at::MakeBmp("r.bmp", 300, 200)});
  at::LayoutView(500, 400);
  at::Command(329);
  kt::Rgb before = kt::PageToRgb(g_app.Page);
  at::Command(317);
  EXPECT_EQ(g_app.Page.Width, 200u);
  EXPECT_EQ(g_app.Page.Height, 300u);
  EXPECT_EQ(g_app.ViewMode, kModeFitWindow);
  EXPECT_TRUE(g_app.Idle);
  at::Command(319);  // back again
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(g_app.Page), before);
  at::Command(318);
  at::Command(318);
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(g_app.Page), before);
  at::Command(321);
  at::Command(321);
  at::Command(322);
  at::Command(322);
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(g_app.Page), before);
  EXPECT_TRUE(at::Boxes().empty());
}

TEST_F(WorkerTest, FailedRotationReportsOnceAndLeavesThePage) {
  at::StartApp({at::MakeBmp("big.bmp", 1000, 700)});
  kt::Rgb before = kt::PageToRgb(g_app.Page);
  img::testing::FailAllocationAfter(0);
  at::Command(319);
  img::testing::FailAllocationAfter(-1);
  ASSERT_EQ(at::Boxes().size(), 1u);
  EXPECT_EQ(at::Boxes()[0].caption, "Rotate");
  EXPECT_EQ(at::Boxes()[0].text, ImgResultText(IMG_NO_MEMORY));
  EXPECT_TRUE(g_app.Idle);
  EXPECT_EQ(g_app.Page.Width, 1000u);
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(g_app.Page), before);
  at::Command(317);  // the window works again
  EXPECT_EQ(g_app.Page.Width, 700u);
}

TEST_F(WorkerTest, ScaleToFaxAndItsRefusalAtFaxWidth) {
  at::StartApp({at::MakeBmp("s.bmp", 864, 500)});
  at::Command(323);
  EXPECT_EQ(g_app.Page.Width, 1728u);
  EXPECT_EQ(g_app.ViewMode, kModeFitWindow);
  EXPECT_TRUE(at::Boxes().empty());
  at::Command(323);
  ASSERT_EQ(at::Boxes().size(), 1u);
  EXPECT_EQ(at::Boxes()[0].text, "Image is already a FAX compatible size.");
  EXPECT_EQ(at::Boxes()[0].caption, "Scale Error");
  EXPECT_EQ(g_app.Page.Width, 1728u);
}

TEST_F(WorkerTest, InvertRunsOnTheMainThreadAndNeedsAPage) {
  at::StartApp({at::MakeBmp("i.bmp", 40, 30)});
  kt::Rgb before = kt::PageToRgb(g_app.Page);
  at::Command(320);
  kt::Rgb after = kt::PageToRgb(g_app.Page);
  ASSERT_EQ(after.px.size(), before.px.size());
  for (size_t i = 0; i < before.px.size(); ++i) ASSERT_EQ(after.px[i], 255 - before.px[i]) << i;
  at::Command(302);
  at::Command(320);  // without a page nothing happens
  EXPECT_FALSE(g_app.PageLoaded);
}

}  // namespace
