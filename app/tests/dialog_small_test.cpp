// Go to page, Modify Image Size, Color Modification, Photo CD Options,
// Preferences and About, driven through their messages.
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

#include "dialog_testkit.h"
#include "dialogs/dialogs.h"
#include "strings_table.h"

namespace {

// Drives the page dialog with a 12-page document that stands on page 5. Both ends are tried: 1 and
// 12 are accepted, 0 and 13 are refused. Text that holds no number ("" or "abc") counts as no
// change, so the dialog ends and the page stays 5.
TEST(GotoPageDialog, ValidatesThePageNumber) {
  const struct {
    const char* typed;
    // The value left in the caller's variable when OK returns. A refused number is stored there
    // too (13 stays 13), so a caller must not read it as a valid page while the dialog is still
    // open.
    int32_t pageAfter;
    bool ends;
  } cases[] = {
      {"0", 0, false},  // refused; the caller restores the page it remembered
      {"13", 13, false}, {"", 5, true}, {"abc", 5, true}, {"12", 12, true}, {"1", 1, true}, {" 7 ", 7, true},
  };
  for (const auto& c : cases) {
    dt::BoxRecorder boxes;
    int32_t page = 5;
    // The data holds a pointer to page, so the dialog writes this local directly and page has to
    // outlive it. The 12 is the upper limit and also the text shown in DID_INFO.
    GotoPageData data{&page, 12};
    dt::DialogPtr dlg = dt::Create(DialogTemplate(DLG_GOTO_PAGE), GotoPage, &data);
    EXPECT_EQ("12", dlg->ItemText(DID_INFO));
    dlg->SetItemText(DID_CHECK0, c.typed);
    dlg->ClickButton(DID_OK);
    EXPECT_EQ(c.ends, dlg->Ended()) << c.typed;
    EXPECT_EQ(c.pageAfter, page) << c.typed;
    if (c.ends) {
      EXPECT_EQ(1, dlg->Result());
      EXPECT_TRUE(boxes.calls.empty());
    } else {
      ASSERT_EQ(1u, boxes.calls.size()) << c.typed;
      // Last() joins the text and the caption of the newest box with " | ", which is why the
      // expected string ends in the bare separator.
      EXPECT_EQ(LoadString(713) + " | ", boxes.Last());  // an empty caption
    }
  }
}

TEST(GotoPageDialog, FieldTakesThreeCharactersAndCancelIsZero) {
  int32_t page = 2;
  GotoPageData data{&page, 500};
  dt::DialogPtr dlg = dt::Create(DialogTemplate(DLG_GOTO_PAGE), GotoPage, &data);
  // Real key events are sent here because the length limit acts on typing: the fourth key is
  // dropped and "456" remains. With 500 pages 456 would be valid, so the unchanged 2 below is due
  // to Cancel and not to a range check.
  QTest::keyClicks(dlg->Item(DID_CHECK0), "4567");
  EXPECT_EQ("456", dlg->ItemText(DID_CHECK0));
  dlg->ClickButton(DID_CANCEL);
  EXPECT_TRUE(dlg->Ended());
  EXPECT_EQ(0, dlg->Result());
  EXPECT_EQ(2, page);
}

// Both limits are inclusive and hold for width and height separately. The 70000 row catches a
// check made after narrowing: cut to 16 bits it would be 4464, which is in range.
TEST(ResizeDialog, AcceptsOneTo32767) {
  const struct {
    const char* x;
    const char* y;
    bool ok;
  } cases[] = {
      {"1", "1", true},     {"32767", "32767", true}, {"0", "10", false},  {"10", "0", false},
      {"32768", "5", false}, {"5", "32768", false},   {"abc", "5", false}, {"", "5", false},
      {"70000", "5", false}, {"-3", "5", false},      {"640", "480", true},
  };
  for (const auto& c : cases) {
    dt::BoxRecorder boxes;
    // The braces give the present size, which fills the two fields. The new size comes back
    // separately in target, which is still 0 after a refusal.
    ResizeData data{2000, 1000};
    dt::DialogPtr dlg = dt::Create(DialogTemplate(DLG_RESIZE), TlmResize, &data);
    EXPECT_EQ("2000", dlg->ItemText(DID_NAME));
    EXPECT_EQ("1000", dlg->ItemText(DID_CURDIR));
    dlg->SetItemText(DID_NAME, c.x);
    dlg->SetItemText(DID_CURDIR, c.y);
    dlg->ClickButton(DID_OK);
    EXPECT_EQ(c.ok, dlg->Ended()) << c.x << "," << c.y;
    if (c.ok) {
      EXPECT_EQ(1, dlg->Result());
      EXPECT_EQ(std::stoul(c.x), data.target[0]);
      EXPECT_EQ(std::stoul(c.y), data.target[1]);
    } else {
      EXPECT_EQ(LoadString(728) + " | " + LoadString(729), boxes.Last());
      EXPECT_EQ(0, data.target[0]);
    }
  }
}

// Packs two choices into one result: depth * 256 + method, where the method is the checked
// button's id minus 420.
TEST(ColorModifyDialog, ResultIsDepthTimes256PlusMethod) {
  dt::BoxRecorder boxes;
  ColorModifyData data{8};
  dt::DialogPtr dlg = dt::Create(DialogTemplate(DLG_COLOR_MODIFY), TlmColorModify, &data);
  EXPECT_EQ("8", dlg->ItemText(DID_INFO));
  ASSERT_EQ(4, dlg->ListCount(DID_TYPES));
  EXPECT_EQ("1", dlg->ItemText(DID_TYPES));
  EXPECT_TRUE(dlg->IsChecked(420));
  // The page is already 8 bits deep, so picking 8 again brings up a message and leaves the dialog
  // open for another choice.
  dlg->ListSelect(DID_TYPES, 2);  // "8"
  dlg->ClickButton(DID_OK);
  EXPECT_FALSE(dlg->Ended());
  EXPECT_EQ(LoadString(735) + " | " + LoadString(736), boxes.Last());
  dlg->ListSelect(DID_TYPES, 3);  // "24"
  dlg->ClickButton(422);          // Error Diffusion
  dlg->ClickButton(DID_OK);
  EXPECT_TRUE(dlg->Ended());
  // 24 * 256 = 6144, plus 2 for button 422.
  EXPECT_EQ(6146, dlg->Result());

  ColorModifyData one{1};
  dt::DialogPtr gray = dt::Create(DialogTemplate(DLG_COLOR_MODIFY), TlmColorModify, &one);
  gray->ListSelect(DID_TYPES, 1);
  gray->ClickButton(421);
  gray->ClickButton(DID_OK);
  EXPECT_EQ(4 * 256 + 1, gray->Result());
  // Escape gives 0, which no real choice can produce: the smallest depth, 1, already makes the
  // result at least 256.
  dt::DialogPtr esc = dt::Create(DialogTemplate(DLG_COLOR_MODIFY), TlmColorModify, &one);
  QTest::keyClick(esc.get(), Qt::Key_Escape);
  EXPECT_EQ(0, esc->Result());
}

// The option word holds the size index in its low four bits and adds 0x10 for the second depth
// button. Size 2 with depth 1 is therefore 0x02 + 0x10 = 0x12.
TEST(PhotoCdOptionsDialog, OptionWords) {
  const struct {
    int size, depth;
    uint32_t word;
  } cases[] = {{4, 0, 0x04}, {2, 1, 0x12}, {0, 1, 0x10}, {3, 0, 0x03}};
  for (const auto& c : cases) {
    // 18 is 0x12, so the dialog has to open with size button 420 + 2 and depth button 425 + 1
    // checked.
    uint32_t options = 18, show = 1;
    PhotoCdData data{&options, &show};
    dt::DialogPtr dlg = dt::Create(DialogTemplate(DLG_PHOTOCD), TlmPhotoCdOptions, &data);
    EXPECT_TRUE(dlg->IsChecked(422));
    EXPECT_TRUE(dlg->IsChecked(426));
    EXPECT_TRUE(dlg->IsChecked(400));
    dlg->ClickButton(420 + c.size);
    dlg->ClickButton(425 + c.depth);
    // The box starts checked because show is 1, so this click clears it and OK stores 0.
    dlg->ClickButton(400);
    dlg->ClickButton(DID_OK);
    EXPECT_EQ(1, dlg->Result());
    EXPECT_EQ(c.word, options);
    EXPECT_EQ(0u, show);
    // The stored word checks the same buttons next time.
    dt::DialogPtr again = dt::Create(DialogTemplate(DLG_PHOTOCD), TlmPhotoCdOptions, &data);
    EXPECT_TRUE(again->IsChecked(420 + c.size));
    EXPECT_TRUE(again->IsChecked(425 + c.depth));
    EXPECT_FALSE(again->IsChecked(400));
  }
}

// Cancel ends with 1, the same result as OK, while Escape ends with 0. A caller can't tell Cancel
// from OK by the result; what counts is that the two variables are left alone.
TEST(PhotoCdOptionsDialog, CancelAndEscapeChangeNothing) {
  uint32_t options = 0x04, show = 0;
  PhotoCdData data{&options, &show};
  dt::DialogPtr dlg = dt::Create(DialogTemplate(DLG_PHOTOCD), TlmPhotoCdOptions, &data);
  dlg->ClickButton(421);
  dlg->ClickButton(DID_CANCEL);
  EXPECT_EQ(1, dlg->Result());
  dt::DialogPtr esc = dt::Create(DialogTemplate(DLG_PHOTOCD), TlmPhotoCdOptions, &data);
  esc->ClickButton(421);
  QTest::keyClick(esc.get(), Qt::Key_Escape);
  EXPECT_EQ(0, esc->Result());
  EXPECT_EQ(0x04u, options);
  EXPECT_EQ(0u, show);
  // A word whose fields fit no button falls back to 768x512 in colour.
  uint32_t odd = 0x7F;
  PhotoCdData oddData{&odd, &show};
  dt::DialogPtr o = dt::Create(DialogTemplate(DLG_PHOTOCD), TlmPhotoCdOptions, &oddData);
  o->ClickButton(DID_OK);
  // OK writes back what the buttons show, so the odd word is replaced although no button was
  // clicked.
  EXPECT_EQ(0x12u, odd);
}

// A stand-in for the main window's side of Preferences.
struct Shell {
  // Views map to buttons 90 higher: 331 checks 421, and 420 stores 330.
  int32_t defaultView = 331;
  // Contrast is the button id minus 422, so 2 checks 424 and 426 stores 4.
  uint32_t contrast = 2;
  bool statusLine = true, toolbar = true, menuHelp = true, toolbarHelp = true;
  // toolbarShown is whether the toolbar exists now, kept apart from the toolbar setting above; the
  // dialog reads it through a callback.
  bool toolbarShown = true, pageLoaded = true;
  std::vector<std::string> actions;
  // The result points into this Shell and its callbacks capture this, so the Shell must stay in
  // place for as long as the data is used.
  PreferencesData Data() {
    PreferencesData d;
    d.defaultView = &defaultView;
    d.contrast = &contrast;
    d.statusLine = &statusLine;
    d.toolbar = &toolbar;
    d.menuHelp = &menuHelp;
    d.toolbarHelp = &toolbarHelp;
    // Copied by value, unlike the settings: a later change to pageLoaded is seen only by data made
    // after it.
    d.pageLoaded = pageLoaded;
    d.toolbarShown = [this] { return toolbarShown; };
    d.showToolbar = [this](bool on) {
      toolbarShown = on;
      actions.push_back(on ? "create toolbar" : "destroy toolbar");
    };
    d.redrawPage = [this] { actions.push_back("redraw"); };
    d.relayout = [this] { actions.push_back("relayout"); };
    return d;
  }
};

TEST(PreferencesDialog, ToolbarOffThenOnInTwoVisits) {
  Shell shell;
  PreferencesData data = shell.Data();
  dt::DialogPtr first = dt::Create(DialogTemplate(DLG_PREFERENCES), TlmPreferences, &data);
  EXPECT_TRUE(first->IsChecked(401));
  first->ClickButton(401);
  first->ClickButton(DID_OK);
  EXPECT_EQ(1, first->Result());
  // The order matters: the toolbar has to be gone before the layout is worked out, or its space
  // would still be counted.
  EXPECT_EQ((std::vector<std::string>{"destroy toolbar", "relayout"}), shell.actions);
  EXPECT_FALSE(shell.toolbar);

  shell.actions.clear();
  dt::DialogPtr second = dt::Create(DialogTemplate(DLG_PREFERENCES), TlmPreferences, &data);
  EXPECT_FALSE(second->IsChecked(401));
  second->ClickButton(401);
  second->ClickButton(DID_OK);
  EXPECT_EQ((std::vector<std::string>{"create toolbar", "relayout"}), shell.actions);
  EXPECT_TRUE(shell.toolbar);
  EXPECT_TRUE(shell.toolbarShown);
}

TEST(PreferencesDialog, AppliesEachChoiceAtOnce) {
  Shell shell;
  PreferencesData data = shell.Data();
  dt::DialogPtr dlg = dt::Create(DialogTemplate(DLG_PREFERENCES), TlmPreferences, &data);
  EXPECT_TRUE(dlg->IsChecked(421));
  EXPECT_TRUE(dlg->IsChecked(424));  // Normal
  dlg->ClickButton(420);             // Fit to Width: for later pages only
  dlg->ClickButton(426);             // Scale to gray
  dlg->ClickButton(400);             // status line off
  dlg->ClickButton(402);             // menu help off
  dlg->ClickButton(DID_OK);
  EXPECT_EQ(330, shell.defaultView);
  EXPECT_EQ(4u, shell.contrast);
  EXPECT_FALSE(shell.statusLine);
  EXPECT_FALSE(shell.menuHelp);
  EXPECT_TRUE(shell.toolbarHelp);
  // The new contrast causes the redraw, and one relayout follows it. The new default view adds no
  // action, since it leaves the current page as it is.
  EXPECT_EQ((std::vector<std::string>{"redraw", "relayout"}), shell.actions);

  // Nothing changed: nothing is redone. Without a page, a new contrast is only stored.
  shell.actions.clear();
  shell.pageLoaded = false;
  // Data() is called again because the earlier struct still holds pageLoaded as true.
  PreferencesData noPage = shell.Data();
  dt::DialogPtr same = dt::Create(DialogTemplate(DLG_PREFERENCES), TlmPreferences, &noPage);
  same->ClickButton(DID_OK);
  EXPECT_TRUE(shell.actions.empty());
  dt::DialogPtr light = dt::Create(DialogTemplate(DLG_PREFERENCES), TlmPreferences, &noPage);
  light->ClickButton(422);
  light->ClickButton(DID_OK);
  EXPECT_EQ(0u, shell.contrast);
  EXPECT_TRUE(shell.actions.empty());
}

// Clicks change only the buttons until OK, so leaving either way stores nothing and runs no
// callback. The results still differ: 1 for Cancel, 0 for Escape.
TEST(PreferencesDialog, CancelIsOneAndEscapeZeroChangingNothing) {
  Shell shell;
  PreferencesData data = shell.Data();
  dt::DialogPtr dlg = dt::Create(DialogTemplate(DLG_PREFERENCES), TlmPreferences, &data);
  dlg->ClickButton(425);
  dlg->ClickButton(401);
  dlg->ClickButton(DID_CANCEL);
  EXPECT_EQ(1, dlg->Result());
  dt::DialogPtr esc = dt::Create(DialogTemplate(DLG_PREFERENCES), TlmPreferences, &data);
  esc->ClickButton(425);
  // The key goes to a control inside the dialog, so Escape has to work wherever the focus is.
  QTest::keyClick(esc->Item(401), Qt::Key_Escape);
  EXPECT_EQ(0, esc->Result());
  EXPECT_EQ(2u, shell.contrast);
  EXPECT_TRUE(shell.toolbar);
  EXPECT_TRUE(shell.actions.empty());
}

TEST(AboutDialog, OkEscapeAndTheSplashTimer) {
  AboutData plain;
  dt::DialogPtr dlg = dt::Create(DialogTemplate(DLG_ABOUT), TlmAbout, &plain);
  EXPECT_EQ("Korvel for Linux", dlg->windowTitle().toStdString());
  // The literals are joined at compile time, so KORVEL_VERSION must be a macro that expands to a
  // string literal.
  EXPECT_EQ("Version " KORVEL_VERSION, AboutVersionText());
  QTest::keyClick(dlg.get(), Qt::Key_F1);  // no help panel: nothing happens
  EXPECT_FALSE(dlg->Ended());
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_EQ(kAboutEscape, dlg->Result());
  dt::DialogPtr ok = dt::Create(DialogTemplate(DLG_ABOUT), TlmAbout, &plain);
  ok->ClickButton(DID_OK);
  EXPECT_EQ(1, ok->Result());

  // Created with the splash flag, the box closes itself with OK.
  const auto start = std::chrono::steady_clock::now();
  // RunAbout returns once the box has closed, so the time around this call is how long the splash
  // stayed up. Nothing clicks OK here; the result 1 comes from the timer.
  EXPECT_EQ(1, RunAbout(nullptr, true));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The bounds are loose because a timer can fire slightly early and a busy machine can be late.
  EXPECT_GE(ms.count(), kAboutSplashMs * 9 / 10);
  EXPECT_LT(ms.count(), kAboutSplashMs + 3000);
}

}  // namespace
