// Inside the platform layer: the window object and the Qt widgets behind it.
#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "window.h"

class QAction;
class QMenu;
class QMenuBar;
class QTimer;

namespace pf {

struct Queue;

enum class Kind { Object, Proc, Frame, ScrollBar, Button };

struct WindowObject {
  Kind kind = Kind::Proc;
  WindowProc proc = nullptr;
  int id = 0;
  std::thread::id thread;
  Queue* queue = nullptr;        // object windows: the queue of their thread
  QWidget* widget = nullptr;     // the widget behind every window but objects
  WindowObject* parent = nullptr;
  std::vector<WindowObject*> children;
  std::map<int, QTimer*> timers;
  // Proc windows: what the window last painted, and what is marked for kMsgPaint.
  QImage surface;
  QRegion invalid;
  QRegion unshown;  // drawn into the surface at once, not yet on the screen
  // Frames.
  WindowObject* client = nullptr;
  QMenuBar* menuBar = nullptr;
  std::map<int, QAction*> actions;
  std::map<int, QMenu*> submenus;
  // Scroll bars: the thumb as last set.
  int thumbVisible = 0, thumbTotal = 0;
};

// Registry of live windows (a message may arrive after its window is gone).
void Register(Window w);
void Unregister(Window w);
bool IsAlive(Window w);

// Runs `fn` on the main thread: at once when called there, otherwise queued
// (waiting for it when `wait`).
void OnMainThread(const std::function<void()>& fn, bool wait);

// Window coordinates (bottom-left origin) of a widget point and back.
inline int FlipY(const QWidget* w, int y) { return w->height() - 1 - y; }

// A window procedure's widget: turns Qt events into messages.
Window NewWidgetWindow(Kind kind, Window parent, WindowProc proc, int id);
QWidget* MakeProcWidget(Window w, QWidget* parent);
// The widget children of `parent` live in (a frame's children live in its client).
QWidget* ParentWidgetOf(Window parent);
void DispatchToProc(Window w, uint32_t msg, Param p1, Param p2);

// Nested waits of the mouse (drag and tracking) take the window's mouse
// messages instead of its procedure.
struct MouseWait {
  Window window = nullptr;
  std::deque<MouseMessage> queue;
};
extern MouseWait* g_mouseWait;

}  // namespace pf

#include <QPainter>

namespace pf {

struct Ps {
  Window window = nullptr;
  QImage* target = nullptr;
  QPainter painter;
  QRect clip;         // in target pixels
  bool direct = false;  // from GetPs: shown when released
  QRect touched;      // what a direct PS changed
};

// Qt rectangle of a window rectangle, and of a box given by two inclusive corners.
QRect ToQt(const Ps* ps, const Rect& r);
QRect BoxToQt(const Ps* ps, int x0, int y0, int x1, int y1);
Ps* NewPs(Window w, QImage* target, const QRect& clip, bool direct);
void FinishPs(Ps* ps);

// Frames ask their procedure for the minimum size when shown or subclassed.
void ApplyTrackInfo(Window frame);

}  // namespace pf
