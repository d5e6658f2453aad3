// The view and the commands: zoom steps and limits, fit modes, the right
// button, crop, page turning, commands while the worker runs, the status
// line, menu enabling and the tool bar.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "mainwnd.h"
#include "platform/controls.h"
#include "statusline.h"
#include "testkit.h"
#include "toolbar.h"
#include "view.h"

namespace {

// TearDown also runs when a test ends early at an ASSERT, so the shared g_app is shut down before
// the next test calls StartApp.
struct ViewTest : ::testing::Test {
  void TearDown() override { at::StopApp(); }
  // Zoom is a reciprocal scale with 256 as 100%, so a larger value means a smaller page: 32 gives
  // 800 and 12800 gives 2. The division drops the fraction, so 1126 reads as 22.
  int Percent() const { return static_cast<int>(25600 / g_app.View.Zoom); }
};

// A step changes the percentage by a tenth: 100 becomes 90 or 110. From 9% a tenth is less than
// one whole percent, yet zooming in must still reach 10, or the view would stay stuck there. The
// cases starting at 800% and 2% check that the limits hold.
TEST_F(ViewTest, ZoomStepsAndLimits) {
  at::StartApp({at::MakeBmp("z.bmp", 800, 600)});
  at::LayoutView(500, 400);
  struct Case {
    uint32_t zoom;  // start
    int command;
    int percent;  // after
  } cases[] = {
      {256, 332, 90},  {256, 333, 110}, {25600 / 9, 333, 10}, {32, 333, 800},
      {12800, 332, 2}, {25600 / 3, 332, 2},  // 3 * 9 / 10 = 2, not below 2
  };
  for (const Case& c : cases) {
    // Zoom is set directly so that each case starts from its own value and not from the result of
    // the case before.
    g_app.View.Zoom = c.zoom;
    at::Command(c.command);
    EXPECT_EQ(Percent(), c.percent) << "from Z=" << c.zoom << " by " << c.command;
    EXPECT_EQ(g_app.ViewMode, kModeFree);
    EXPECT_GE(g_app.View.Zoom, 32u);
  }
  // "+" and "-" from the keyboard.
  g_app.View.Zoom = 256;
  at::Key(0, '+');
  EXPECT_EQ(Percent(), 110);
  at::Key(0, '-');
  // The steps are relative, so in and out do not cancel: 110 * 9 / 10 = 99, not 100.
  EXPECT_EQ(Percent(), 99);
}

// Fit to width uses the width ratio, 600 * 256 / 500 = 307. Fit to window needs the larger of both
// ratios, here the height's 764 * 256 / 400 = 488, because a larger Zoom shows more of the page.
// The smaller one would cut off the bottom.
TEST_F(ViewTest, FitModesAndHundredPercent) {
  at::StartApp({at::MakeBmp("f.bmp", 600, 764)});
  at::LayoutView(500, 400);
  at::Command(330);
  EXPECT_EQ(g_app.View.Zoom, 600u * 256 / 500);
  EXPECT_TRUE(pf::MenuItemChecked(g_app.Frame, 330));
  at::Command(331);
  EXPECT_EQ(g_app.View.Zoom, 764u * 256 / 400);
  EXPECT_FALSE(pf::MenuItemChecked(g_app.Frame, 330));
  EXPECT_TRUE(pf::MenuItemChecked(g_app.Frame, 331));
  at::Command(329);
  EXPECT_EQ(g_app.View.Zoom, 256u);
  EXPECT_EQ(ToolbarFaceState(11, false), 1);  // the 100% button looks pressed
  EXPECT_EQ(ToolbarFaceState(12, false), 0);
  EXPECT_EQ(g_app.View.ScrollX, 0);
  EXPECT_EQ(g_app.View.ScrollY, 0);
}

TEST_F(ViewTest, FitToWindowEnlargesSmallPagesUpTo800Percent) {
  at::StartApp({at::MakeBmp("small.bmp", 100, 80)});
  at::LayoutView(500, 400);
  at::Command(330);
  at::Command(331);
  // Both ratios come to 51 here, since 80 * 256 / 400 gives the same as the width.
  EXPECT_EQ(g_app.View.Zoom, 100u * 256 / 500);  // 51: enlarged about five times
  at::StopApp();
  at::StartApp({at::MakeBmp("tiny.bmp", 10, 10)});
  at::LayoutView(500, 400);
  at::Command(330);
  at::Command(331);
  // The ratios 10 * 256 / 500 = 5 and 10 * 256 / 400 = 6 are both below 32, the smallest Zoom
  // allowed, so the limit decides and not the page size.
  EXPECT_EQ(g_app.View.Zoom, 32u);  // would be 1300%, held at 800%
}

TEST_F(ViewTest, RightButtonZoomInItsThreeCases) {
  at::StartApp({at::MakeBmp("r.bmp", 1000, 1400)});
  at::LayoutView(500, 400);
  // This is a reference, so it follows later layout changes. Window y grows upward, which is why
  // points in the image area are written as ir.top minus a distance.
  const pf::Rect& ir = g_app.Layout.ImageRect;
  // At 100% without a selection: fit to window.
  at::Command(329);
  pf::SendMsg(g_app.Client, pf::kMsgButton2Down, pf::MakeParam(100, ir.top - 100), 0);
  EXPECT_EQ(g_app.ViewMode, kModeFitWindow);
  // The height decides: 1400 * 256 / 400 = 896 against 1000 * 256 / 500 = 512 for the width.
  EXPECT_EQ(g_app.View.Zoom, 1400u * 256 / 400);
  // Fit to window: 100% centred on the clicked page point.
  pf::UpdateWindow(g_app.Client);  // the margins come from the last paint
  int mx = g_app.Layout.MarginX;
  ASSERT_GT(mx, 0);
  // The click lies 100 view pixels right of the page's left edge and 200 below its top. The left
  // margin has to be added because the page is narrower than the view in this mode.
  pf::SendMsg(g_app.Client, pf::kMsgButton2Down, pf::MakeParam(mx + 100, ir.top - 200), 0);
  EXPECT_EQ(g_app.ViewMode, kMode100);
  EXPECT_EQ(g_app.View.Zoom, 256u);
  int64_t z = 1400 * 256 / 400;
  // The click is converted with the old Zoom of 896: 100 * 896 / 256 = 350 page pixels.
  // Subtracting half the view width, 250, puts that point in the centre and leaves ScrollX at 100.
  // Vertically it is 700 - 200 = 500.
  EXPECT_EQ(g_app.View.ScrollX, 100 * z / 256 - 250);
  EXPECT_EQ(g_app.View.ScrollY, 200 * z / 256 - 200);
  // With a selection: the selection fills the view.
  pf::UpdateWindow(g_app.Client);
  g_app.Selection = {0, ir.top - 100, 250, ir.top};  // half the view wide, a quarter high
  pf::SendMsg(g_app.Client, pf::kMsgButton2Down, pf::MakeParam(10, ir.top - 10), 0);
  // The width would allow enlarging twice and the height four times. The smaller factor wins so
  // that the whole selection stays visible: 256 * 250 / 500 = 128, which is 200%.
  EXPECT_EQ(g_app.View.Zoom, 128u);
  EXPECT_EQ(g_app.ViewMode, kModeFree);
}

TEST_F(ViewTest, CropInsideAndOutsideThePage) {
  at::StartApp({at::MakeBmp("c.bmp", 400, 300)});
  at::LayoutView(500, 400);
  at::Command(329);
  pf::UpdateWindow(g_app.Client);
  const LayoutRecord& l = g_app.Layout;
  // At 100% the page is centred: (500 - 400) / 2 = 50 and (400 - 300) / 2 = 50. The selection
  // below is built from these margins, so a wrong value ends the test here.
  ASSERT_EQ(l.MarginX, 50);
  ASSERT_EQ(l.MarginY, 50);
  // Inside: 100 x 60 page pixels from (20, 30).
  int left = l.MarginX + 20, top = l.ImageRect.top - l.MarginY - 30;
  // The members are left, bottom, right, top, with top the larger y. At 100% one view pixel is one
  // page pixel, so the cropped page must measure exactly 100 x 60.
  g_app.Selection = {left, top - 60, left + 100, top};
  at::Command(315);
  EXPECT_TRUE(at::Boxes().empty());
  EXPECT_EQ(g_app.Page.Width, 100u);
  EXPECT_EQ(g_app.Page.Height, 60u);
  EXPECT_EQ(g_app.ViewMode, kModeFitWindow);
  EXPECT_FALSE(HasSelection());
  // Outside: a selection reaching into the margin.
  at::Command(329);
  pf::UpdateWindow(g_app.Client);
  // The page is now 100 x 60, so at 100% its side margins are (500 - 100) / 2 = 200 wide. This
  // rectangle ends at x = 60 and touches no page pixel.
  g_app.Selection = {2, l.ImageRect.top - 40, 60, l.ImageRect.top - 2};
  at::Command(315);
  ASSERT_EQ(at::Boxes().size(), 1u);
  EXPECT_EQ(at::Boxes()[0].text, "Selection rectangle outside of page bounds.");
  EXPECT_EQ(at::Boxes()[0].caption, "Crop Error");
  // The refused crop leaves the page at the size of the first crop but still clears the selection.
  EXPECT_EQ(g_app.Page.Width, 100u);
  EXPECT_FALSE(HasSelection());
}

TEST_F(ViewTest, PageDownAtTheBottomTurnsPagesAndStopsOnTheLast) {
  at::StartApp({at::MakeBmpArray("three.bmp", 3, 200, 900)});
  at::LayoutView(300, 300);
  at::Command(330);  // fit to width: the page is taller than the view
  ASSERT_EQ(g_app.File.PageCount, 3);
  // The view height in page pixels: Zoom is 200 * 256 / 300 = 170, so vh is 170 * 300 / 256 = 199
  // and the lowest scroll position is 900 - 199 = 701.
  int vh = static_cast<int>(g_app.View.Zoom * 300 / 256);
  at::Key(pf::kVkPageDown);
  EXPECT_EQ(g_app.View.ScrollY, vh);
  // ScrollY goes 199, 398, 597 and then 701, where it is held instead of reaching 796. The loop
  // must stop right there, since one more press turns the page; the count of 5 keeps it finite if
  // the bottom is not reached.
  for (int i = 0; i < 5 && g_app.View.ScrollY != static_cast<int>(900 - vh); ++i) at::Key(pf::kVkPageDown);
  ASSERT_EQ(g_app.View.ScrollY, 900 - vh);
  at::Key(pf::kVkPageDown);  // at the bottom: the next page, shown from its top
  EXPECT_EQ(g_app.File.CurrentPage, 2);
  EXPECT_EQ(g_app.View.ScrollY, 0);
  // Setting ScrollY directly to the bottom saves the single presses and makes the next key turn
  // the page at once.
  g_app.View.ScrollY = 900 - vh;
  at::Key(pf::kVkPageDown);
  EXPECT_EQ(g_app.File.CurrentPage, 3);
  at::Command(330);
  g_app.View.ScrollY = 900 - vh;
  at::Key(pf::kVkPageDown);  // the last page: nothing happens
  EXPECT_EQ(g_app.File.CurrentPage, 3);
  EXPECT_EQ(g_app.View.ScrollY, 900 - vh);
  EXPECT_TRUE(g_app.PageLoaded);
  // Page Up at the top goes back.
  g_app.View.ScrollY = 0;
  at::Key(pf::kVkPageUp);
  EXPECT_EQ(g_app.File.CurrentPage, 2);
}

TEST_F(ViewTest, PageKeysInFitToWindowTurnPagesAndJumpsNeedAPage) {
  at::StartApp({at::MakeBmpArray("three.bmp", 3, 200, 300)});
  at::LayoutView(300, 300);
  // The whole page is visible in this mode, so there is nothing to scroll and one press is enough
  // to turn the page.
  at::Command(331);
  at::Key(pf::kVkPageDown);
  EXPECT_EQ(g_app.File.CurrentPage, 2);
  at::Key(pf::kVkPageUp);
  EXPECT_EQ(g_app.File.CurrentPage, 1);
  at::Command(351);  // Ctrl+End
  EXPECT_EQ(g_app.File.CurrentPage, 3);
  at::Key(pf::kVkPageDown);
  EXPECT_EQ(g_app.File.CurrentPage, 3);
  at::Command(350);  // Ctrl+Home
  EXPECT_EQ(g_app.File.CurrentPage, 1);
  at::Command(302);  // Close: jumps need a page
  at::Command(351);
  // CurrentPage was 1 before closing. A jump that was still carried out would have changed it to
  // 3.
  EXPECT_EQ(g_app.File.CurrentPage, 1);
  EXPECT_FALSE(g_app.PageLoaded);
}

TEST_F(ViewTest, CommandsAreDroppedWhileTheWorkerRunsAndWorkAfterwards) {
  at::StartApp({at::MakeBmpArray("three.bmp", 3, 200, 300)});
  // The flag is set by hand, so no real operation has to be timed. Page turning and zooming must
  // both be ignored; a zoom step would have switched ViewMode to kModeFree.
  g_app.Idle = false;  // as while an operation runs
  at::Command(326);
  at::Command(333);
  EXPECT_EQ(g_app.File.CurrentPage, 1);
  EXPECT_NE(g_app.ViewMode, kModeFree);
  // The pointer shape is chosen on a mouse move, so one is sent while the application counts as
  // busy.
  pf::SendMsg(g_app.Client, pf::kMsgMouseMove, pf::MakeParam(10, 10), 0);
  EXPECT_EQ(pf::CurrentPointer(), pf::kPointerWait);
  g_app.Idle = true;
  at::Command(326);
  EXPECT_EQ(g_app.File.CurrentPage, 2);
  EXPECT_TRUE(g_app.PageLoaded);
  EXPECT_EQ(pf::CurrentPointer(), pf::kPointerArrow);
}

TEST_F(ViewTest, StatusLineOfAOneBitPage) {
  at::StartApp({at::MakeBmp("s.bmp", 600, 400)});
  at::LayoutView(500, 400);
  at::Command(329);
  std::vector<std::string> f = StatusFieldTexts();
  // An ASSERT, because the lines below index up to f[6].
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0], "pg 1 of 1");
  EXPECT_EQ(f[1], "Zoom: 100%");
  EXPECT_EQ(f[2], "Windows BMP");
  EXPECT_EQ(f[3], "X=600 Y=400");
  EXPECT_EQ(f[4], "Storage: " + std::to_string(g_app.File.FileSize) + " bytes");
  EXPECT_EQ(f[5], "Res: 200 dpi");
  EXPECT_EQ(f[6], "2 colors");
  g_app.Page.YResolution = 196;
  // The field shows one number while both resolutions agree and both as X x Y once they differ.
  EXPECT_EQ(StatusFieldTexts()[5], "Res: 200x196 dpi");
  // The fields are painted as raised boxes on the button face.
  pf::InvalidateRect(g_app.Client, nullptr, false);
  pf::UpdateWindow(g_app.Client);
  // These points lie near y = 0, the bottom of the window, where the status line is. A dark bottom
  // edge and a light left edge make the field look raised.
  EXPECT_EQ(pf::PixelAt(g_app.Client, 20, 2), pf::SystemColor(pf::kColorButtonDark));  // bottom edge
  EXPECT_EQ(pf::PixelAt(g_app.Client, 8, 10), pf::SystemColor(pf::kColorButtonLight));  // left edge
  EXPECT_EQ(pf::PixelAt(g_app.Client, 3, 10), pf::SystemColor(pf::kColorButtonFace));
}

TEST_F(ViewTest, StatusLineOfATwoPageG4FaxInFitToWindow) {
  std::string path = kt::TempPath("g4.tif");
  KT_REQUIRE_TOOL("convert");
  ASSERT_EQ(kt::Run("convert -size 1728x2200 xc:white -fill black -draw 'rectangle 100,100 900,300' "
                    "-size 1728x2200 xc:white -units PixelsPerInch -density 200x196 -monochrome "
                    "-compress Group4 " + kt::Q(path)),
            0);
  at::StartApp({path});
  at::LayoutView(393, 500);
  at::Command(330);
  at::Command(331);
  // The height decides by a hair: 2200 * 256 / 500 = 1126 against 1728 * 256 / 393 = 1125. The
  // percentage is 25600 / 1126, cut to 22.
  EXPECT_EQ(g_app.View.Zoom, 1126u);
  std::vector<std::string> f = StatusFieldTexts();
  std::vector<std::string> want = {"pg 1 of 2", "Zoom: 22%", "TIFF G4", "X=1728 Y=2200",
                                   "Storage: " + std::to_string(g_app.File.FileSize) + " bytes",
                                   "Res: 200x196 dpi", "2 colors"};
  EXPECT_EQ(f, want);
}

TEST_F(ViewTest, MenuEnablingAndToolbarStatesForOneAndThreePages) {
  at::StartApp({at::MakeBmp("one.bmp", 100, 100)});
  pf::SimulateMenu(g_app.Frame, 325, 326);
  for (int id : {326, 327, 328, 336, 338, 339, 311, 315}) EXPECT_FALSE(pf::MenuItemEnabled(g_app.Frame, id)) << id;
  for (int id : {302, 303, 306, 313, 314, 316, 320, 321, 322, 323, 324, 337, 301, 309, 329, 345})
    EXPECT_TRUE(pf::MenuItemEnabled(g_app.Frame, id)) << id;
  // ViewMode holds the command id of the mode, so it serves directly as the menu item id.
  EXPECT_TRUE(pf::MenuItemChecked(g_app.Frame, g_app.ViewMode));
  for (int i : {8, 9, 10}) EXPECT_FALSE(g_app.Toolbar.Enabled[i]) << i;
  // Button 3 carries command 311, which is disabled in the menu above for lack of a selection, yet
  // the button stays enabled: SetToolbarStates does not touch indexes 3 and 4.
  for (int i : {1, 2, 3, 4, 5, 6, 7}) EXPECT_TRUE(g_app.Toolbar.Enabled[i]) << i;
  g_app.Selection = {10, 10, 50, 50};
  // The selection was set directly, so the menu is opened again before its items are checked. 311
  // and 315 were disabled above without a selection.
  pf::SimulateMenu(g_app.Frame, 310, 311);
  EXPECT_TRUE(pf::MenuItemEnabled(g_app.Frame, 311));
  EXPECT_TRUE(pf::MenuItemEnabled(g_app.Frame, 315));
  at::StopApp();

  at::StartApp({at::MakeBmpArray("three.bmp", 3, 100, 100)});
  pf::SimulateMenu(g_app.Frame, 325, 326);
  for (int id : {326, 327, 328}) EXPECT_TRUE(pf::MenuItemEnabled(g_app.Frame, id)) << id;
  EXPECT_TRUE(g_app.Toolbar.Enabled[8]);   // next
  EXPECT_FALSE(g_app.Toolbar.Enabled[9]);  // previous, on page 1
  EXPECT_TRUE(g_app.Toolbar.Enabled[10]);
  EXPECT_EQ(ToolbarFaceState(9, false), 2);
  // Jumping to the last page swaps the two: next has nowhere to go and previous becomes usable.
  at::Command(351);
  EXPECT_FALSE(g_app.Toolbar.Enabled[8]);
  EXPECT_TRUE(g_app.Toolbar.Enabled[9]);
  // Closing the page disables everything that needs one.
  at::Command(302);
  pf::SimulateMenu(g_app.Frame, 300, 301);
  for (int id : {302, 303, 306, 313, 314, 316, 320, 326, 336, 337}) EXPECT_FALSE(pf::MenuItemEnabled(g_app.Frame, id));
  for (int i : {1, 2, 5, 6, 7, 8, 9, 10}) EXPECT_FALSE(g_app.Toolbar.Enabled[i]) << i;
  EXPECT_EQ(pf::WindowText(g_app.Frame), "Korvel");
}

TEST_F(ViewTest, MenuAndToolbarHelpInTheStatusLine) {
  at::StartApp({at::MakeBmp("h.bmp", 100, 100)});
  pf::SimulateMenu(g_app.Frame, 300, 301);
  // The menu closed again, but the text stays until the repaint.
  EXPECT_EQ(StatusHelpText(), "Open an image file for viewing.");
  at::Settle();
  pf::UpdateWindow(g_app.Client);
  EXPECT_EQ(StatusHelpText(), "");
  // This message carries the command id of a tool bar button and makes its help appear without
  // moving a real pointer.
  pf::SendMsg(g_app.Client, pf::kMsgControlPointer, 332, 0);
  EXPECT_EQ(StatusHelpText(), "Click on this icon to zoom out by 10%.");
  pf::SendMsg(g_app.Client, pf::kMsgMouseMove, pf::MakeParam(5, 100), 0);
  // Moving over the client area resets the remembered id. The text itself goes with the repaint,
  // hence Settle and UpdateWindow before the next check.
  EXPECT_EQ(g_app.Toolbar.LastFlyoverId, 0);
  at::Settle();
  pf::UpdateWindow(g_app.Client);
  EXPECT_EQ(StatusHelpText(), "");
  g_app.Options.ShowMenuHelp = false;
  pf::SimulateMenu(g_app.Frame, 300, 301);
  EXPECT_EQ(StatusHelpText(), "");
}

// Bar positions are percentages of the scrollable distance. Vertically that is 2000 - 400 = 1600,
// so position 50 gives 800; horizontally it is 1000 - 500 = 500, so 40 gives 200.
TEST_F(ViewTest, ScrollBarsFollowTheViewAndTheThumbDragScrolls) {
  at::StartApp({at::MakeBmp("t.bmp", 1000, 2000)});
  at::LayoutView(500, 400);
  at::Command(329);
  pf::SendMsg(g_app.Client, pf::kMsgVScroll, 201, pf::MakeParam(50, pf::kSbSliderTrack));
  EXPECT_EQ(g_app.View.ScrollY, 50 * (2000 - 400) / 100);
  pf::SendMsg(g_app.Client, pf::kMsgHScroll, 200, pf::MakeParam(40, pf::kSbSliderPosition));
  EXPECT_EQ(g_app.View.ScrollX, 200);
  at::Settle();
  EXPECT_EQ(pf::ScrollBarPosition(g_app.VScroll), 50);
  EXPECT_EQ(pf::ScrollBarPosition(g_app.HScroll), 40);
  // The thumb shows the visible share of the page: 400 of 2000 is 200 in a thousand.
  EXPECT_EQ(pf::ScrollThumbPermille(g_app.VScroll), 200);
  at::Key(pf::kVkRight);
  // An arrow key moves by a tenth of the view: 50 of 500 across and, further down, 40 of 400
  // vertically.
  EXPECT_EQ(g_app.View.ScrollX, 250);
  g_app.View.ScrollX = 480;
  at::Key(pf::kVkRight);
  EXPECT_EQ(g_app.View.ScrollX, 500);  // held at the right edge
  at::Key(pf::kVkUp);
  EXPECT_EQ(g_app.View.ScrollY, 800 - 40);
  // A size change shows the page from its top-left corner again.
  at::LayoutView(450, 380);
  EXPECT_EQ(g_app.View.ScrollX, 0);
  EXPECT_EQ(g_app.View.ScrollY, 0);
}

}  // namespace

namespace {

TEST_F(ViewTest, SelectionFollowsTheDragAndIsKeptOnEscape) {
  at::StartApp({at::MakeBmp("sel.bmp", 600, 500)});
  at::LayoutView(500, 400);
  const pf::Rect ir = g_app.Layout.ImageRect;
  int x = 100, y = ir.top - 50;
  // The moves and the release are queued before the press is sent, because the handler of the
  // press follows the drag itself and SendMsg returns when the drag is over.
  pf::testing::PostInput(g_app.Client, pf::kMsgMouseMove, 180, y - 70);
  pf::testing::PostInput(g_app.Client, pf::kMsgMouseMove, 200, y - 90);
  pf::testing::PostInput(g_app.Client, pf::kMsgButton1Up, 200, y - 90);
  pf::SendMsg(g_app.Client, pf::kMsgButton1Down, pf::MakeParam(x, y), 0);
  EXPECT_EQ(g_app.Selection.left, x);
  EXPECT_EQ(g_app.Selection.top, y);
  EXPECT_EQ(g_app.Selection.right, 200);
  EXPECT_EQ(g_app.Selection.bottom, y - 90);
  // The outline is drawn inverted on the page.
  EXPECT_NE(pf::PixelAt(g_app.Client, 150, y), pf::PixelAt(g_app.Client, 150, y + 1));
  // A new selection erases the old one; Escape keeps the rectangle as it stands,
  // and it stays inside the image area.
  pf::testing::PostInput(g_app.Client, pf::kMsgMouseMove, 5000, -300);
  pf::testing::PostInput(g_app.Client, pf::kMsgChar, 0, 0);
  pf::SendMsg(g_app.Client, pf::kMsgButton1Down, pf::MakeParam(50, y), 0);
  EXPECT_EQ(g_app.Selection.left, 50);
  // The pointer went far past the right and bottom edges, to x = 5000 and y = -300, so both
  // corners are held at the limits of the image area.
  EXPECT_EQ(g_app.Selection.right, ir.right + 1);
  EXPECT_EQ(g_app.Selection.bottom, ir.bottom);
  EXPECT_TRUE(HasSelection());
  // Painting the image area forgets the selection.
  pf::InvalidateRect(g_app.Client, &g_app.Layout.ImageRect, false);
  pf::UpdateWindow(g_app.Client);
  EXPECT_FALSE(HasSelection());
}

TEST_F(ViewTest, DoubleClickDragsThePageUntilTheNextPress) {
  at::StartApp({at::MakeBmp("drag.bmp", 1200, 1000)});
  at::LayoutView(500, 400);
  at::Command(329);
  pf::UpdateWindow(g_app.Client);
  ASSERT_EQ(g_app.Layout.MarginX, 0);
  int x0 = 300, y0 = 200;
  pf::testing::PostInput(g_app.Client, pf::kMsgMouseMove, x0 - 100, y0 + 40);  // left and up: page moves along
  pf::testing::PostInput(g_app.Client, pf::kMsgMouseMove, x0 + 500, y0 - 30);  // past the left edge: held at 0
  // The next press ends the drag, and its position still counts as the last one.
  pf::testing::PostInput(g_app.Client, pf::kMsgButton1Down, x0 - 250, y0 + 60);
  pf::SendMsg(g_app.Client, pf::kMsgButton1DoubleClick, pf::MakeParam(x0, y0), 0);
  // The drag is measured from the double click, not added up move by move: 300 - 50 = 250 and 260
  // - 200 = 60. Adding up would start again from the held 0 at x = 800 and end at the right limit
  // of 700.
  EXPECT_EQ(g_app.View.ScrollX, 250);
  EXPECT_EQ(g_app.View.ScrollY, 60);
  EXPECT_EQ(pf::CurrentPointer(), pf::kPointerArrow);
  at::Settle();
  // 250 of the 700 scrollable pixels is 35 after the division.
  EXPECT_EQ(pf::ScrollBarPosition(g_app.HScroll), 250 * 100 / (1200 - 500));
}

}  // namespace
