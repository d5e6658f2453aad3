// The options and the window placement in the profile.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app_fixture.h"
#include "options.h"
#include "platform/profile.h"
#include "testkit.h"

namespace {

// Checks what the program takes from its profile at start-up and writes back when it stops:
// defaults, correction of bad values, batch directories and window placement. A test prepares
// korvel.ini or changes g_app, runs the program through at::StartApp and at::StopApp, and then
// looks at g_app or at the file. Stopping is the step that saves, so a change in g_app can be read
// back only after it. TearDown also runs after tests that have stopped the program themselves, so
// at::StopApp has to bear a second call.
struct OptionsTest : ::testing::Test {
  void TearDown() override { at::StopApp(); }
};

// Stores each value as four raw bytes. The directory must end in a slash, since the file name is
// appended directly.
void WriteInts(const std::string& dir, const std::vector<std::pair<const char*, uint32_t>>& values) {
  pf::Profile* p = pf::OpenProfile(dir + "korvel.ini");
  for (auto& [key, v] : values) pf::WriteProfileData(p, "TALMEX", key, &v, 4);
  pf::CloseProfile(p);
}

uint32_t ReadInt(const std::string& path, const char* app, const char* key) {
  pf::Profile* p = pf::OpenProfile(path);
  // No test expects this start value, so a failed read that leaves it alone is not mistaken for a
  // stored 0.
  uint32_t v = 0xDEADBEEF;
  pf::ReadProfileData(p, app, key, &v, 4);
  pf::CloseProfile(p);
  return v;
}

TEST_F(OptionsTest, FirstRunDefaults) {
  // This has to precede the start, because the default batch directories are HOME with a slash
  // added.
  setenv("HOME", "/home/someone", 1);
  at::StartApp();
  const OptionsRecord& o = g_app.Options;
  EXPECT_TRUE(o.ShowStatusLine && o.ShowToolbar && o.ShowMenuHelp && o.ShowToolbarHelp);
  EXPECT_EQ(o.DefaultView, kModeFitWindow);
  EXPECT_EQ(g_app.View.Contrast, 2u);
  EXPECT_STREQ(o.BatchSource, "/home/someone/");
  EXPECT_STREQ(o.BatchDest, "/home/someone/");
  EXPECT_STREQ(o.BatchExt, "");
  EXPECT_EQ(o.PcdShowOptions, 1u);
  EXPECT_EQ(o.PcdOptions, 18u);
  EXPECT_EQ(g_app.ViewMode, kModeFitWidth);  // until the first page is loaded
  EXPECT_GT(g_app.Layout.ToolbarHeight, 0);
  EXPECT_GT(g_app.Layout.StatusHeight, 0);
}

TEST_F(OptionsTest, OutOfRangeValuesAreCorrected) {
  struct Case {
    uint32_t contrast, view, type, batchType;
    uint32_t wantContrast, wantView;
  } cases[] = {
      {7, 329, 25, 0xFFFFFFFF, 2, 331},
      {4, 330, 19, 19, 4, 330},
      {0, 332, 0, 20, 0, 331},
  };
  for (const Case& c : cases) {
    std::string dir = at::ProgramDirForTest();
    WriteInts(dir, {{"CONTRAST", c.contrast}, {"DEFAULT_VIEW", c.view}, {"FILETYPE", c.type}, {"BATCH_TYPE", c.batchType}});
    at::StartApp({}, dir);
    EXPECT_EQ(g_app.View.Contrast, c.wantContrast);
    EXPECT_EQ(g_app.Options.DefaultView, static_cast<int32_t>(c.wantView));
    EXPECT_EQ(g_app.Options.SaveFileType, c.type < 20 ? static_cast<int32_t>(c.type) : 0);
    EXPECT_EQ(g_app.Options.BatchType, c.batchType < 20 ? static_cast<int32_t>(c.batchType) : 0);
    at::StopApp();
  }
}

TEST_F(OptionsTest, OptionsSwitchesAndWrongSizedValues) {
  std::string dir = at::ProgramDirForTest();
  pf::Profile* p = pf::OpenProfile(dir + "korvel.ini");
  uint32_t options = 1 + 8;  // status line and tool bar help only
  pf::WriteProfileData(p, "TALMEX", "OPTIONS", &options, 4);
  pf::WriteProfileData(p, "TALMEX", "CONTRAST", "\x01", 1);  // too short: unreadable
  // These eight bytes include no terminating zero, so the program has to end the string itself.
  pf::WriteProfileData(p, "TALMEX", "BATCH_EXT", ".tiffXYZ", 8);  // longer than its buffer
  pf::CloseProfile(p);
  at::StartApp({}, dir);
  const OptionsRecord& o = g_app.Options;
  EXPECT_TRUE(o.ShowStatusLine);
  EXPECT_FALSE(o.ShowToolbar);
  EXPECT_FALSE(o.ShowMenuHelp);
  EXPECT_TRUE(o.ShowToolbarHelp);
  EXPECT_EQ(g_app.View.Contrast, 2u);
  EXPECT_STREQ(o.BatchExt, ".tif");
  // A tool bar that is switched off has no button windows at all.
  EXPECT_EQ(g_app.Toolbar.Buttons[0], nullptr);
}

TEST_F(OptionsTest, BatchDirectoriesOfDifferentLengthsReadBackIntact) {
  std::string dir = at::ProgramDirForTest();
  at::StartApp({}, dir);
  // 206 characters against the 4 of the other directory, so a length or buffer shared between the
  // two reads would show.
  std::string longDir = "/srv/" + std::string(200, 'd') + "/";
  std::snprintf(g_app.Options.BatchSource, kBatchDirSize, "%s", "/in/");
  std::snprintf(g_app.Options.BatchDest, kBatchDirSize, "%s", longDir.c_str());
  std::snprintf(g_app.Options.BatchExt, kBatchExtSize, "%s", ".pcx");
  g_app.Options.BatchType = 8;
  at::StopApp();
  at::StartApp({}, dir);
  EXPECT_STREQ(g_app.Options.BatchSource, "/in/");
  EXPECT_EQ(std::string(g_app.Options.BatchDest), longDir);
  EXPECT_STREQ(g_app.Options.BatchExt, ".pcx");
  EXPECT_EQ(g_app.Options.BatchType, 8);
  at::StopApp();
  // And the other way round.
  at::StartApp({}, dir);
  // Now the short value replaces a long one in the file, and remains of the old text would show up
  // in BatchDest.
  std::snprintf(g_app.Options.BatchSource, kBatchDirSize, "%s", longDir.c_str());
  std::snprintf(g_app.Options.BatchDest, kBatchDirSize, "%s", "/o/");
  at::StopApp();
  at::StartApp({}, dir);
  EXPECT_EQ(std::string(g_app.Options.BatchSource), longDir);
  EXPECT_STREQ(g_app.Options.BatchDest, "/o/");
}

TEST_F(OptionsTest, MaximisedStateKeepsTheLastNormalPlacement) {
  std::string dir = at::ProgramDirForTest();
  at::StartApp({}, dir);
  pf::SetWindowPos(g_app.Frame, 40, 30, 640, 480, pf::kSwpMove | pf::kSwpSize);
  pf::ProcessPendingMessages();
  // The placement is asked for instead of assumed, since the window system may not grant exactly
  // 640 by 480.
  pf::WindowPos normal = pf::QueryWindowPos(g_app.Frame);
  at::StopApp();
  std::string ini = dir + "korvel.ini";
  EXPECT_EQ(ReadInt(ini, "Viewer", "state"), 0u);
  EXPECT_EQ(ReadInt(ini, "Viewer", "win_cx"), static_cast<uint32_t>(normal.cx));

  at::StartApp({}, dir);
  EXPECT_EQ(pf::QueryWindowPos(g_app.Frame).cx, normal.cx);
  // Without the move and size flags the four zeros are not taken as a placement.
  pf::SetWindowPos(g_app.Frame, 0, 0, 0, 0, pf::kSwpMaximize);
  pf::ProcessPendingMessages();
  ASSERT_EQ(pf::QueryWindowPos(g_app.Frame).flags, pf::kSwpMaximize);
  at::StopApp();
  EXPECT_EQ(ReadInt(ini, "Viewer", "state"), 0x800u);
  // The numbers are still those of the first run, not of the maximised window, so the window has a
  // normal size to go back to.
  EXPECT_EQ(ReadInt(ini, "Viewer", "win_x"), static_cast<uint32_t>(normal.x));
  EXPECT_EQ(ReadInt(ini, "Viewer", "win_y"), static_cast<uint32_t>(normal.y));
  EXPECT_EQ(ReadInt(ini, "Viewer", "win_cx"), static_cast<uint32_t>(normal.cx));
  EXPECT_EQ(ReadInt(ini, "Viewer", "win_cy"), static_cast<uint32_t>(normal.cy));

  at::StartApp({}, dir);  // comes back maximised
  EXPECT_EQ(pf::QueryWindowPos(g_app.Frame).flags, pf::kSwpMaximize);
}

TEST_F(OptionsTest, UnwritableProgramDirectoryFallsBackToTheConfigDirectory) {
  std::string config = kt::TempDir() + "/xdg";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::string notDir = kt::TempPath("not-a-dir");
  // A plain file stands in place of the program directory, so no profile can be created below it.
  kt::WriteBytes(notDir, {0});
  at::StartApp({}, notDir);
  EXPECT_EQ(ProfilePath(), config + "/korvel/korvel.ini");
  g_app.View.Contrast = 3;
  at::StopApp();
  // Reading the fallback path directly shows that the save went there too, not just the choice of
  // path.
  EXPECT_EQ(ReadInt(config + "/korvel/korvel.ini", "TALMEX", "CONTRAST"), 3u);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
