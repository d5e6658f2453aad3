// The dialogs as the main window runs them: each command opens its dialog,
// and the window acts on what the dialog chose.
#include <cstring>
#include <filesystem>

#include <QTest>

#include "app_fixture.h"
#include "core/filetypes.h"
#include "core/imglib.h"
#include "dialog_testkit.h"
#include "dialogs/dialogs.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

// Chains actions on the modal dialogs that come up one after another.
void OnDialogs(std::vector<std::function<void(plat::Dialog&)>> acts) {
  if (acts.empty()) return;
  auto first = acts.front();
  acts.erase(acts.begin());
  dt::WhenModal([first, acts](plat::Dialog& dlg) {
    OnDialogs(acts);
    first(dlg);
  });
}

std::function<void(plat::Dialog&)> TypeAndOk(const std::string& name, int type = -1) {
  return [name, type](plat::Dialog& dlg) {
    if (type >= 0) dlg.ListSelect(DID_TYPES, type);
    dlg.SetItemText(DID_NAME, name);
    dlg.ClickButton(DID_OK);
  };
}

class MainWindowDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = kt::TempDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    fs::current_path(dir);
    at::StartApp();
  }
  void TearDown() override { at::StopApp(); }
  void OpenThroughDialog(const std::string& name) {
    OnDialogs({TypeAndOk(name)});
    at::Command(301);
  }
  dt::CwdGuard cwd;
  dt::BoxRecorder dialogBoxes;
  std::string dir;
};

TEST_F(MainWindowDialogs, OpenTiffG4RotateAndSaveAsPcx) {
  KT_REQUIRE_TOOL("convert");
  KT_REQUIRE_PILLOW();
  PageBitmap made = kt::MakeFaxLikePage(240, 180, 3);
  const kt::Rgb source = kt::PageToRgb(made);
  ImgFreePage(&made);
  kt::WriteBytes(dir + "/src.ppm", kt::WritePpm(source));
  ASSERT_EQ(0, kt::Run("convert " + kt::Q(dir + "/src.ppm") + " -monochrome -compress Group4 " + kt::Q(dir + "/g4.tif")));

  OpenThroughDialog("g4.tif");
  ASSERT_TRUE(g_app.PageLoaded);
  EXPECT_EQ(FT_TIFF_G4, g_app.File.FileType);
  EXPECT_EQ("Korvel - " + dir + "/g4.tif", g_app.TitleText);
  at::Command(317);
  ASSERT_EQ(180u, g_app.Page.Width);
  OnDialogs({TypeAndOk("turned.pcx", FT_PCX)});
  at::Command(303);
  EXPECT_TRUE(at::Boxes().empty());
  EXPECT_EQ(FT_PCX, g_app.Options.SaveFileType);

  kt::Rgb turned;
  turned.width = source.height;
  turned.height = source.width;
  turned.px.resize(source.px.size());
  for (uint32_t y = 0; y < turned.height; ++y)
    for (uint32_t x = 0; x < turned.width; ++x) std::memcpy(turned.at(x, y), source.at(y, source.height - 1 - x), 3);
  KT_EXPECT_SAME_PIXELS(turned, kt::PillowDecode(dir + "/turned.pcx"));
}

// A fax type holds only 1728-pixel pages: OK scales the page, then saves;
// Cancel saves nothing; a page 1728 wide is saved without a question.
TEST_F(MainWindowDialogs, WinFaxWidthQuestion) {
  OpenThroughDialog(at::MakeBmp("narrow.bmp", 800, 300));
  ASSERT_TRUE(g_app.PageLoaded);

  at::AnswerBoxesWith(pf::kMbidCancel);
  OnDialogs({TypeAndOk("cancelled.fxs", FT_WINFAX)});
  at::Command(303);
  ASSERT_EQ(1u, at::Boxes().size());
  EXPECT_EQ("This file type only supports documents which are 1728 pixels wide. Convert it?", at::Boxes()[0].text);
  EXPECT_EQ("Save Error", at::Boxes()[0].caption);
  EXPECT_FALSE(fs::exists(dir + "/cancelled.fxs"));
  EXPECT_EQ(800u, g_app.Page.Width);

  at::AnswerBoxesWith(pf::kMbidOk);
  OnDialogs({TypeAndOk("scaled.fxs")});  // WinFax is preselected now
  at::Command(303);
  ASSERT_EQ(2u, at::Boxes().size());
  EXPECT_EQ(kFaxWidth, g_app.Page.Width);
  PageBitmap saved{};
  FileInfo info{};
  ASSERT_EQ(IMG_OK, kt::Load(dir + "/scaled.fxs", saved, 1, &info));
  EXPECT_EQ(FT_WINFAX, info.FileType);
  EXPECT_EQ(kFaxWidth, saved.Width);
  ImgFreePage(&saved);

  OnDialogs({TypeAndOk("again.fxs")});
  at::Command(303);
  EXPECT_EQ(2u, at::Boxes().size());
  EXPECT_TRUE(fs::exists(dir + "/again.fxs"));
}

TEST_F(MainWindowDialogs, PreferencesToolbarOffThenOnKeepsButtonStates) {
  OpenThroughDialog(at::MakeBmp("page.bmp", 200, 100));
  ASSERT_TRUE(g_app.PageLoaded);
  const int statusBefore = g_app.Layout.ToolbarHeight;
  ASSERT_NE(nullptr, g_app.Toolbar.Buttons[0]);
  auto clickToolbar = [](plat::Dialog& dlg) {
    dlg.ClickButton(401);
    dlg.ClickButton(DID_OK);
  };
  OnDialogs({clickToolbar});
  at::Command(335);
  EXPECT_EQ(nullptr, g_app.Toolbar.Buttons[0]);
  EXPECT_FALSE(g_app.Options.ShowToolbar);
  const int imageTopWithout = g_app.Layout.ImageRect.top;

  OnDialogs({clickToolbar});
  at::Command(335);
  ASSERT_NE(nullptr, g_app.Toolbar.Buttons[0]);
  EXPECT_TRUE(g_app.Options.ShowToolbar);
  EXPECT_EQ(statusBefore, g_app.Layout.ToolbarHeight);
  EXPECT_LT(g_app.Layout.ImageRect.top, imageTopWithout);  // the layout made room again
  // Save As (button 1) is enabled with a page loaded; Next Page (8) is not on a one-page file.
  EXPECT_TRUE(pf::IsWindowEnabled(g_app.Toolbar.Buttons[1]));
  EXPECT_TRUE(g_app.Toolbar.Enabled[1]);
  EXPECT_FALSE(g_app.Toolbar.Enabled[8]);
}

TEST_F(MainWindowDialogs, PreferencesContrastRedrawsAndDefaultViewWaits) {
  OpenThroughDialog(at::MakeBmp("page.bmp", 400, 300));
  const int32_t mode = g_app.ViewMode;
  ASSERT_EQ(1, g_app.Display.DisplayInfo[10]);  // the display bitmap's bit count
  OnDialogs({[](plat::Dialog& dlg) {
    dlg.ClickButton(420);  // Fit to Width
    dlg.ClickButton(426);
    dlg.ClickButton(DID_OK);
  }});
  at::Command(335);
  EXPECT_EQ(4u, g_app.View.Contrast);
  EXPECT_EQ(4, g_app.Display.DisplayInfo[10]);  // redrawn in gray at once
  EXPECT_EQ(330, g_app.Options.DefaultView);
  EXPECT_EQ(mode, g_app.ViewMode);
}

TEST_F(MainWindowDialogs, GotoPageLoadsOnlyAChangedValidPage) {
  OpenThroughDialog(at::MakeBmpArray("three.bmp", 3, 64, 32));
  ASSERT_EQ(3, g_app.File.PageCount);
  OnDialogs({[](plat::Dialog& dlg) {
    dlg.SetItemText(DID_CHECK0, "3");
    dlg.ClickButton(DID_OK);
  }});
  at::Command(328);
  EXPECT_EQ(3, g_app.File.CurrentPage);
  OnDialogs({[](plat::Dialog& dlg) {
    dlg.SetItemText(DID_CHECK0, "0");
    dlg.ClickButton(DID_OK);  // refused
    dlg.ClickButton(DID_CANCEL);
  }});
  at::Command(328);
  EXPECT_EQ(3, g_app.File.CurrentPage);  // the remembered page is put back
  EXPECT_EQ(1u, dialogBoxes.calls.size());
}

// Walking to another directory in a later Open (then cancelling) does not
// lose the open document: its next page still loads.
TEST_F(MainWindowDialogs, DocumentKeepsItsDirectory) {
  const std::string three = at::MakeBmpArray("three.bmp", 3, 64, 32);
  fs::current_path(fs::path(three).parent_path());
  OpenThroughDialog("three.bmp");
  ASSERT_EQ(3, g_app.File.PageCount);
  OnDialogs({[](plat::Dialog& dlg) {
    dlg.ListSelect(DID_DRIVES, 0);  // to "/"
    dlg.ClickButton(DID_CANCEL);
  }});
  at::Command(301);
  ASSERT_EQ(fs::path("/"), fs::current_path());
  at::Command(326);
  EXPECT_EQ(2, g_app.File.CurrentPage);
  EXPECT_TRUE(g_app.PageLoaded);
  EXPECT_TRUE(at::Boxes().empty()) << at::Boxes()[0].text;
}

TEST_F(MainWindowDialogs, ResizeAndColorModificationReachTheWorker) {
  OpenThroughDialog(at::MakeBmp("page.bmp", 300, 200));
  OnDialogs({[](plat::Dialog& dlg) {
    EXPECT_EQ("300", dlg.ItemText(DID_NAME));
    dlg.SetItemText(DID_NAME, "150");
    dlg.SetItemText(DID_CURDIR, "40");
    dlg.ClickButton(DID_OK);
  }});
  at::Command(314);
  EXPECT_EQ(150u, g_app.Page.Width);
  EXPECT_EQ(40u, g_app.Page.Height);
  OnDialogs({[](plat::Dialog& dlg) {
    dlg.ListSelect(DID_TYPES, 2);  // 8 bits
    dlg.ClickButton(DID_OK);
  }});
  at::Command(337);
  EXPECT_EQ(8u, g_app.Page.BitsPerPixel);
}

TEST_F(MainWindowDialogs, PhotoCdOptionsBeforeEachPhotoCdLoad) {
  const std::string pcd = std::string(KORVEL_SOURCE_DIR) + "/fuzz/corpus/load/photocd-base16.pcd";
  int shown = 0;
  auto countAndOk = [&shown](plat::Dialog& dlg) {
    EXPECT_EQ(DLG_PHOTOCD, dlg.Template().id);
    ++shown;
    dlg.ClickButton(420);  // 192x128, the size this small file holds
    dlg.ClickButton(DID_OK);
  };
  OnDialogs({TypeAndOk(pcd), countAndOk});
  at::Command(301);
  EXPECT_EQ(1, shown);
  EXPECT_EQ(FT_PHOTOCD, g_app.File.FileType);
  // The choice made before the load is the one the load used.
  EXPECT_EQ(0x10u, g_app.Options.PcdOptions);
  ASSERT_TRUE(g_app.PageLoaded) << (at::Boxes().empty() ? "" : at::Boxes()[0].text);
  EXPECT_EQ(192u * 128u, g_app.Page.Width * g_app.Page.Height);  // this sample is portrait
  // Switched off in the dialog itself, it stays away.
  OnDialogs({[](plat::Dialog& dlg) {
    dlg.ClickButton(400);
    dlg.ClickButton(DID_OK);
  }});
  at::Command(340);
  EXPECT_EQ(0u, g_app.Options.PcdShowOptions);
  // A Photo CD dialog would be closed and counted; none comes.
  dt::WhenModal([&](plat::Dialog& dlg) {
    dt::WhenModal(countAndOk, 500);
    TypeAndOk(pcd)(dlg);
  });
  at::Command(301);
  QTest::qWait(800);
  EXPECT_EQ(1, shown);
  EXPECT_TRUE(g_app.PageLoaded);
}

TEST_F(MainWindowDialogs, AboutFromTheHelpMenu) {
  int seen = 0;
  OnDialogs({[&seen](plat::Dialog& dlg) {
    EXPECT_EQ("Korvel for Linux", dlg.windowTitle().toStdString());
    ++seen;
    dlg.ClickButton(DID_OK);
  }});
  at::Command(345);
  EXPECT_EQ(1, seen);
}

}  // namespace
