// The help file, the help window and the help requests of the dialogs.
#include <QMenu>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "app_fixture.h"
#include "dialog_testkit.h"
#include "dialogs/dialogs.h"
#include "help.h"
#include "help_file.h"
#include "help_window.h"
#include "platform/window.h"
#include "testkit.h"

namespace {

// Checks the help file parser, the search for the help file at start-up and the requests that open
// the help window. The parser tests work on plain HelpFile values. The others bring the help up
// through HelpInitialize or at::StartApp, send a request and read the outcome from
// HelpWindowInstance. That window and the loaded file belong to the whole process, so these tests
// take them down again with HelpTerminate or at::StopApp.
const std::string kSourceHelp = std::string(KORVEL_SOURCE_DIR) + "/app/KORVEL.HLP";

// The shipped file holds the panels the program asks for, each with a title,
// some text and at least one index entry.
TEST(HelpFile, ShippedFileHoldsEveryPanel) {
  HelpFile file;
  ASSERT_TRUE(LoadHelpFile(kSourceHelp, file));
  std::vector<int> ids;
  for (const HelpPanel& p : file.panels) {
    ids.push_back(p.id);
    EXPECT_FALSE(p.title.empty()) << p.id;
    // The size is that of the markup, so tags count towards the 40 characters.
    EXPECT_GT(p.html.size(), 40u) << p.id;
    EXPECT_FALSE(p.index.empty()) << p.id;
    EXPECT_EQ(std::string::npos, p.html.find("OS/2")) << p.id;
  }
  // Comparing whole lists checks order and count as well: 256 first, then 300 to 345 without a
  // gap, 47 ids in all. A panel added to the file or dropped from it fails here until this list
  // follows.
  std::vector<int> want{256};
  for (int id = 300; id <= 345; ++id) want.push_back(id);
  EXPECT_EQ(want, ids);
  EXPECT_EQ("Preferences", file.Find(335)->title);
}

TEST(HelpFile, BrokenSectionsAreSkipped) {
  // Of these seven sections two survive. The second 301 must not replace the first, a missing
  // heading is no reason to drop 302, and 303 is lost because its section is never closed.
  const std::string text =
      "<section id=\"panel-301\" data-index=\"Open; files\"><h2>Open</h2><p>x</p></section>"
      "<section id=\"panel-abc\"><h2>Bad id</h2></section>"
      "<section id=\"panel-301\"><h2>Duplicate</h2></section>"
      "<section id=\"other\"><h2>No panel</h2></section>"
      "<section id=\"panel-9999999\"><h2>Too long</h2></section>"
      "<section id=\"panel-302\"><p>untitled</p></section>"
      "<section id=\"panel-303\"><h2>Cut off";
  HelpFile file;
  ASSERT_TRUE(ParseHelpFile(text, file));
  ASSERT_EQ(2u, file.panels.size());
  EXPECT_EQ("Open", file.panels[0].title);
  // The index attribute is split at the semicolon and the blank after it is trimmed.
  EXPECT_EQ((std::vector<std::string>{"Open", "files"}), file.panels[0].index);
  EXPECT_EQ("Panel 302", file.panels[1].title);
  EXPECT_EQ(nullptr, file.Find(303));
  // A text that yields no panel counts as a failure, whether it is empty or ends inside its first
  // tag.
  EXPECT_FALSE(ParseHelpFile("", file));
  EXPECT_FALSE(ParseHelpFile("<section id=\"panel-1\"", file));
  // Every prefix of a good file parses without running past its end.
  const std::string whole((std::istreambuf_iterator<char>(std::ifstream(kSourceHelp).rdbuf())), {});
  // The result is ignored, since a cut before the end of the first section rightly gives no
  // panels. The cuts lie 97 bytes apart.
  for (size_t n = 0; n < whole.size(); n += 97) ParseHelpFile(whole.substr(0, n), file);
}

TEST(HelpFile, MissingDirectoryOrHugeFilesAreNoHelp) {
  HelpFile file;
  EXPECT_FALSE(LoadHelpFile(kt::TempPath("none.hlp"), file));
  // On Linux a directory can be opened for reading and fails only at the read itself, so it is a
  // different case from a missing file.
  EXPECT_FALSE(LoadHelpFile(kt::TempDir(), file));
  const std::string big = kt::TempPath("big.hlp");
  std::string text = "<section id=\"panel-256\"><h2>x</h2></section>";
  // The text begins with a valid panel and is padded with blanks to one byte over the limit, so
  // its size is the only ground for refusing it.
  text.resize(kMaxHelpFileBytes + 1, ' ');
  // The temporary stream closes at the end of the statement, which puts all bytes on disk before
  // the load below.
  std::ofstream(big) << text;
  EXPECT_FALSE(LoadHelpFile(big, file));
}

// A program directory holding the shipped help file.
std::string ProgramDirWithHelp() {
  // The closing slash is needed because the file name is appended to the directory as it stands.
  const std::string dir = kt::TempDir() + "/prog/";
  std::filesystem::create_directories(dir);
  // Without the overwrite option a second call with the same temporary directory would throw.
  std::filesystem::copy_file(kSourceHelp, dir + "KORVEL.HLP", std::filesystem::copy_options::overwrite_existing);
  return dir;
}

// Start-up without a help file: one message, then every help request and F1
// do nothing.
TEST(Help, MissingFileGivesOneMessageAndSilentRequests) {
  const std::string bare = kt::TempDir() + "/no-help/";
  std::filesystem::create_directories(bare);
  at::StartApp({}, bare);
  ASSERT_EQ(1u, at::Boxes().size());
  EXPECT_EQ("Help is not available", at::Boxes()[0].text);
  EXPECT_EQ("Help", at::Boxes()[0].caption);
  EXPECT_FALSE(HelpAvailable());
  // Boxes are counted again at the end of the test, so a message raised by one of these requests
  // would make the count 2.
  for (int id : {342, 343, 344}) at::Command(id);
  pf::SendMsg(g_app.Client, pf::kMsgHelp, 0, 0);
  int32_t page = 1;
  GotoPageData data{&page, 3};
  dt::DialogPtr dlg = dt::Create(DialogTemplate(DLG_GOTO_PAGE), GotoPage, &data);
  QTest::keyClick(dlg->Item(DID_CHECK0), Qt::Key_F1);
  EXPECT_FALSE(dlg->Ended());
  EXPECT_EQ(nullptr, HelpWindowInstance());
  EXPECT_EQ(1u, at::Boxes().size());
  at::StopApp();
}

// With the help file beside the program the Help menu and F1 in the main
// window open the help window.
TEST(Help, MainWindowCommandsAndF1) {
  at::StartApp();
  EXPECT_TRUE(at::Boxes().empty());
  ASSERT_TRUE(HelpAvailable());
  at::Command(342);
  ASSERT_NE(nullptr, HelpWindowInstance());
  EXPECT_EQ("index", HelpWindowInstance()->CurrentTab());
  at::Command(344);
  EXPECT_EQ(kExtendedHelpPanel, HelpWindowInstance()->CurrentPanel());
  // The index is brought to the front first, so that finding the contents tab afterwards can only
  // be the work of the help message.
  HelpWindowInstance()->ShowIndex();
  pf::SendMsg(g_app.Client, pf::kMsgHelp, 0, 0);
  EXPECT_EQ("contents", HelpWindowInstance()->CurrentTab());
  at::StopApp();
  EXPECT_FALSE(HelpAvailable());
}

TEST(Help, FoundInShareDirectory) {
  const std::string base = kt::TempDir() + "/installed/";
  std::filesystem::create_directories(base + "bin");
  std::filesystem::create_directories(base + "share/korvel");
  std::filesystem::copy_file(kSourceHelp, base + "share/korvel/KORVEL.HLP",
                             std::filesystem::copy_options::overwrite_existing);
  // The bin directory holds no help file itself, so success means that it was found in
  // share/korvel next to bin.
  EXPECT_TRUE(HelpInitialize(base + "bin/"));
  HelpTerminate();
  // Seen from here the file lies below the program directory instead of beside it, and is not
  // found.
  EXPECT_FALSE(HelpInitialize(base));
}

TEST(Help, MenuRequestsShowContentsIndexAndExtendedHelp) {
  dt::BoxRecorder boxes;
  ASSERT_TRUE(HelpInitialize(ProgramDirWithHelp()));
  HelpIndex();
  HelpWindow* w = HelpWindowInstance();
  ASSERT_NE(nullptr, w);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ("Korvel Help", w->windowTitle().toStdString());
  EXPECT_EQ("index", w->CurrentTab());
  HelpContents();
  EXPECT_EQ("contents", w->CurrentTab());
  HelpExtended();
  EXPECT_EQ(kExtendedHelpPanel, w->CurrentPanel());
  HelpDisplayPanel(301);
  EXPECT_EQ(301, w->CurrentPanel());
  HelpDisplayPanel(999);  // no such panel: the contents, the panel unchanged
  EXPECT_EQ(301, w->CurrentPanel());
  EXPECT_TRUE(boxes.calls.empty());
  HelpTerminate();
}

TEST(Help, F1OnAMenuItemShowsItsCommandsPanel) {
  ASSERT_TRUE(HelpInitialize(ProgramDirWithHelp()));
  QMenu menu;
  QAction* about = menu.addAction("About");
  // The action's data carries the command id, and the panel has the same number.
  about->setData(345);
  QAction* other = menu.addAction("Other");
  other->setData(999);
  menu.popup(QPoint(0, 0));
  menu.setActiveAction(other);
  // This key must come before the one on About: as long as no help window exists, a null instance
  // proves that the request was dropped.
  QTest::keyClick(&menu, Qt::Key_F1);
  EXPECT_EQ(nullptr, HelpWindowInstance());  // no panel for that id
  menu.setActiveAction(about);
  QTest::keyClick(&menu, Qt::Key_F1);
  ASSERT_NE(nullptr, HelpWindowInstance());
  EXPECT_EQ(345, HelpWindowInstance()->CurrentPanel());
  HelpTerminate();
}

// F1 in each dialog asks for the panel of the command that opens it, and the
// dialog stays open.
TEST(Help, F1InEveryDialogShowsItsPanel) {
  dt::BoxRecorder boxes;
  ASSERT_TRUE(HelpInitialize(ProgramDirWithHelp()));
  dt::CwdGuard cwd;
  // The guard above has already saved the old directory; in the other order it would restore the
  // temporary one.
  std::filesystem::current_path(kt::TempDir());
  int32_t page = 1, fileType = 0;
  uint32_t pcd = 18, pcdShow = 1;
  FileDialogData open, save;
  save.fileTypeSetting = &fileType;
  GotoPageData gotoData{&page, 3};
  ResizeData resize{10, 10};
  ColorModifyData colors{1};
  PhotoCdData photo{&pcd, &pcdShow};
  int32_t view = 331;
  uint32_t contrast = 2;
  bool on = true, on2 = true, on3 = true, on4 = true;
  PreferencesData prefs;
  prefs.defaultView = &view;
  prefs.contrast = &contrast;
  prefs.statusLine = &on;
  prefs.toolbar = &on2;
  prefs.menuHelp = &on3;
  prefs.toolbarHelp = &on4;
  const struct {
    int templateId;
    plat::DlgProc proc;
    void* data;
    // The procedure decides the panel, not the template: DLG_FILE appears twice, with 301 for
    // opening and 303 for saving.
    int panel;
  } cases[] = {
      {DLG_PREFERENCES, TlmPreferences, &prefs, 335}, {DLG_FILE, TlmFileOpen, &open, 301},
      {DLG_FILE, TlmFileSaveAs, &save, 303},          {DLG_GOTO_PAGE, GotoPage, &gotoData, 328},
      {DLG_RESIZE, TlmResize, &resize, 314},          {DLG_COLOR_MODIFY, TlmColorModify, &colors, 337},
      {DLG_PHOTOCD, TlmPhotoCdOptions, &photo, 340},
  };
  for (const auto& c : cases) {
    dt::DialogPtr dlg = dt::Create(DialogTemplate(c.templateId), c.proc, c.data);
    // The key goes where the user's typing would go, and to the dialog itself if no control has
    // the focus.
    QWidget* focus = dlg->focusWidget() ? dlg->focusWidget() : dlg.get();
    QTest::keyClick(focus, Qt::Key_F1);
    ASSERT_NE(nullptr, HelpWindowInstance());
    // The help window stays open from case to case. As no two cases share a panel, one left over
    // from the case before cannot pass.
    EXPECT_EQ(c.panel, HelpWindowInstance()->CurrentPanel()) << c.templateId;
    EXPECT_FALSE(dlg->Ended()) << c.templateId;
  }
  EXPECT_TRUE(boxes.calls.empty());
  HelpTerminate();
}

}  // namespace
