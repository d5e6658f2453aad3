// Window objects over QWidgets: Qt events become our messages, and the calls
// of window.h act on the widgets (always on the main thread).
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include "internal.h"
#include "paint.h"

namespace pf {

// Turns Qt events into messages for window procedures and carries out window calls on the widgets.
// ProcWidget builds each message and sends it through DispatchToProc, which drops it once the
// window is no longer registered. Painting goes into the window's surface, and paintEvent copies
// that to the screen. While WaitMouseMessage runs, `g_mouseWait` diverts the mouse messages of one
// window into a queue, which is how TrackRectangle follows a drag. Calls that go through
// OnMainThread may come from other threads; the rest touch widgets directly and belong on the main
// thread.
MouseWait* g_mouseWait = nullptr;

namespace {

Pointer g_pointer = kPointerArrow;

struct KeyMap {
  int qtKey;
  int vk;
};
constexpr KeyMap kKeys[] = {
    {Qt::Key_PageUp, kVkPageUp}, {Qt::Key_PageDown, kVkPageDown}, {Qt::Key_Up, kVkUp},
    {Qt::Key_Down, kVkDown},     {Qt::Key_Left, kVkLeft},         {Qt::Key_Right, kVkRight},
    {Qt::Key_Home, kVkHome},     {Qt::Key_End, kVkEnd},           {Qt::Key_Escape, kVkEscape},
    {Qt::Key_Return, kVkEnter},  {Qt::Key_Enter, kVkEnter},       {Qt::Key_F1, kVkF1},
    {Qt::Key_F3, kVkF3},
};

// Keys outside the table give kVkNone, and Key then reports only their character.
int VirtualKey(int qtKey) {
  for (const KeyMap& k : kKeys)
    if (k.qtKey == qtKey) return k.vk;
  return kVkNone;
}

Param MousePoint(const QWidget* w, const QPointF& p) {
  int x = static_cast<int>(p.x()), y = FlipY(w, static_cast<int>(p.y()));
  return MakeParam(x, y);
}

// Offers a mouse message to a nested wait first; true when it took it.
// One batch of events may hold several mouse messages: all of them are kept
// for the wait, in order, and its next calls take them first.
bool OfferToWait(Window w, uint32_t msg, Param point) {
  MouseWait* mw = g_mouseWait;
  // Other windows keep getting their messages in the usual way during a wait.
  if (!mw || mw->window != w) return false;
  mw->queue.push_back({msg, SLo16(point), SHi16(point)});
  return true;
}

class ProcWidget : public QWidget {
 public:
  ProcWidget(Window w, QWidget* parent) : QWidget(parent), w_(w) {
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the background first, since paintEvent covers the whole area from the
    // surface.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QImage old = w_->surface;
    // At least one pixel each way, because a painter cannot open an empty image.
    w_->surface = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    w_->surface.fill(Qt::white);
    // The new image has lost the old picture, so the whole window is marked. Surface and mark are
    // ready before kMsgSize, whose handler may already draw.
    w_->invalid = QRegion(rect());
    // Qt gives -1 as the old size at the first resize; the procedure gets 0 instead.
    Param was = MakeParam(e->oldSize().width() < 0 ? 0 : e->oldSize().width(), e->oldSize().height() < 0 ? 0 : e->oldSize().height());
    DispatchToProc(w_, kMsgSize, was, MakeParam(width(), height()));
  }
  void paintEvent(QPaintEvent* e) override {
    // The procedure paints only if something is marked. When Qt merely needs the pixels again, the
    // surface supplies them.
    if (!w_->invalid.isEmpty()) DispatchToProc(w_, kMsgPaint, 0, 0);
    // This region is about to reach the screen, so UpdateWindow need not repaint it.
    w_->unshown -= e->region();
    QPainter p(this);
    p.drawImage(e->rect(), w_->surface, e->rect());
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Other buttons give 0, which Mouse drops.
    uint32_t msg = e->button() == Qt::LeftButton    ? uint32_t{kMsgButton1Down}
                   : e->button() == Qt::RightButton ? uint32_t{kMsgButton2Down}
                                                    : 0u;
    Mouse(msg, e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    // Qt sends this event in place of the second press, so the procedure sees down, up, double
    // click, up.
    Mouse(e->button() == Qt::LeftButton ? uint32_t{kMsgButton1DoubleClick} : 0u, e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e->button() == Qt::LeftButton ? uint32_t{kMsgButton1Up} : 0u, e); }
  void mouseMoveEvent(QMouseEvent* e) override { Mouse(kMsgMouseMove, e); }
  void wheelEvent(QWheelEvent* e) override {
    // One wheel notch is 120 units: 240 sends two line messages, and a delta below 120 sends none.
    int steps = e->angleDelta().y() / 120;
    for (int i = 0; i < std::abs(steps); ++i)
      DispatchToProc(w_, kMsgVScroll, 201, MakeParam(0, steps > 0 ? kSbLineUp : kSbLineDown));
  }
  void keyPressEvent(QKeyEvent* e) override { Key(e, 0); }
  void keyReleaseEvent(QKeyEvent* e) override { Key(e, kKcKeyUp); }

 private:
  void Mouse(uint32_t msg, QMouseEvent* e) {
    if (msg == 0) return;
    Param point = MousePoint(this, e->position());
    if (OfferToWait(w_, msg, point)) return;
    DispatchToProc(w_, msg, point, 0);
  }
  void Key(QKeyEvent* e, Param flags) {
    int vk = VirtualKey(e->key());
    // Pressing F1 becomes kMsgHelp instead of kMsgChar; its release still goes on as an ordinary
    // key-up.
    if (vk == kVkF1 && !(flags & kKcKeyUp)) {
      DispatchToProc(w_, kMsgHelp, 0, 0);
      return;
    }
    // Lets Escape end a wait; when none is running for this window, it goes on as a normal key.
    if (vk == kVkEscape && !(flags & kKcKeyUp) && OfferToWait(w_, kMsgChar, MakeParam(vk, 0))) return;
    int ch = 0;
    QString t = e->text();
    // Enter's text is a control character, so `ch` stays 0 and the key is known by its virtual key
    // alone.
    if (!t.isEmpty() && t[0].isPrint()) {
      ch = t[0].unicode();
      flags |= kKcChar;
    }
    if (vk != kVkNone) flags |= kKcVirtualKey;
    if (e->modifiers() & Qt::ControlModifier) flags |= kKcCtrl;
    if (e->modifiers() & Qt::ShiftModifier) flags |= kKcShift;
    if (e->modifiers() & Qt::AltModifier) flags |= kKcAlt;
    DispatchToProc(w_, kMsgChar, flags, MakeParam(ch, vk));
  }
  Window w_;
};

// Each window hears kMsgDestroy before its children do, while the objects and widgets of the tree
// still exist. Nothing is freed here, only timers; Unregister comes last, so messages sent during
// the handler still arrive.
void DestroyTree(Window w) {
  CallProc(w->proc, w, kMsgDestroy, 0, 0);
  for (Window c : w->children) DestroyTree(c);
  for (auto& [id, t] : w->timers) delete t;
  w->timers.clear();
  Unregister(w);
}

void FreeTree(Window w) {
  // Children go first, because they are reached through the parent's list.
  for (Window c : w->children) FreeTree(c);
  delete w;
}

}  // namespace

QWidget* ParentWidgetOf(Window parent) {
  if (!parent) return nullptr;
  // Children of a frame sit inside its client's widget once it has one.
  return parent->kind == Kind::Frame && parent->client ? parent->client->widget : parent->widget;
}

void DispatchToProc(Window w, uint32_t msg, Param p1, Param p2) {
  // The window may have been destroyed by an earlier handler, so it is checked for each message.
  if (IsAlive(w)) CallProc(w->proc, w, msg, p1, p2);
}

// Links and registers the window but makes no widget and sends no message; the caller does both,
// as CreateProcWindow shows.
Window NewWidgetWindow(Kind kind, Window parent, WindowProc proc, int id) {
  auto* w = new WindowObject;
  w->kind = kind;
  w->proc = proc;
  w->id = id;
  w->thread = std::this_thread::get_id();
  w->parent = parent;
  if (parent) parent->children.push_back(w);
  Register(w);
  return w;
}

QWidget* MakeProcWidget(Window w, QWidget* parent) { return new ProcWidget(w, parent); }

Window CreateProcWindow(Window parent, WindowProc proc, int id, Param createData) {
  Window w = NewWidgetWindow(Kind::Proc, parent, proc, id);
  // The widget comes before kMsgCreate, so the handler can measure the window and create children
  // in it.
  w->widget = MakeProcWidget(w, ParentWidgetOf(parent));
  CallProc(proc, w, kMsgCreate, createData, 0);
  return w;
}

void DestroyWindow(Window window) {
  // A second call for the same window does nothing.
  if (!window || !IsAlive(window)) return;
  if (window->parent) {
    auto& sib = window->parent->children;
    // Taken off the parent's list first, or destroying the parent later would reach a freed
    // window.
    sib.erase(std::remove(sib.begin(), sib.end(), window), sib.end());
  }
  // The order matters: the handlers run while the widgets exist, and the widgets go before the
  // window objects they point to.
  DestroyTree(window);
  delete window->widget;  // Qt deletes the child widgets with it
  FreeTree(window);
}

Result DefWindowProc(Window window, uint32_t msg, Param, Param p2) {
  switch (msg) {
    case kMsgPaint: {
      // Opening and closing a Ps clears the mark and fills the background, so a window that
      // ignores kMsgPaint is not asked again at every paintEvent.
      Ps* ps = BeginPaint(window, nullptr);
      EndPaint(ps);
      return 0;
    }
    case kMsgEraseBackground:
      // Asks BeginPaint to fill in the default background.
      return 1;
    case kMsgClose:
      // Ends the main thread's innermost message loop; the window itself is not destroyed.
      PostQuit(nullptr);
      return 0;
    case kMsgQueryTrackInfo:
      if (p2) *reinterpret_cast<TrackInfo*>(p2) = TrackInfo{};
      return 1;
    default:
      return 0;
  }
}

int WindowId(Window window) { return window ? window->id : 0; }

Window WindowFromId(Window parent, int id) {
  if (!parent) return nullptr;
  // Looks at direct children only; with equal ids the one created first is found.
  for (Window c : parent->children)
    if (c->id == id) return c;
  return nullptr;
}

Window ParentWindow(Window window) { return window ? window->parent : nullptr; }

void SetWindowText(Window window, const std::string& text) {
  OnMainThread(
      [=] {
        // From another thread this runs later, so the window is checked again here and the text
        // was captured by copy.
        if (IsAlive(window) && window->widget) window->widget->setWindowTitle(QString::fromStdString(text));
      },
      false);
}

std::string WindowText(Window window) {
  return window && window->widget ? window->widget->windowTitle().toStdString() : std::string();
}

void ShowWindow(Window window, bool show) {
  if (!window->widget) return;
  if (window->kind == Kind::Frame && show) ApplyTrackInfo(window);
  window->widget->setVisible(show);
}

// Qt also answers false while a parent is hidden.
bool IsWindowVisible(Window window) { return window->widget && window->widget->isVisible(); }

void EnableWindow(Window window, bool enable) {
  OnMainThread(
      [=] {
        if (IsAlive(window) && window->widget) window->widget->setEnabled(enable);
      },
      false);
}

bool IsWindowEnabled(Window window) { return window->widget && window->widget->isEnabled(); }

void SetFocus(Window window) {
  if (window->widget) window->widget->setFocus(Qt::OtherFocusReason);
}

int WindowWidth(Window window) {
  // A frame is measured by its client, so the result is the space inside it.
  Window w = window->kind == Kind::Frame && window->client ? window->client : window;
  return w->widget ? w->widget->width() : 0;
}

int WindowHeight(Window window) {
  Window w = window->kind == Kind::Frame && window->client ? window->client : window;
  return w->widget ? w->widget->height() : 0;
}

void SetWindowPos(Window window, int x, int y, int cx, int cy, uint32_t flags) {
  QWidget* wd = window->widget;
  if (!wd) return;
  bool top = wd->isWindow();
  // Positions count from the bottom of the screen for a top-level window and from the bottom of
  // the parent otherwise.
  int areaHeight = top ? ScreenHeight() : (wd->parentWidget() ? wd->parentWidget()->height() : 0);
  if (flags & kSwpSize) wd->resize(cx, cy);
  // Qt wants the top edge: with an area 768 high, y 100 and cy 200 the widget goes to 468. Without
  // kSwpSize the present height is used.
  if (flags & kSwpMove) wd->move(x, areaHeight - y - (flags & kSwpSize ? cy : wd->height()));
  if (flags & kSwpZOrderTop) wd->raise();
  // Maximize wins over minimize and minimize over show; hiding is separate and comes last, so it
  // overrides them.
  if (top && (flags & kSwpMaximize)) {
    if (window->kind == Kind::Frame) ApplyTrackInfo(window);
    wd->showMaximized();
  } else if (top && (flags & kSwpMinimize)) {
    wd->showMinimized();
  } else if (flags & kSwpShow) {
    ShowWindow(window, true);
  }
  if (flags & kSwpHide) wd->hide();
}

WindowPos QueryWindowPos(Window window) {
  WindowPos p;
  QWidget* wd = window->widget;
  if (!wd) return p;
  bool top = wd->isWindow();
  int areaHeight = top ? ScreenHeight() : (wd->parentWidget() ? wd->parentWidget()->height() : 0);
  // For a top-level window pos() is the value move() sets, while geometry() leaves out the window
  // frame, so a position read here can be given back to SetWindowPos.
  QRect g = top ? QRect(wd->pos(), wd->size()) : wd->geometry();
  p.x = g.x();
  p.y = areaHeight - g.y() - g.height();
  p.cx = g.width();
  p.cy = g.height();
  if (top && wd->isMaximized()) p.flags = kSwpMaximize;
  if (top && wd->isMinimized()) p.flags = kSwpMinimize;
  return p;
}

void InvalidateRect(Window window, const Rect* rect, bool children) {
  // Copied because the caller's rectangle may be gone when the lambda runs.
  Rect r = rect ? *rect : Rect{};
  bool all = rect == nullptr;
  OnMainThread(
      [=] {
        if (!IsAlive(window)) return;
        Window w = window->kind == Kind::Frame && window->client ? window->client : window;
        if (!w->widget) return;
        QRect q = all ? w->widget->rect()
                      : QRect(r.left, w->widget->height() - r.top, r.right - r.left, r.top - r.bottom);
        // Adding to `invalid` is what makes paintEvent send kMsgPaint; update() alone only copies
        // the surface again.
        if (w->kind == Kind::Proc) w->invalid += q;
        w->widget->update(q);
        // The children are updated but not marked, so those with a surface show it again without a
        // kMsgPaint.
        if (children || window->kind == Kind::Frame)
          for (Window c : w->children)
            if (c->widget) c->widget->update();
      },
      false);
}

void UpdateWindow(Window window) {
  Window w = window->kind == Kind::Frame && window->client ? window->client : window;
  if (!w->widget) return;
  // Only what is marked or drawn but not shown: the children elsewhere keep their pixels.
  QRegion region = w->invalid + w->unshown;
  // Other kinds of window do not use these regions, so they are repainted whole.
  if (w->kind != Kind::Proc) region = w->widget->rect();
  // repaint() paints before it returns, unlike update(), which waits for the event loop.
  if (!region.isEmpty()) w->widget->repaint(region);
}

bool StartTimer(Window window, int id, int ms) {
  // A new id starts as a null entry, and the reference lets the timer be stored in it. Starting an
  // existing id again restarts it with the new interval.
  QTimer*& t = window->timers[id];
  if (!t) {
    t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [window, id] { DispatchToProc(window, kMsgTimer, id, 0); });
  }
  t->start(ms);
  return true;
}

void StopTimer(Window window, int id) {
  auto it = window->timers.find(id);
  if (it == window->timers.end()) return;
  // Deleting the timer also drops its connection, so it sends no further kMsgTimer.
  delete it->second;
  window->timers.erase(it);
}

void SetPointer(Pointer pointer) {
  OnMainThread(
      [pointer] {
        g_pointer = pointer;
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        // Qt stacks override cursors. The loop above has emptied the stack, so repeated calls do
        // not pile up and the arrow means no override at all.
        if (pointer == kPointerWait) QApplication::setOverrideCursor(Qt::WaitCursor);
        if (pointer == kPointerHand) QApplication::setOverrideCursor(Qt::ClosedHandCursor);
      },
      false);
}

Pointer CurrentPointer() { return g_pointer; }

void SetCapture(Window window) {
  // The widget then gets mouse events from outside its area too, until ReleaseCapture.
  if (window->widget) window->widget->grabMouse();
}

void ForgetLeftoverMouse();

void ReleaseCapture() {
  // Releases whichever widget holds the mouse, so the caller need not know the window.
  if (QWidget* w = QWidget::mouseGrabber()) w->releaseMouse();
  ForgetLeftoverMouse();
}

// Messages left over when a drag or a tracking ends are not kept for the next.
MouseWait g_wait;
void ForgetLeftoverMouse() { g_wait.queue.clear(); }

// Serves events until `window` has a mouse message, then returns the oldest one. The others stay
// queued for the next call. False means the window is gone and nothing was queued for it.
bool WaitMouseMessage(Window window, MouseMessage* out) {
  MouseWait& wait = g_wait;
  // The queue lasts between calls for the same window; a wait on another window starts empty.
  if (wait.window != window) {
    wait.window = window;
    wait.queue.clear();
  }
  g_mouseWait = &wait;
  while (wait.queue.empty() && IsAlive(window)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // Between calls mouse events go to the procedure again, as OfferToWait finds no wait.
  g_mouseWait = nullptr;
  if (wait.queue.empty()) return false;
  *out = wait.queue.front();
  wait.queue.pop_front();
  return true;
}

void TrackRectangle(Window window, Rect* rect, const Rect& bounds) {
  QWidget* wd = window->widget;
  auto clampToBounds = [&](Rect r) {
    // Keeps the rectangle at least one pixel wide: with left 10 and bounds.right 100, x 150
    // becomes 100 and x 5 becomes 11. The inner max keeps the limits in order, as std::clamp
    // requires.
    r.right = std::clamp(r.right, r.left + 1, std::max(r.left + 1, bounds.right));
    // The same downwards from the top: with top 50 and bounds.bottom 0, y 60 becomes 49 and y -5
    // becomes 0.
    r.bottom = std::clamp(r.bottom, std::min(bounds.bottom, r.top - 1), r.top - 1);
    return r;
  };
  Rect r = *rect;
  QRubberBand band(QRubberBand::Rectangle, wd);
  auto show = [&] {
    band.setGeometry(QRect(r.left, wd->height() - r.top, r.right - r.left, r.top - r.bottom));
    band.show();
  };
  show();
  for (;;) {
    MouseMessage m;
    if (!WaitMouseMessage(window, &m)) break;
    if (m.msg == kMsgChar || m.msg == kMsgButton1Up) break;  // Escape keeps the rectangle as it stands
    if (m.msg == kMsgMouseMove) {
      // Left and top stay fixed; the mouse moves only the lower-right corner.
      r.right = m.x;
      r.bottom = m.y;
      r = clampToBounds(r);
      show();
    }
  }
  *rect = r;
  // Drops moves that came in the same batch after the release, so the next drag does not start
  // with them.
  ForgetLeftoverMouse();
}

namespace testing {
void PostInput(Window window, uint32_t msg, int x, int y) {
  QWidget* wd = window->widget;
  QPointF at(x, FlipY(wd, y));
  QEvent* e = nullptr;
  switch (msg) {
    case kMsgMouseMove:
      // The left button counts as held, as it would during a drag.
      e = new QMouseEvent(QEvent::MouseMove, at, wd->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      break;
    case kMsgButton1Down:
      e = new QMouseEvent(QEvent::MouseButtonPress, at, wd->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
      break;
    case kMsgButton1Up:
      e = new QMouseEvent(QEvent::MouseButtonRelease, at, wd->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      break;
    default:
      // Any other message becomes a press of Escape, whatever `msg` says.
      e = new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  }
  // Posted, not sent, so it arrives through the event loop like real input; Qt takes ownership of
  // the event.
  QCoreApplication::postEvent(wd, e);
}
}  // namespace testing

int ScreenWidth() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 1024;
}

int ScreenHeight() {
  QScreen* s = QGuiApplication::primaryScreen();
  // Without a screen a fixed height is assumed, so the position arithmetic still has an area to
  // work with.
  return s ? s->geometry().height() : 768;
}

int ScrollBarThickness() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

void Beep() { QApplication::beep(); }

}  // namespace pf
