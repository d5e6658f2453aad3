/*
 * Turns a static control template into a modal Qt dialog and reports what the user does to a
 * callback. Build creates a widget for each template entry and routes its signals and key presses
 * to Send, the single gate to the procedure, which shuts once the dialog has ended. CreateDialog
 * sends the init message only after construction, so the procedure finds its controls in place.
 * ProcessDialog then runs the modal loop, reads the result and deletes the dialog.
 */
#include "dialog.h"

#include "internal.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>

namespace plat {
namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string U(const QString& s) { return s.toStdString(); }

// Template texts mark a mnemonic with "~"; a literal "&" must not become one.
QString ButtonText(const QString& t) {
  // Ampersands are doubled before tildes become ampersands; the other order would double the new
  // mnemonic marks too. "~Save & exit" becomes "&Save && exit".
  QString out = t;
  out.replace('&', "&&");
  out.replace('~', '&');
  return out;
}

}  // namespace

// Only a reference to the template is kept, and the template merely views its item array, so both
// must outlive the dialog.
Dialog::Dialog(QWidget* owner, const DlgTemplate& tmpl, DlgProc proc, void* data)
    : QDialog(owner), tmpl_(tmpl), proc_(proc), data_(data) {
  setModal(true);
  // The procedure decides what F1 does; Qt's own "What's This" button would
  // only compete with it.
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowTitle(QString::fromUtf8(tmpl.title));
  Build();
}

Dialog::~Dialog() = default;

// The widgets are children of the dialog, so Qt deletes them with it. Template order matters: it
// sets the default tab order and decides which set a radio button joins.
void Dialog::Build() {
  QFontMetrics fm(font());
  charWidth_ = std::max(1, fm.averageCharWidth());
  charHeight_ = std::max(1, fm.height());
  setFixedSize(UnitsToPixelsX(tmpl_.cx), UnitsToPixelsY(tmpl_.cy));

  QButtonGroup* radios = nullptr;
  for (const DlgItem& it : tmpl_.items) {
    const QString plain = QString::fromUtf8(it.text ? it.text : "");
    // These kinds treat an ampersand as a mnemonic mark; an entry field or a label without a buddy
    // shows it literally.
    const bool button = it.kind == Ctl::Button || it.kind == Ctl::DefButton || it.kind == Ctl::Group ||
                        it.kind == Ctl::Radio || it.kind == Ctl::Check;
    const QString text = button ? ButtonText(plain) : plain;
    QWidget* w = nullptr;
    switch (it.kind) {
      case Ctl::Label:
        w = new QLabel(text, this);
        break;
      case Ctl::Entry: {
        auto* e = new QLineEdit(text, this);
        e->installEventFilter(this);
        w = e;
        break;
      }
      case Ctl::DropDown: {
        auto* c = new QComboBox(this);
        const int id = it.id;
        // Only a choice of the user notifies; ListSelect notifies by itself.
        connect(c, &QComboBox::activated, this, [this, id](int) { Send(DM_CONTROL, id, DN_SELECT); });
        c->installEventFilter(this);
        w = c;
        break;
      }
      case Ctl::ListBox: {
        auto* l = new QListWidget(this);
        const int id = it.id;
        // Row -1 means that no item is current, which is no selection to report; quiet_ holds back
        // changes made by the list calls.
        connect(l, &QListWidget::currentRowChanged, this, [this, id](int row) {
          if (!quiet_ && row >= 0) Send(DM_CONTROL, id, DN_SELECT);
        });
        connect(l, &QListWidget::itemDoubleClicked, this,
                [this, id](QListWidgetItem*) { Send(DM_CONTROL, id, DN_ENTER); });
        l->installEventFilter(this);
        w = l;
        break;
      }
      case Ctl::Button:
      case Ctl::DefButton: {
        auto* b = new QPushButton(text, this);
        // With auto-default on, as Qt sets it for buttons in a dialog, a focused button would take
        // Enter away from the DefButton.
        b->setAutoDefault(false);
        b->setDefault(it.kind == Ctl::DefButton);
        const int id = it.id;
        connect(b, &QPushButton::clicked, this, [this, id] { Send(DM_COMMAND, id); });
        b->installEventFilter(this);
        w = b;
        break;
      }
      case Ctl::Group:
        w = new QGroupBox(text, this);
        // Starts a new exclusive set. The radio buttons all have the dialog as parent, so without
        // separate groups Qt would make them exclusive across the whole dialog.
        radios = new QButtonGroup(this);
        // The frame is a sibling of the controls it surrounds, so it goes to the bottom of the
        // stack rather than cover earlier ones.
        w->lower();
        break;
      case Ctl::Radio: {
        auto* r = new QRadioButton(text, this);
        if (!radios) radios = new QButtonGroup(this);
        radios->addButton(r);
        const int id = it.id;
        // Qt emits clicked for the user and for ClickButton but not for SetChecked, so the
        // procedure can set a state without being notified.
        connect(r, &QRadioButton::clicked, this, [this, id] { Send(DM_CONTROL, id, DN_CLICKED); });
        r->installEventFilter(this);
        w = r;
        break;
      }
      case Ctl::Check: {
        auto* c = new QCheckBox(text, this);
        const int id = it.id;
        connect(c, &QCheckBox::clicked, this, [this, id] { Send(DM_CONTROL, id, DN_CLICKED); });
        c->installEventFilter(this);
        w = c;
        break;
      }
      case Ctl::Icon: {
        auto* l = new QLabel(this);
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
        l->setPixmap(icon.pixmap(UnitsToPixelsX(it.cx), UnitsToPixelsY(it.cy)));
        w = l;
        break;
      }
    }
    w->setGeometry(UnitsToPixelsX(it.x), UnitsToPixelsY(it.y), UnitsToPixelsX(it.cx), UnitsToPixelsY(it.cy));
    // Id 0 stays out of the map, so Item cannot find such a control. If an id occurs twice, the
    // later widget is found.
    if (it.id != 0) items_[it.id] = w;
  }
}

// Multiplying first keeps the fraction until the end: at a character width of 7, 10 units give 70
// / 4 = 17 pixels, while dividing first would give 10.
int Dialog::UnitsToPixelsX(int units) const { return units * charWidth_ / 4; }
int Dialog::UnitsToPixelsY(int units) const { return units * charHeight_ / 8; }

// After EndDialog, late clicks, keys and posted commands are dropped here and count as unhandled.
bool Dialog::Send(int msg, intptr_t p1, intptr_t p2) {
  if (ended_) return false;
  return proc_(*this, msg, p1, p2);
}

void Dialog::PostCommand(int id) {
  // The dialog as context object cancels the call if it is deleted first.
  QTimer::singleShot(0, this, [this, id] { Send(DM_COMMAND, id); });
}

QWidget* Dialog::Item(int id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

// Only the first call counts. The full value stays in result_, because Qt's dialog code is an int
// and could cut a pointer-sized value short; done gets just accepted or rejected.
void Dialog::EndDialog(intptr_t result) {
  if (ended_) return;
  // Set before done, so that events raised while the dialog hides no longer reach the procedure.
  ended_ = true;
  result_ = result;
  for (auto& [qtId, ours] : timers_) killTimer(qtId);
  timers_.clear();
  done(static_cast<int>(result == 0 ? QDialog::Rejected : QDialog::Accepted));
}

void Dialog::SetTitle(const std::string& text) { setWindowTitle(Q(text)); }

void Dialog::SetItemText(int id, const std::string& text) {
  QWidget* w = Item(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(Q(text));
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(Q(text));
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(Q(text));
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(Q(text));
}

std::string Dialog::ItemText(int id) const {
  QWidget* w = Item(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return U(e->text());
  if (auto* l = qobject_cast<QLabel*>(w)) return U(l->text());
  if (auto* c = qobject_cast<QComboBox*>(w)) return U(c->currentText());
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return U(b->text());
  if (auto* lw = qobject_cast<QListWidget*>(w)) {
    auto* item = lw->currentItem();
    return item ? U(item->text()) : std::string();
  }
  return {};
}

void Dialog::SetTextLimit(int id, int characters) {
  if (auto* e = qobject_cast<QLineEdit*>(Item(id))) e->setMaxLength(characters);
}

void Dialog::SetItemFocus(int id) {
  if (QWidget* w = Item(id)) w->setFocus(Qt::OtherFocusReason);
}

void Dialog::SelectAllText(int id) {
  if (auto* e = qobject_cast<QLineEdit*>(Item(id))) e->selectAll();
}

void Dialog::SetChecked(int id, bool on) {
  if (auto* b = qobject_cast<QAbstractButton*>(Item(id))) b->setChecked(on);
}

bool Dialog::IsChecked(int id) const {
  auto* b = qobject_cast<QAbstractButton*>(Item(id));
  return b && b->isChecked();
}

void Dialog::ClickButton(int id) {
  if (auto* b = qobject_cast<QAbstractButton*>(Item(id))) b->click();
}

void Dialog::ListClear(int id) {
  quiet_ = true;
  if (auto* l = qobject_cast<QListWidget*>(Item(id))) l->clear();
  else if (auto* c = qobject_cast<QComboBox*>(Item(id))) c->clear();
  quiet_ = false;
}

// Items keep the exact bytes they were given beside the text shown, so a file
// name that is not valid UTF-8 still names its file when read back.
constexpr int kBytesRole = Qt::UserRole + 1;

// With `sorted`, the item goes before the first one that should follow it, which relies on the
// list being in that order already; otherwise it goes to the end.
void Dialog::ListInsert(int id, const std::string& text, bool sorted) {
  quiet_ = true;
  const QString t = Q(text);
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  // Case only breaks ties: "Banana" lands between "Apple" and "cherry", and "a" goes after "A"
  // because its character code is higher.
  auto before = [&](const QString& other) {
    const int c = t.compare(other, Qt::CaseInsensitive);
    return c < 0 || (c == 0 && t < other);
  };
  if (auto* l = qobject_cast<QListWidget*>(Item(id))) {
    int at = l->count();
    if (sorted)
      for (int i = 0; i < l->count(); ++i)
        if (before(l->item(i)->text())) {
          at = i;
          break;
        }
    auto* item = new QListWidgetItem(t);
    item->setData(kBytesRole, bytes);
    l->insertItem(at, item);
  } else if (auto* c = qobject_cast<QComboBox*>(Item(id))) {
    int at = c->count();
    if (sorted)
      for (int i = 0; i < c->count(); ++i)
        if (before(c->itemText(i))) {
          at = i;
          break;
        }
    c->insertItem(at, t, bytes);
    c->setItemData(at, bytes, kBytesRole);
  }
  quiet_ = false;
}

int Dialog::ListCount(int id) const {
  if (auto* l = qobject_cast<QListWidget*>(Item(id))) return l->count();
  if (auto* c = qobject_cast<QComboBox*>(Item(id))) return c->count();
  return 0;
}

// The list box index is checked because item returns null outside the range; a drop-down gives an
// invalid value there, which converts to empty bytes.
std::string Dialog::ListItem(int id, int index) const {
  QByteArray bytes;
  if (auto* l = qobject_cast<QListWidget*>(Item(id))) {
    if (index < 0 || index >= l->count()) return {};
    bytes = l->item(index)->data(kBytesRole).toByteArray();
  } else if (auto* c = qobject_cast<QComboBox*>(Item(id))) {
    bytes = c->itemData(index, kBytesRole).toByteArray();
  }
  return bytes.toStdString();
}

int Dialog::ListSelection(int id) const {
  if (auto* l = qobject_cast<QListWidget*>(Item(id))) return l->currentRow();
  if (auto* c = qobject_cast<QComboBox*>(Item(id))) return c->currentIndex();
  return -1;
}

// quiet_ silences the list box's own signal, so DN_SELECT is not sent twice; the explicit Send
// also covers a row that was already current.
void Dialog::ListSelect(int id, int index, bool notify) {
  quiet_ = true;
  if (auto* l = qobject_cast<QListWidget*>(Item(id))) l->setCurrentRow(index);
  else if (auto* c = qobject_cast<QComboBox*>(Item(id))) c->setCurrentIndex(index);
  quiet_ = false;
  if (notify) Send(DM_CONTROL, id, DN_SELECT);
}

void Dialog::ListScrollTo(int id, int index) {
  if (auto* l = qobject_cast<QListWidget*>(Item(id)))
    if (auto* item = l->item(index)) l->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void Dialog::StartTimer(int timerId, int milliseconds) {
  StopTimer(timerId);
  timers_[startTimer(milliseconds, Qt::PreciseTimer)] = timerId;
}

// The map is keyed by Qt's timer id, so ours needs a scan. StartTimer calls this first, which
// keeps one entry per id and lets the scan stop at the first match.
void Dialog::StopTimer(int timerId) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->second == timerId) {
      killTimer(it->first);
      timers_.erase(it);
      return;
    }
}

void Dialog::timerEvent(QTimerEvent* event) {
  auto it = timers_.find(event->timerId());
  if (it != timers_.end()) Send(DM_TIMER, it->second);
}

// The result is true whatever the procedure answers, so the event filter swallows the key and
// keyPressEvent does not send it again.
bool Dialog::Key(int key, int character) {
  Send(DM_KEY, key, character);
  return true;  // Escape and F1 belong to the procedure, never to Qt
}

// Escape and F1 reach the procedure whichever control has the focus; Enter on
// a list box is the list's own notification rather than the default button.
bool Dialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Escape) return Key(DK_ESCAPE, 27);
    if (k->key() == Qt::Key_F1) return Key(DK_F1, 0);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && qobject_cast<QListWidget*>(watched)) {
      // The filter knows only the widget, so the id is looked up. A list box with id 0 sends
      // nothing, yet Enter is still consumed.
      for (auto& [id, w] : items_)
        if (w == watched) Send(DM_CONTROL, id, DN_ENTER);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Dialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) Key(DK_ESCAPE, 27);
  else if (event->key() == Qt::Key_F1) Key(DK_F1, 0);
  else QDialog::keyPressEvent(event);
}

// Closing from the title bar acts like Escape, so each dialog gives its own
// cancel result; a procedure that ignores Escape still lets the window close.
void Dialog::closeEvent(QCloseEvent* event) {
  if (!ended_) Key(DK_ESCAPE, 27);
  if (!ended_) EndDialog(0);
  event->accept();
}

// Unlike closeEvent, this forces nothing: if the procedure ignores Escape, the dialog stays open.
void Dialog::reject() {
  if (!ended_) Key(DK_ESCAPE, 27);
}

Dialog* CreateDialog(QWidget* owner, const DlgTemplate& tmpl, DlgProc proc, void* data) {
  auto* dlg = new Dialog(owner, tmpl, proc, data);
  dlg->Send(DM_INIT, reinterpret_cast<intptr_t>(data));
  return dlg;
}

intptr_t ProcessDialog(Dialog* dlg) {
  // Running an ended dialog would show a window whose messages Send drops.
  if (!dlg->Ended()) dlg->exec();
  const intptr_t result = dlg->Result();
  delete dlg;
  return result;
}

intptr_t RunDialog(QWidget* owner, const DlgTemplate& tmpl, DlgProc proc, void* data) {
  return ProcessDialog(CreateDialog(owner, tmpl, proc, data));
}

std::string ShownText(const std::string& bytes) { return U(Q(bytes)); }

// Liveness is tested before the pointer is read, since the window may already be gone. Null leaves
// the dialog without an owner.
QWidget* OwnerWidget(pf::WindowObject* window) {
  return window && pf::IsAlive(window) ? window->widget : nullptr;
}

void CenterDialog(QWidget* dialog) {
  QWidget* owner = dialog->parentWidget();
  const QSize d = dialog->size();
  QPoint at;
  // A 300 by 200 dialog over an 800 by 600 owner at (100, 50) goes to (350, 250); an owner only
  // 150 high would send it to the screen's centre.
  if (owner && owner->width() > d.width() && owner->height() > d.height()) {
    // Global coordinates: a dialog is a top-level window, so the owner's
    // place relative to its own parent would put it off by the frame's offset.
    const QPoint o = owner->mapToGlobal(QPoint(0, 0));
    at = QPoint(o.x() + (owner->width() - d.width()) / 2, o.y() + (owner->height() - d.height()) / 2);
  } else {
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    // The screen's origin is added below because a second monitor need not start at (0, 0).
    const QRect s = screen ? screen->geometry() : QRect(0, 0, 640, 480);
    at = QPoint(s.x() + (s.width() - d.width()) / 2, s.y() + (s.height() - d.height()) / 2);
  }
  dialog->move(at);
  dialog->raise();
}

}  // namespace plat
