// The template engine: layout in dialog units, message delivery, keys, the
// modal run and CenterDialog.
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <vector>

#include "dialog_testkit.h"

namespace {

struct Seen {
  int msg;
  intptr_t p1, p2;
};
// Shared by the tests in this file. A test that counts messages clears it before creating its
// dialog, since creation already records an init.
std::vector<Seen> gSeen;

// Records each message before acting on it, so the one that ends the dialog is in the list too.
// The two results differ on purpose: 7 means the Ok command arrived and 99 means Escape did, which
// lets a test tell the routes apart.
bool Recorder(plat::Dialog& dlg, int msg, intptr_t p1, intptr_t p2) {
  gSeen.push_back({msg, p1, p2});
  if (msg == plat::DM_COMMAND && p1 == 502) dlg.EndDialog(7);
  if (msg == plat::DM_KEY && p1 == plat::DK_ESCAPE) dlg.EndDialog(99);
  return true;
}

// Places and sizes are in dialog units. Each group box comes before the two radio buttons it
// encloses, and the boxes share id 0 because no test addresses them by id.
constexpr plat::DlgItem kItems[] = {
    {10, plat::Ctl::Entry, "", 4, 4, 80, 12},
    {11, plat::Ctl::ListBox, "", 4, 20, 80, 40},
    {0, plat::Ctl::Group, "One", 90, 4, 60, 30},
    {20, plat::Ctl::Radio, "a", 94, 12, 50, 10},
    {21, plat::Ctl::Radio, "b", 94, 22, 50, 10},
    {0, plat::Ctl::Group, "B&W", 90, 36, 60, 30},
    {22, plat::Ctl::Radio, "c", 94, 44, 50, 10},
    {23, plat::Ctl::Radio, "d", 94, 54, 50, 10},
    {502, plat::Ctl::DefButton, "Ok", 4, 64, 40, 14},
};
constexpr plat::DlgTemplate kTemplate{1, "Test", 160, 80, kItems};

int Count(int msg) {
  int n = 0;
  for (const Seen& s : gSeen) n += s.msg == msg;
  return n;
}

TEST(DialogEngine, DialogUnitsFollowTheFont) {
  gSeen.clear();
  dt::DialogPtr small = dt::Create(kTemplate, Recorder, nullptr);
  // The second dialog is created under a font twice the size. Horizontal units are quarters of the
  // average character width and vertical units eighths of the font height: with 8 x 16 pixels, 160
  // x 80 units become 320 x 160.
  QFont big = QApplication::font();
  big.setPointSize(big.pointSize() * 2);
  QApplication::setFont(big);
  dt::DialogPtr large = dt::Create(kTemplate, Recorder, nullptr);
  // The application font outlives this test, so it is put back before the checks, where a failure
  // could not skip it.
  QApplication::setFont(QFont());
  QFontMetrics fs(small->font()), fl(large->font());
  EXPECT_EQ(160 * fs.averageCharWidth() / 4, small->width());
  EXPECT_EQ(80 * fs.height() / 8, small->height());
  EXPECT_GT(large->width(), small->width());
  EXPECT_EQ(80 * fl.height() / 8, large->height());
  // A control's place and size scale the same way.
  EXPECT_EQ(QRect(4 * fs.averageCharWidth() / 4, 20 * fs.height() / 8, 80 * fs.averageCharWidth() / 4,
                  40 * fs.height() / 8),
            small->Item(11)->geometry());
  EXPECT_EQ(2, Count(plat::DM_INIT));  // each creation sent one init
}

TEST(DialogEngine, KeysReachTheProcedureFromAnyControl) {
  gSeen.clear();
  dt::DialogPtr dlg = dt::Create(kTemplate, Recorder, nullptr);
  // The keys go to the child controls, not the dialog, so they arrive only if the engine passes
  // them on to the procedure.
  QTest::keyClick(dlg->Item(10), Qt::Key_F1);
  QTest::keyClick(dlg->Item(11), Qt::Key_F1);
  ASSERT_EQ(2, Count(plat::DM_KEY));
  EXPECT_EQ(plat::DK_F1, gSeen.back().p1);
  EXPECT_FALSE(dlg->Ended());
  QTest::keyClick(dlg->Item(10), Qt::Key_Escape);
  EXPECT_TRUE(dlg->Ended());
  EXPECT_EQ(99, dlg->Result());
}

TEST(DialogEngine, EnterInAnEntryFieldPressesTheDefaultButton) {
  gSeen.clear();
  dt::DialogPtr dlg = dt::Create(kTemplate, Recorder, nullptr);
  dlg->show();
  QTest::keyClick(dlg->Item(10), Qt::Key_Return);
  EXPECT_TRUE(dlg->Ended());
  // Result 7 proves that Return became command 502; Escape would have given 99.
  EXPECT_EQ(7, dlg->Result());
}

TEST(DialogEngine, ListNotificationsAndSortedInsert) {
  gSeen.clear();
  dt::DialogPtr dlg = dt::Create(kTemplate, Recorder, nullptr);
  // The order ignores case: plain byte order would put "C" before "a".
  for (const char* s : {"b", "..", "A", "a", "C"}) dlg->ListInsert(11, s, true);
  std::vector<std::string> items;
  for (int i = 0; i < dlg->ListCount(11); ++i) items.push_back(dlg->ListItem(11, i));
  EXPECT_EQ((std::vector<std::string>{"..", "A", "a", "b", "C"}), items);
  EXPECT_EQ(0, Count(plat::DM_CONTROL));  // filling a list notifies nothing
  dlg->ListSelect(11, 3);
  ASSERT_EQ(1, Count(plat::DM_CONTROL));
  EXPECT_EQ(plat::DN_SELECT, gSeen.back().p2);
  // The third argument false selects silently, so the count stays at 1.
  dlg->ListSelect(11, 1, false);
  EXPECT_EQ(1, Count(plat::DM_CONTROL));
  // Enter on a list is the list's notification, not the default button.
  QTest::keyClick(dlg->Item(11), Qt::Key_Return);
  EXPECT_EQ(plat::DN_ENTER, gSeen.back().p2);
  EXPECT_EQ(11, gSeen.back().p1);
  EXPECT_FALSE(dlg->Ended());
}

TEST(DialogEngine, RadioGroupsAreSeparateSets) {
  gSeen.clear();
  dt::DialogPtr dlg = dt::Create(kTemplate, Recorder, nullptr);
  dlg->SetChecked(20, true);
  dlg->SetChecked(22, true);
  // Checking 21 has to clear 20, its partner, and leave 22 alone. If the four buttons formed a
  // single set, 22 would be cleared as well.
  dlg->SetChecked(21, true);
  EXPECT_FALSE(dlg->IsChecked(20));
  EXPECT_TRUE(dlg->IsChecked(21));
  EXPECT_TRUE(dlg->IsChecked(22));
  // "&" in a template text is shown, not taken as a mnemonic.
  bool found = false;
  // Qt takes a single "&" in a title as a shortcut mark and shows "&&" as one "&", hence the
  // doubled form in the stored title.
  for (QGroupBox* g : dlg->findChildren<QGroupBox*>()) found |= g->title() == "B&&W";
  EXPECT_TRUE(found);
}

TEST(DialogEngine, ModalRunEndsWithTheProcedureResult) {
  gSeen.clear();
  plat::Dialog* dlg = plat::CreateDialog(nullptr, kTemplate, Recorder, nullptr);
  // The zero timer fires once an event loop runs, which here is the one inside ProcessDialog. The
  // command thus arrives during the modal run and not before it.
  QTimer::singleShot(0, dlg, [dlg] { dlg->PostCommand(502); });
  EXPECT_EQ(7, plat::ProcessDialog(dlg));
  // Closing from the title bar is Escape.
  dlg = plat::CreateDialog(nullptr, kTemplate, Recorder, nullptr);
  QTimer::singleShot(0, dlg, [dlg] { dlg->close(); });
  EXPECT_EQ(99, plat::ProcessDialog(dlg));
}

TEST(DialogEngine, CenterDialogOnALargerOwnerElseOnTheScreen) {
  QWidget owner;
  owner.setGeometry(100, 80, 900, 700);
  owner.show();
  dt::DialogPtr dlg = dt::Create(kTemplate, Recorder, nullptr, &owner);
  const int w = dlg->width(), h = dlg->height();
  // The owner has to be larger in both directions for the first half of the test to mean anything;
  // a very large font could break that.
  ASSERT_LT(w, 900);
  ASSERT_LT(h, 700);
  plat::CenterDialog(dlg.get());
  // Mapping the owner's origin gives global coordinates, the ones in which a top-level dialog's
  // pos() is expressed.
  const QPoint o = owner.mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(QPoint(o.x() + (900 - w) / 2, o.y() + (700 - h) / 2), dlg->pos());

  owner.resize(w - 1, 700);  // narrower than the dialog: the screen decides
  plat::CenterDialog(dlg.get());
  // The screen's own origin is added because a screen need not start at 0, 0 on a desktop with
  // several.
  const QRect s = owner.screen()->geometry();
  EXPECT_EQ(QPoint(s.x() + (s.width() - w) / 2, s.y() + (s.height() - h) / 2), dlg->pos());
}

}  // namespace
