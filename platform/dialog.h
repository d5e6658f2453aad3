// Dialogs built from declarative templates. A template lists the controls
// (id, kind, text, place and size in dialog units); the dialog procedure gets
// the init, command, control, key and timer messages and answers them through
// the control calls below. Dialog units follow the font: one horizontal unit
// is a quarter of the average character width, one vertical unit an eighth of
// the line height, so a layout keeps its proportions at any font size.
#pragma once

#include <QDialog>

#include <cstdint>
#include <map>
#include <span>
#include <string>

class QWidget;
namespace pf {
struct WindowObject;
}

namespace plat {

enum class Ctl {
  Label,      // static text
  Entry,      // one-line entry field
  DropDown,   // read-only drop-down list
  ListBox,    // list box
  Button,     // push button
  DefButton,  // default push button (Enter presses it)
  Radio,      // radio button; consecutive radios after a Group form its set
  Check,      // check box
  Group,      // group box frame with a title
  Icon,       // the program icon
};

struct DlgItem {
  int id;  // 0 for controls the procedure never addresses
  Ctl kind;
  const char* text;
  int x, y, cx, cy;  // dialog units from the top-left corner of the client area
};

struct DlgTemplate {
  int id;
  const char* title;
  int cx, cy;  // client size in dialog units
  std::span<const DlgItem> items;
};

// Messages a dialog procedure receives.
enum DlgMsg {
  DM_INIT,     // p1: the creation parameter
  DM_COMMAND,  // p1: id of the push button pressed (or posted command)
  DM_CONTROL,  // p1: control id, p2: a DlgNotify code
  DM_KEY,      // p1: a DlgKey, p2: the character code (0 when none)
  DM_TIMER,    // p1: timer id
};

enum DlgNotify {
  DN_SELECT = 1,  // list box or drop-down: the selection changed
  DN_ENTER = 2,   // list box: double click or Enter on an item
  DN_CLICKED = 3, // radio button or check box clicked
};

enum DlgKey {
  DK_OTHER = 0,
  DK_ESCAPE = 1,
  DK_F1 = 2,
};

class Dialog;
// Returns true when the message was handled; unhandled messages get the
// default processing (none for most; see Dialog::Send).
using DlgProc = bool (*)(Dialog& dlg, int msg, intptr_t p1, intptr_t p2);

class Dialog : public QDialog {
 public:
  Dialog(QWidget* owner, const DlgTemplate& tmpl, DlgProc proc, void* data);
  ~Dialog() override;

  // Delivers a message to the dialog procedure, as the controls do.
  bool Send(int msg, intptr_t p1 = 0, intptr_t p2 = 0);
  // Queues a command to the procedure (delivered by the event loop).
  void PostCommand(int id);

  void* Data() const { return data_; }
  const DlgTemplate& Template() const { return tmpl_; }
  QWidget* Item(int id) const;

  // Ends the modal run (or the dialog, when not running) with a result.
  void EndDialog(intptr_t result);
  bool Ended() const { return ended_; }
  intptr_t Result() const { return result_; }

  // Control calls. Texts are UTF-8.
  void SetTitle(const std::string& text);
  void SetItemText(int id, const std::string& text);
  std::string ItemText(int id) const;
  void SetTextLimit(int id, int characters);
  void SetItemFocus(int id);
  void SelectAllText(int id);
  void SetChecked(int id, bool on);
  bool IsChecked(int id) const;
  void ClickButton(int id);  // as if the user pressed it
  // Lists (list boxes and drop-downs).
  void ListClear(int id);
  // `sorted`: in ascending order, letters of either case alike.
  void ListInsert(int id, const std::string& text, bool sorted);
  int ListCount(int id) const;
  // The item's text exactly as inserted.
  std::string ListItem(int id, int index) const;
  int ListSelection(int id) const;  // -1 when none
  // Selects an item and, with `notify`, sends DN_SELECT as a click would.
  void ListSelect(int id, int index, bool notify = true);
  // Moves the item to the top of the visible part of a list box.
  void ListScrollTo(int id, int index);

  void StartTimer(int timerId, int milliseconds);
  void StopTimer(int timerId);

  // Dialog units to pixels with the dialog's font.
  int UnitsToPixelsX(int units) const;
  int UnitsToPixelsY(int units) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void reject() override;

 private:
  void Build();
  bool Key(int key, int character);

  const DlgTemplate& tmpl_;
  DlgProc proc_;
  void* data_;
  std::map<int, QWidget*> items_;
  std::map<int, int> timers_;  // Qt timer id -> our timer id
  bool ended_ = false;
  intptr_t result_ = 0;
  bool quiet_ = false;  // true while the procedure fills lists
  int charWidth_ = 1, charHeight_ = 1;
};

// Creates the dialog over its owner, places it, and sends DM_INIT. The
// caller shows it with ProcessDialog or drives it directly (tests).
Dialog* CreateDialog(QWidget* owner, const DlgTemplate& tmpl, DlgProc proc, void* data);
// Runs a created dialog modally and returns its result; the dialog is
// deleted afterwards. A dialog that ended during DM_INIT returns at once.
intptr_t ProcessDialog(Dialog* dlg);
// CreateDialog + ProcessDialog.
intptr_t RunDialog(QWidget* owner, const DlgTemplate& tmpl, DlgProc proc, void* data);

// The text a control shows for `bytes` (bytes that are not UTF-8 are shown
// as replacement characters), in UTF-8.
std::string ShownText(const std::string& bytes);

// The widget behind a window of the platform layer, as the owner of a dialog.
QWidget* OwnerWidget(pf::WindowObject* window);

// Places a dialog centred on its owner when the owner is larger in both
// directions, otherwise centred on the screen, and raises it.
void CenterDialog(QWidget* dialog);

}  // namespace plat
