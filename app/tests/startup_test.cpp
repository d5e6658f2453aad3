// Start-up with and without a file, failed loads, drag and drop, the frame's
// minimum size, and closing while a save runs.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "mainwnd.h"
#include "platform/controls.h"
#include "startup.h"
#include "testkit.h"
#include "toolbar.h"

namespace {

// Starts the whole application with different arguments and checks the page, the window title and
// the message boxes it leaves behind. Files are also dropped on the client window by sending it
// kMsgDropFile with the address of the name, with the checks after at::Settle. All results are
// read from the global g_app or from at::Boxes. TearDown stops the program after each test, even
// one that an assertion has cut short.
struct StartupTest : ::testing::Test {
  void TearDown() override { at::StopApp(); }
};

TEST_F(StartupTest, WithoutArgumentsAnEmptyWindowTitledKorvel) {
  at::StartApp();
  EXPECT_EQ(pf::WindowText(g_app.Frame), "Korvel");
  EXPECT_FALSE(g_app.PageLoaded);
  EXPECT_TRUE(at::Boxes().empty());
  EXPECT_TRUE(pf::IsWindowVisible(g_app.Frame));
  // Without a page only Open, Copy, Paste and the view buttons are usable.
  for (int i = 0; i < kToolbarButtons; ++i) {
    bool usable = i == 0 || i == 3 || i == 4 || i >= 11;
    EXPECT_EQ(g_app.Toolbar.Enabled[i], usable) << "button " << i;
    // The flag and the button window are checked separately, since one could change without the
    // other.
    EXPECT_EQ(pf::IsWindowEnabled(g_app.Toolbar.Buttons[i]), usable) << "button " << i;
  }
}

TEST_F(StartupTest, OneFileIsOpenedAndTitledAsTyped) {
  std::string path = at::MakeBmp("page one.bmp", 300, 200);
  // The name exactly as typed, with a detour through the directory.
  std::string typed = kt::TempDir() + "/./page one.bmp";
  at::StartApp({typed});
  ASSERT_TRUE(g_app.PageLoaded);
  EXPECT_EQ(pf::WindowText(g_app.Frame), "Korvel - " + typed);
  EXPECT_EQ(g_app.Page.Width, 300u);
  // The first page ends the fit-width mode of the empty window and brings in the user's default
  // view.
  EXPECT_EQ(g_app.ViewMode, g_app.Options.DefaultView);
  EXPECT_EQ(g_app.View.ScrollX, 0);
  EXPECT_EQ(g_app.View.ScrollY, 0);
  EXPECT_TRUE(at::Boxes().empty());
}

TEST_F(StartupTest, TwoArgumentsOpenNothing) {
  std::string a = at::MakeBmp("a.bmp", 30, 20), b = at::MakeBmp("b.bmp", 30, 20);
  // Neither file is opened; the first does not win.
  at::StartApp({a, b});
  EXPECT_FALSE(g_app.PageLoaded);
  EXPECT_EQ(pf::WindowText(g_app.Frame), "Korvel");
  EXPECT_EQ(g_app.File.FileName[0], '\0');
}

TEST_F(StartupTest, MissingFileShowsLoadErrorAndKeepsTheWindowEmpty) {
  at::StartApp({kt::TempPath("no-such-file.tif")});
  ASSERT_EQ(at::Boxes().size(), 1u);
  EXPECT_EQ(at::Boxes()[0].text, "File not found.");
  EXPECT_EQ(at::Boxes()[0].caption, "Load Error");
  EXPECT_FALSE(g_app.PageLoaded);
  EXPECT_EQ(pf::WindowText(g_app.Frame), "Korvel");
}

TEST_F(StartupTest, DamagedPageShowsTheLibrarysMessageAndClearsTheView) {
  std::string good = at::MakeBmp("good.bmp", 64, 64);
  at::StartApp({good});
  ASSERT_TRUE(g_app.PageLoaded);
  // A bitmap whose pixels end early: identified, but its page cannot load.
  std::vector<uint8_t> bytes = kt::ReadBytes(at::MakeBmp("cut.bmp", 640, 480));
  // Half the bytes keep the headers whole, so the file is still identified and fails only when its
  // pixels are read.
  bytes.resize(bytes.size() / 2);
  std::string cut = kt::TempPath("cut.bmp");
  kt::WriteBytes(cut, bytes);
  pf::SendMsg(g_app.Client, pf::kMsgDropFile, reinterpret_cast<pf::Param>(cut.c_str()), 0);
  at::Settle();
  ASSERT_EQ(at::Boxes().size(), 1u);
  EXPECT_EQ(at::Boxes()[0].text, ImgResultText(IMG_BAD_DATA));
  EXPECT_EQ(at::Boxes()[0].caption, "Load Error");
  // Once the new file has been identified, the old page is given up, even though the new one fails
  // to load.
  EXPECT_FALSE(g_app.PageLoaded);
  EXPECT_EQ(pf::WindowText(g_app.Frame), "Korvel");
  EXPECT_STREQ(g_app.File.FileName, cut.c_str());  // the file stays chosen
  EXPECT_FALSE(g_app.Toolbar.Enabled[1]);          // nothing to save
}

TEST_F(StartupTest, UnidentifiedFileKeepsTheCurrentPage) {
  std::string good = at::MakeBmp("good.bmp", 64, 48);
  std::string junk = kt::TempPath("junk.bin");
  kt::WriteBytes(junk, std::vector<uint8_t>(3000, 0x5A));
  at::StartApp({good});
  // Kept for comparison below: a query that fails must not leave its traces in the record of the
  // open file.
  int32_t type = g_app.File.FileType;
  pf::SendMsg(g_app.Client, pf::kMsgDropFile, reinterpret_cast<pf::Param>(junk.c_str()), 0);
  at::Settle();
  FileInfo probe{};
  std::snprintf(probe.FileName, sizeof probe.FileName, "%s", junk.c_str());
  // The same query on a separate record yields the expected result code, so the test does not fix
  // which error the library reports.
  ImgResult r = ImgQueryFile(&probe);
  ASSERT_NE(r, 0);
  ASSERT_EQ(at::Boxes().size(), 1u);
  EXPECT_EQ(at::Boxes()[0].text, ImgResultText(r));
  EXPECT_TRUE(g_app.PageLoaded);
  EXPECT_EQ(g_app.File.FileType, type);
  EXPECT_EQ(g_app.Page.Width, 64u);
  EXPECT_EQ(pf::WindowText(g_app.Frame), "Korvel - " + good);
}

TEST_F(StartupTest, DroppedFileOpensLikeTheCommandLine) {
  std::string path = at::MakeBmp("dropped.bmp", 120, 90);
  at::StartApp();
  pf::SendMsg(g_app.Client, pf::kMsgDropFile, reinterpret_cast<pf::Param>(path.c_str()), 0);
  at::Settle();
  ASSERT_TRUE(g_app.PageLoaded);
  EXPECT_EQ(pf::WindowText(g_app.Frame), "Korvel - " + path);
}

TEST_F(StartupTest, OverlongFileNameIsRefusedNotCut) {
  // Too long for the FileName buffer. A cut name could point to another file, so the name must
  // stay empty.
  at::StartApp({std::string(5000, 'x')});
  ASSERT_EQ(at::Boxes().size(), 1u);
  EXPECT_EQ(at::Boxes()[0].caption, "Load Error");
  EXPECT_EQ(g_app.File.FileName[0], '\0');
}

TEST_F(StartupTest, FrameCannotBeTrackedSmallerThan400By150) {
  at::StartApp();
  pf::TrackInfo ti;
  pf::SendMsg(g_app.Frame, pf::kMsgQueryTrackInfo, 0, reinterpret_cast<pf::Param>(&ti));
  EXPECT_EQ(ti.minWidth, 400);
  EXPECT_EQ(ti.minHeight, 150);
  // The minimum also holds for a size set by the program, not only for dragging: 100 by 50 is
  // asked for and at least 400 by 150 results.
  pf::SetWindowPos(g_app.Frame, 0, 0, 100, 50, pf::kSwpSize);
  EXPECT_GE(pf::QueryWindowPos(g_app.Frame).cx, 400);
  EXPECT_GE(pf::QueryWindowPos(g_app.Frame).cy, 150);
}

TEST_F(StartupTest, ClosingDuringASaveLetsTheSaveFinish) {
  std::string path = at::MakeBmp("big.bmp", 1728, 2200);
  at::StartApp({path});
  ASSERT_TRUE(g_app.PageLoaded);
  std::string out = kt::TempPath("saved.bmp");
  // The name has to be in place before the posts, as they do not carry it.
  std::snprintf(g_app.SaveName, sizeof g_app.SaveName, "%s", out.c_str());
  // The save is posted and the window closed at once, before the worker is done.
  for (int i = 0; i < 3; ++i) PostOperation(303, FT_WIN_BMP, reinterpret_cast<pf::Param>(g_app.Client));
  // The close is queued behind the three saves, which all write the same file.
  pf::PostMsg(g_app.Client, pf::kMsgClose, 0, 0);
  RunApplication();
  EndApplication();
  EXPECT_TRUE(g_app.WorkerEnded);
  EXPECT_TRUE(at::Boxes().empty());
  // A save broken off by the close would leave a short file or different pixels.
  KT_EXPECT_SAME_PIXELS(kt::LoadRgb(out), kt::LoadRgb(path));
}

}  // namespace
