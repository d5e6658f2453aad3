// Open and Save As driven through their messages, over a scratch directory.
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/imglib.h"
#include "dialog_testkit.h"
#include "dialogs/dialogs.h"
#include "strings_table.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Items(plat::Dialog& dlg, int id) {
  std::vector<std::string> v;
  for (int i = 0; i < dlg.ListCount(id); ++i) v.push_back(dlg.ListItem(id, i));
  return v;
}

void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

// A directory with files of several kinds, hidden entries and subdirectories.
class FileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(kt::TempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(root / "zeta.tif");  // a directory whose name matches the pattern
    fs::create_directories(root / ".hidden_dir");
    for (const char* f : {"a.tif", "B.TIF", "c.gif", "notes.txt", ".hidden.tif", "sub/inner.tif"}) Touch(root / f);
    fs::current_path(root);
  }
  dt::DialogPtr Open() { return dt::Create(DialogTemplate(DLG_FILE), TlmFileOpen, &data); }
  dt::DialogPtr SaveAs(uint32_t bpp) {
    data.pageBitsPerPixel = bpp;
    data.fileTypeSetting = &fileType;
    return dt::Create(DialogTemplate(DLG_FILE), TlmFileSaveAs, &data);
  }
  void Ok(plat::Dialog& dlg, const std::string& text) {
    dlg.SetItemText(DID_NAME, text);
    dlg.ClickButton(DID_OK);
  }

  dt::CwdGuard cwd;
  dt::BoxRecorder boxes;
  fs::path root;
  FileDialogData data;
  int32_t fileType = 0;
};

TEST_F(FileDialog, ListsAndTitlesOfBothModes) {
  dt::DialogPtr dlg = Open();
  EXPECT_EQ("Open", dlg->windowTitle().toStdString());
  EXPECT_EQ("List Files of Type:", dlg->ItemText(DID_INFO));
  EXPECT_EQ((std::vector<std::string>{"(Determine File Format)"}), Items(*dlg, DID_TYPES));
  EXPECT_EQ(root.string(), dlg->ItemText(DID_CURDIR));
  // ".." leads up; "." and hidden entries are never listed.
  EXPECT_EQ((std::vector<std::string>{"..", "sub", "zeta.tif"}), Items(*dlg, DID_DIRS));
  EXPECT_EQ((std::vector<std::string>{"a.tif", "B.TIF", "c.gif", "notes.txt"}), Items(*dlg, DID_FILES));
  const std::vector<std::string> drives = Items(*dlg, DID_DRIVES);
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ("/", drives[0]);

  dt::DialogPtr save = SaveAs(1);
  EXPECT_EQ("Save As", save->windowTitle().toStdString());
  EXPECT_EQ("Save File as Type:", save->ItemText(DID_INFO));
  ASSERT_EQ(20, save->ListCount(DID_TYPES));
  EXPECT_EQ("BITFAX", save->ListItem(DID_TYPES, 0));
  EXPECT_EQ("WinFax Pro", save->ListItem(DID_TYPES, 19));
}

TEST_F(FileDialog, PatternFiltersFilesButNotDirectories) {
  dt::DialogPtr dlg = Open();
  Ok(*dlg, "*.tif");
  EXPECT_FALSE(dlg->Ended());
  EXPECT_TRUE(boxes.calls.empty());
  EXPECT_EQ((std::vector<std::string>{"a.tif", "B.TIF"}), Items(*dlg, DID_FILES));
  EXPECT_EQ((std::vector<std::string>{"..", "sub", "zeta.tif"}), Items(*dlg, DID_DIRS));
  Ok(*dlg, "?.*");
  EXPECT_EQ((std::vector<std::string>{"a.tif", "B.TIF", "c.gif"}), Items(*dlg, DID_FILES));
  // The focus goes back to the name with its text selected.
  auto* name = static_cast<QLineEdit*>(dlg->Item(DID_NAME));
  EXPECT_EQ("?.*", name->selectedText().toStdString());
  // The pattern is kept while walking directories and reset at the next opening.
  dlg->ListSelect(DID_DIRS, 1);  // "sub"
  dlg->Send(plat::DM_CONTROL, DID_DIRS, plat::DN_ENTER);
  EXPECT_EQ((root / "sub").string(), dlg->ItemText(DID_CURDIR));
  EXPECT_TRUE(Items(*dlg, DID_FILES).empty());
  EXPECT_EQ((std::vector<std::string>{"..", "deeper"}), Items(*dlg, DID_DIRS));
  dt::DialogPtr again = Open();
  EXPECT_EQ((std::vector<std::string>{"inner.tif"}), Items(*again, DID_FILES));
}

TEST_F(FileDialog, PatternMatching) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},   {"*.tif", "a.TIF", true},   {"*.tif", "a.tiff", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},      {"*a*b*", "xxaxxbxx", true}, {"*a*b", "xxaxxbx", false}, {"[ab]*", "a.tif", false},
      {"[ab]*", "[ab].tif", true}, {"*", "", true},           {"?", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.match, MatchPattern(c.pattern, c.name)) << c.pattern << " " << c.name;
}

// No drive letters exist: "a:" is refused, with each mode's own message.
TEST_F(FileDialog, DriveLetterInBothModes) {
  dt::DialogPtr open = Open();
  Ok(*open, "a:");
  ASSERT_EQ(1u, boxes.calls.size());
  EXPECT_EQ(LoadString(725) + " | a:", boxes.Last());
  EXPECT_FALSE(open->Ended());
  dt::DialogPtr save = SaveAs(1);
  Ok(*save, "A:");
  ASSERT_EQ(2u, boxes.calls.size());
  EXPECT_EQ(LoadString(732) + " | A:", boxes.Last());
  EXPECT_FALSE(save->Ended());
  EXPECT_EQ(root, fs::current_path());
  // The drive list goes to the root; the directory stays changed after Cancel.
  open->ListSelect(DID_DRIVES, 0);
  EXPECT_EQ("/", open->ItemText(DID_CURDIR));
  open->ClickButton(DID_CANCEL);
  EXPECT_EQ(kFileDialogCancel, open->Result());
  EXPECT_EQ(fs::path("/"), fs::current_path());
}

TEST_F(FileDialog, OpenChoosesAnExistingFileOnly) {
  // The name is written only when a file is chosen.
  dt::DialogPtr dlg = Open();
  Ok(*dlg, "missing.tif");
  EXPECT_EQ(LoadString(725) + " | missing.tif", boxes.Last());
  EXPECT_FALSE(dlg->Ended());
  EXPECT_EQ("", data.name);
  Ok(*dlg, "sub");  // a directory is entered, not opened
  EXPECT_FALSE(dlg->Ended());
  EXPECT_EQ((root / "sub").string(), dlg->ItemText(DID_CURDIR));
  Ok(*dlg, "..");
  // Selecting a file copies it into the name; Enter on it presses Ok.
  const std::vector<std::string> files = Items(*dlg, DID_FILES);
  dlg->ListSelect(DID_FILES, 2);
  EXPECT_EQ("c.gif", dlg->ItemText(DID_NAME));
  EXPECT_FALSE(dlg->Ended());
  dlg->ListSelect(DID_FILES, 0, false);
  dlg->Send(plat::DM_CONTROL, DID_FILES, plat::DN_ENTER);
  EXPECT_TRUE(dlg->Ended());
  EXPECT_EQ(0, dlg->Result());
  EXPECT_EQ("a.tif", data.name);
}

TEST_F(FileDialog, EscapeAndCancelEndWith99) {
  dt::DialogPtr dlg = Open();
  QTest::keyClick(dlg->Item(DID_NAME), Qt::Key_Escape);
  EXPECT_TRUE(dlg->Ended());
  EXPECT_EQ(kFileDialogCancel, dlg->Result());
  dt::DialogPtr save = SaveAs(1);
  save->ClickButton(DID_CANCEL);
  EXPECT_EQ(kFileDialogCancel, save->Result());
}

// The depth test comes before the name is looked at, and the chosen type
// stays in the setting for the next Save As.
TEST_F(FileDialog, TwentyFourBitPageRefusedForGif) {
  dt::DialogPtr dlg = SaveAs(24);
  dlg->ListSelect(DID_TYPES, FT_GIF);
  Ok(*dlg, "a:");
  ASSERT_EQ(1u, boxes.calls.size());
  EXPECT_EQ(LoadString(737) + " | " + LoadString(715), boxes.Last());
  EXPECT_TRUE(boxes.calls[0].style & plat::MB_ICONERROR);
  EXPECT_FALSE(dlg->Ended());
  EXPECT_EQ(FT_GIF, fileType);
  dlg->ClickButton(DID_CANCEL);
  dt::DialogPtr next = SaveAs(24);
  EXPECT_EQ(FT_GIF, next->ListSelection(DID_TYPES));
  EXPECT_EQ("GIF", next->ItemText(DID_TYPES));
}

TEST_F(FileDialog, DepthTableDecidesPerType) {
  const struct {
    int32_t type;
    uint32_t bpp;
    bool accepted;
  } cases[] = {
      {FT_TARGA_RLE, 8, true}, {FT_TARGA_RLE, 4, false}, {FT_TARGA, 24, true},  {FT_GIF, 8, true},
      {FT_TIFF_G4, 1, true},   {FT_TIFF_G4, 8, false},   {FT_WINFAX, 4, false}, {FT_PCX, 24, true},
  };
  for (const auto& c : cases) {
    boxes.calls.clear();
    dt::DialogPtr dlg = SaveAs(c.bpp);
    dlg->ListSelect(DID_TYPES, c.type);
    Ok(*dlg, "out.img");
    EXPECT_EQ(c.accepted, dlg->Ended()) << c.type << " " << c.bpp;
    EXPECT_EQ(c.accepted ? 0u : 1u, boxes.calls.size());
    if (c.accepted) {
      EXPECT_EQ(c.type, dlg->Result());
    }
  }
}

TEST_F(FileDialog, OverwriteNoKeepsTheDialogOpen) {
  fileType = FT_PCX;
  dt::DialogPtr dlg = SaveAs(8);
  EXPECT_EQ(FT_PCX, dlg->ListSelection(DID_TYPES));
  boxes.answers = {plat::MBID_NO};
  Ok(*dlg, "c.gif");
  ASSERT_EQ(1u, boxes.calls.size());
  EXPECT_EQ(LoadString(733) + " | c.gif", boxes.Last());
  EXPECT_EQ(plat::MB_YESNO, boxes.calls[0].style);  // no icon
  EXPECT_FALSE(dlg->Ended());
  EXPECT_EQ("c.gif", static_cast<QLineEdit*>(dlg->Item(DID_NAME))->selectedText().toStdString());
  Ok(*dlg, "c.gif");  // Yes this time
  EXPECT_TRUE(dlg->Ended());
  EXPECT_EQ(FT_PCX, dlg->Result());
  EXPECT_EQ("c.gif", data.name);
  // A new name is taken without a question.
  boxes.calls.clear();
  dt::DialogPtr fresh = SaveAs(8);
  Ok(*fresh, "new.pcx");
  EXPECT_TRUE(fresh->Ended());
  EXPECT_TRUE(boxes.calls.empty());
}

// Names hold whole paths; a longer one is refused, never cut.
TEST_F(FileDialog, LongNamesAreRefusedNotCut) {
  std::string deep = root.string();
  while (deep.size() < kMaxPathLength - 300) {
    deep += "/" + std::string(200, 'd');
    fs::create_directory(deep);
  }
  const std::string fits = deep + "/" + std::string(kMaxPathLength - deep.size() - 1, 'n');
  ASSERT_EQ(kMaxPathLength, fits.size());
  dt::DialogPtr dlg = SaveAs(1);
  Ok(*dlg, fits + "x");
  ASSERT_EQ(1u, boxes.calls.size());
  EXPECT_EQ(LoadString(IDS_NAME_TOO_LONG), boxes.calls[0].text);
  EXPECT_FALSE(dlg->Ended());
  EXPECT_EQ(fits + "x", dlg->ItemText(DID_NAME));  // the field kept every byte
  Ok(*dlg, fits);
  EXPECT_TRUE(dlg->Ended());
  EXPECT_EQ(fits, data.name);

  dt::DialogPtr open = Open();
  Ok(*open, fits + "x");
  EXPECT_EQ(LoadString(IDS_NAME_TOO_LONG), boxes.calls.back().text);
  EXPECT_FALSE(open->Ended());
}

// A name is a path and nothing more: no shell, no expansion.
TEST_F(FileDialog, NamesAreTakenLiterally) {
  const std::string odd = "$(touch pwned) `touch pwned2`; ~ *";
  Touch(root / "$HOME");
  dt::DialogPtr open = Open();
  Ok(*open, "$HOME");
  EXPECT_TRUE(open->Ended());
  EXPECT_EQ("$HOME", data.name);
  dt::DialogPtr save = SaveAs(1);
  Ok(*save, "~");  // no such entry here: a new file named "~"
  EXPECT_TRUE(save->Ended());
  EXPECT_EQ("~", data.name);
  dt::DialogPtr pattern = Open();
  Ok(*pattern, odd);  // holds "*": a pattern that matches nothing here
  EXPECT_FALSE(pattern->Ended());
  EXPECT_TRUE(Items(*pattern, DID_FILES).empty());
  EXPECT_FALSE(fs::exists(root / "pwned"));
  EXPECT_FALSE(fs::exists(root / "pwned2"));
}

// Linux names are bytes: a name that is not UTF-8 is listed, entered and
// chosen with its exact bytes.
TEST_F(FileDialog, NamesThatAreNotUtf8) {
  const std::string file = "scan\xff\xfe.tif", sub = "dir\xe9";
  Touch(root / file);
  fs::create_directory(root / sub);
  Touch(root / sub / "inside.tif");
  dt::DialogPtr dlg = Open();
  const std::vector<std::string> files = Items(*dlg, DID_FILES);
  auto at = std::find(files.begin(), files.end(), file);
  ASSERT_NE(files.end(), at);
  dlg->ListSelect(DID_FILES, static_cast<int>(at - files.begin()));
  dlg->ClickButton(DID_OK);
  ASSERT_TRUE(dlg->Ended()) << boxes.Last();
  EXPECT_EQ(file, data.name);

  dt::DialogPtr walk = Open();
  const std::vector<std::string> dirs = Items(*walk, DID_DIRS);
  auto d = std::find(dirs.begin(), dirs.end(), sub);
  ASSERT_NE(dirs.end(), d);
  walk->ListSelect(DID_DIRS, static_cast<int>(d - dirs.begin()), false);
  walk->Send(plat::DM_CONTROL, DID_DIRS, plat::DN_ENTER);
  EXPECT_EQ(root / sub, fs::current_path());
  EXPECT_EQ((std::vector<std::string>{"inside.tif"}), Items(*walk, DID_FILES));
}

}  // namespace
