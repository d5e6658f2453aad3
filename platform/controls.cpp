// Frames with menus and accelerators from tables, scroll bars and user-drawn
// buttons.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "controls.h"
#include "internal.h"
#include "paint.h"

namespace pf {

namespace {

// Turns Qt's close, drag and drop events into messages for the client window. The client is
// attached only after this widget is built, so the handlers test w_->client first.
class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(Window w) : w_(w) { setAcceptDrops(true); }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // the client decides (it posts the quit message)
    if (w_->client) SendMsg(w_->client, kMsgClose, 0, 0);
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    // Only the first URL counts. For an empty list value(0) gives an empty QUrl, which is not a
    // local file, so the drag is refused.
    if (e->mimeData()->hasUrls() && e->mimeData()->urls().value(0).isLocalFile()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    std::string path = e->mimeData()->urls().value(0).toLocalFile().toStdString();
    // The message carries a pointer into the local string, which dies when this handler returns; a
    // client that needs the path longer must copy it.
    if (!path.empty() && w_->client) SendMsg(w_->client, kMsgDropFile, reinterpret_cast<Param>(path.c_str()), 0);
  }

 private:
  Window w_;
};

// Maps a virtual key code, used as the table index, to Qt's key: 9 gives Escape, 12 gives F3. The
// order of the table is therefore fixed by the codes; 0 and codes outside it give 0.
int QtKeyFor(int vk) {
  static const int keys[] = {0,           Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Up,     Qt::Key_Down,
                             Qt::Key_Left, Qt::Key_Right,  Qt::Key_Home,     Qt::Key_End,    Qt::Key_Escape,
                             Qt::Key_Return, Qt::Key_F1,   Qt::Key_F3};
  return vk >= 0 && vk < static_cast<int>(std::size(keys)) ? keys[vk] : 0;
}

QString MenuText(const char* text) {
  QString t = QString::fromUtf8(text);
  // Literal ampersands are doubled before the tildes become mnemonic marks; the other way round
  // the new marks would be doubled too. "~Cut & Paste" becomes "&Cut && Paste".
  t.replace('&', "&&");
  t.replace('~', '&');
  return t;
}

// Builds one menu level from the flat table. The index i is shared by all recursion depths: a call
// consumes entries of its own level and returns at the first entry of another. With levels 0, 1,
// 1, 0 the first entry becomes a submenu, the nested call takes the next two, and the outer loop
// goes on with the fourth.
void BuildMenu(Window frame, QWidget* into, const MenuEntry* e, size_t n, size_t& i, int level) {
  Window client = frame->client;
  while (i < n && e[i].level == level) {
    const MenuEntry& m = e[i++];
    bool sub = i < n && e[i].level > level;
    if (std::string(m.text) == "---") {
      if (auto* menu = qobject_cast<QMenu*>(into)) menu->addSeparator();
      continue;
    }
    if (sub) {
      auto* menu = new QMenu(MenuText(m.text), into);
      int id = m.id;
      QObject::connect(menu, &QMenu::aboutToShow, [client, id] { SendMsg(client, kMsgInitMenu, id, 0); });
      QObject::connect(menu, &QMenu::aboutToHide, [client, id] { SendMsg(client, kMsgMenuEnd, id, 0); });
      // The id comes from the action's data, so items and submenu actions alike need setData for
      // this message to name them.
      QObject::connect(menu, &QMenu::hovered,
                       [client](QAction* a) { SendMsg(client, kMsgMenuSelect, a->data().toInt(), 0); });
      menu->menuAction()->setData(id);
      frame->actions[id] = menu->menuAction();
      frame->submenus[id] = menu;
      if (auto* bar = qobject_cast<QMenuBar*>(into)) bar->addMenu(menu);
      if (auto* parent = qobject_cast<QMenu*>(into)) parent->addMenu(menu);
      BuildMenu(frame, menu, e, n, i, e[i].level);
    } else {
      auto* a = new QAction(MenuText(m.text), into);
      a->setData(m.id);
      int id = m.id;
      QObject::connect(a, &QAction::triggered, [client, id] { PostMsg(client, kMsgCommand, id, kCmdSourceMenu); });
      into->addAction(a);
      frame->actions[id] = a;
    }
  }
}

// Accepts the frame or any window inside it. Null means no frame or no item with this id, which
// the callers treat as nothing to do.
QAction* ActionOf(Window frame, int id) {
  Window f = FrameOf(frame);
  if (!f) return nullptr;
  auto it = f->actions.find(id);
  return it == f->actions.end() ? nullptr : it->second;
}

class UserButton : public QAbstractButton {
 public:
  UserButton(Window w, QWidget* parent) : QAbstractButton(parent), w_(w) {
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, Qt delivers mouse moves only while a button is held, and the parent would
    // miss plain hovering.
    setMouseTracking(true);
    connect(this, &QAbstractButton::clicked,
            [w] { PostMsg(w->parent, kMsgCommand, w->id, kCmdSourcePushButton); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // At least 1 x 1, because a QImage of zero size is null and cannot be painted on.
    QImage face(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    face.fill(palette().color(QPalette::Button));
    {
      Ps* ps = NewPs(w_, &face, face.rect(), false);
      ButtonPaint bp{w_, ps, isDown()};
      // The parent draws the face into the image during this call; bp and ps are gone afterwards,
      // so it must not keep the pointer.
      SendMsg(w_->parent, kMsgControl, MakeParam(w_->id, kBnPaint), reinterpret_cast<Param>(&bp));
      FinishPs(ps);
    }
    w_->surface = face;
    QPainter p(this);
    p.drawImage(0, 0, face);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    SendMsg(w_->parent, kMsgControlPointer, w_->id, 0);
    QAbstractButton::mouseMoveEvent(e);
  }
  void enterEvent(QEnterEvent* e) override {
    SendMsg(w_->parent, kMsgControlPointer, w_->id, 0);
    QAbstractButton::enterEvent(e);
  }

 private:
  Window w_;
};

}  // namespace

// The procedure fills ti in place through the pointer; only the two minimum sizes are applied
// here.
void ApplyTrackInfo(Window frame) {
  TrackInfo ti;
  CallProc(frame->proc, frame, kMsgQueryTrackInfo, 0, reinterpret_cast<Param>(&ti));
  frame->widget->setMinimumSize(ti.minWidth, ti.minHeight);
}

Window CreateFrameWindow(const FrameSpec& spec) {
  Window frame = NewWidgetWindow(Kind::Frame, nullptr, nullptr, 0);
  auto* fw = new FrameWidget(frame);
  frame->widget = fw;
  fw->setWindowTitle(QString::fromUtf8(spec.title));
  auto* layout = new QVBoxLayout(fw);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The client exists before the menu so that menu signals can reach it; its
  // creation message runs last, when the frame is complete.
  Window client = NewWidgetWindow(Kind::Proc, frame, spec.clientProc, spec.clientId);
  frame->client = client;
  client->widget = MakeProcWidget(client, fw);
  layout->addWidget(client->widget);
  if (spec.menuCount) {
    frame->menuBar = new QMenuBar(fw);
    size_t i = 0;
    BuildMenu(frame, frame->menuBar, spec.menu, spec.menuCount, i, 0);
    layout->setMenuBar(frame->menuBar);
  }
  for (size_t k = 0; k < spec.acceleratorCount; ++k) {
    const Accelerator& a = spec.accelerators[k];
    int key = QtKeyFor(a.virtualKey);
    if (a.modifiers & kAccCtrl) key |= Qt::CTRL;
    if (a.modifiers & kAccShift) key |= Qt::SHIFT;
    if (a.modifiers & kAccAlt) key |= Qt::ALT;
    // As a child of the frame widget with Qt's default context, the shortcut works whichever child
    // of the active window has the focus.
    auto* sc = new QShortcut(QKeySequence(key), fw);
    int cmd = a.command;
    QObject::connect(sc, &QShortcut::activated, [client, cmd] {
      PostMsg(client, kMsgCommand, cmd, kCmdSourceAccelerator);
    });
  }
  CallProc(client->proc, client, kMsgCreate, 0, 0);
  return frame;
}

Window FrameClient(Window frame) { return frame ? frame->client : nullptr; }

Window FrameOf(Window window) {
  while (window && window->kind != Kind::Frame) window = window->parent;
  return window;
}

void SetMenuCheck(Window frame, int id, bool on) {
  OnMainThread(
      [=] {
        if (QAction* a = ActionOf(frame, id)) {
          // Qt ignores setChecked on an action that is not checkable. Once it is checkable, Qt
          // also flips the mark itself when the user picks the item, so the client must set the
          // state it wants.
          a->setCheckable(true);
          a->setChecked(on);
        }
      },
      false);
}

void SetMenuDisabled(Window frame, int id, bool off) {
  OnMainThread(
      [=] {
        if (QAction* a = ActionOf(frame, id)) a->setEnabled(!off);
      },
      false);
}

bool MenuItemChecked(Window frame, int id) {
  QAction* a = ActionOf(frame, id);
  return a && a->isChecked();
}

bool MenuItemEnabled(Window frame, int id) {
  QAction* a = ActionOf(frame, id);
  return a && a->isEnabled();
}

// Returns the text in Qt's form, not the table's: "~Open" reads back as "&Open".
std::string MenuItemText(Window frame, int id) {
  QAction* a = ActionOf(frame, id);
  return a ? a->text().toStdString() : std::string();
}

// Emits the signals of a user opening the submenu, so the client gets the init, select and end
// messages in that order through BuildMenu's connections. No menu appears and no command is
// posted; an unknown highlightId just drops the select message.
void SimulateMenu(Window frame, int submenuId, int highlightId) {
  Window f = FrameOf(frame);
  auto it = f->submenus.find(submenuId);
  if (it == f->submenus.end()) return;
  QMenu* menu = it->second;
  emit menu->aboutToShow();
  if (QAction* a = ActionOf(f, highlightId)) emit menu->hovered(a);
  emit menu->aboutToHide();
}

Window CreateScrollBar(Window parent, int id, bool vertical) {
  Window w = NewWidgetWindow(Kind::ScrollBar, parent, nullptr, id);
  auto* sb = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, ParentWidgetOf(parent));
  w->widget = sb;
  sb->setFocusPolicy(Qt::NoFocus);
  sb->setRange(0, 99);
  uint32_t msg = vertical ? kMsgVScroll : kMsgHScroll;
  QObject::connect(sb, &QAbstractSlider::actionTriggered, [w, sb, msg, parent](int action) {
    // Indexed by QAbstractSlider::SliderAction.
    static const int commands[] = {0, kSbLineDown, kSbLineUp, kSbPageDown, kSbPageUp, 0, 0, kSbSliderTrack};
    // Jumps to either end (actions 5 and 6) map to 0: no message is sent and Qt's own move stands.
    int cmd = action >= 1 && action <= 7 ? commands[action] : 0;
    if (cmd == 0) return;
    // The handler sets the position it wants; keep it instead of Qt's own step.
    SendMsg(parent, msg, w->id, MakeParam(sb->sliderPosition(), cmd));
    // Qt emits this signal before it turns the slider position into the value, so resetting the
    // position cancels its step. From value 10, a handler that sets 20 leaves 20, and one that
    // does nothing leaves 10. Tracking is exempt, as the thumb must follow the mouse.
    if (cmd != kSbSliderTrack) sb->setSliderPosition(sb->value());
  });
  QObject::connect(sb, &QAbstractSlider::sliderReleased, [w, sb, msg, parent] {
    SendMsg(parent, msg, w->id, MakeParam(sb->sliderPosition(), kSbSliderPosition));
  });
  return w;
}

void SetScrollBar(Window bar, int position, int first, int last) {
  OnMainThread(
      [=] {
        // The closure may run after the caller has moved on, when the bar could already be gone.
        if (!IsAlive(bar)) return;
        auto* sb = static_cast<QScrollBar*>(bar->widget);
        // The range goes first because setValue clamps to the current one: position 300 would end
        // at 99 under the initial 0 to 99.
        sb->setRange(first, last);
        // During a drag the thumb stays with the mouse.
        if (!sb->isSliderDown()) sb->setValue(position);
      },
      false);
}

void SetScrollThumb(Window bar, int visible, int total) {
  OnMainThread(
      [=] {
        if (!IsAlive(bar)) return;
        auto* sb = static_cast<QScrollBar*>(bar->widget);
        bar->thumbVisible = visible;
        bar->thumbTotal = total;
        // The step is solved from the thumb formula so that the thumb's share equals visible /
        // total. Range 300, visible 100 and total 400 give 300 * 100 / 300 = 100, and 100 / (300 +
        // 100) is a quarter. It depends on the range at this moment, so set the range first and
        // call this again when it changes.
        int range = sb->maximum() - sb->minimum();
        // Qt sizes the thumb as pageStep / (range + pageStep).
        int step = visible >= total || total <= 0 ? 1 << 20
                                                  : static_cast<int>(int64_t{range} * visible / (total - visible));
        // An empty range or rounding down can give 0, hence the lower limit.
        sb->setPageStep(std::max(1, step));
      },
      false);
}

int ScrollBarPosition(Window bar) { return static_cast<QScrollBar*>(bar->widget)->value(); }

// Works from the stored counts, not Qt's page step, so rounding there has no effect: 100 of 400
// gives 250.
int ScrollThumbPermille(Window bar) {
  if (bar->thumbTotal <= 0 || bar->thumbVisible >= bar->thumbTotal) return 1000;
  return static_cast<int>(int64_t{bar->thumbVisible} * 1000 / bar->thumbTotal);
}

Window CreateUserButton(Window parent, int id, int width, int height) {
  Window w = NewWidgetWindow(Kind::Button, parent, nullptr, id);
  auto* b = new UserButton(w, ParentWidgetOf(parent));
  b->resize(width, height);
  // An explicit hide keeps the button hidden when its parent is shown; it has to be shown itself.
  b->hide();
  w->widget = b;
  return w;
}

// Goes through Qt's clicked signal, so the parent gets the same posted command as from the mouse;
// a disabled button does nothing.
void ClickButton(Window button) { static_cast<QAbstractButton*>(button->widget)->click(); }

bool ClipboardHasBitmap() {
  const QMimeData* m = QApplication::clipboard()->mimeData();
  return m && m->hasImage();
}

}  // namespace pf
