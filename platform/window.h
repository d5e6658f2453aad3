// The window layer the application is written against: window objects that
// call a window procedure with our own messages, posting and sending (also
// across threads), message loops, timers, pointers, capture and geometry.
// Built on Qt 6 Widgets; the application never sees a Qt type.
//
// Coordinates: window coordinates have their origin at the bottom-left corner
// of the window and grow to the right and upward (top-level frames: of the
// desktop). Rectangles are {left, bottom, right, top} with right and top
// exclusive unless a call says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pf {

using Param = intptr_t;
using Result = intptr_t;
struct WindowObject;
using Window = WindowObject*;
using WindowProc = Result (*)(Window window, uint32_t msg, Param p1, Param p2);

// Our message numbers. Parameters are listed per message.
enum Message : uint32_t {
  kMsgNull = 0,
  kMsgCreate,          // sent while the window is created; p1 = create data
  kMsgDestroy,         // sent before the window goes away
  kMsgSize,            // p1 = old (cx | cy << 16), p2 = new (cx | cy << 16)
  kMsgEraseBackground, // p1 = Ps*; return true to have the window filled
  kMsgPaint,           // call BeginPaint/EndPaint inside
  kMsgCommand,         // p1 = command id (low 16), p2 = source (kCmdSource...)
  kMsgHelp,            // F1
  kMsgTimer,           // p1 = timer id
  kMsgClose,           // the user closed the frame (sent to its client)
  kMsgControl,         // p1 = control id | notification << 16, p2 = notification data
  kMsgHScroll,         // p1 = scroll bar id, p2 = position (low 16) | command (high 16)
  kMsgVScroll,         //   commands kSb... below
  kMsgInitMenu,        // p1 = id of the submenu about to open
  kMsgMenuSelect,      // p1 = id of the highlighted item
  kMsgMenuEnd,         // a menu closed
  kMsgControlPointer,  // the mouse is over control p1 (a child of the window)
  kMsgRealizePalette,  // the display palette changed
  kMsgMouseMove,       // p1 = x (low 16, signed) | y (high 16, signed)
  kMsgButton1Down,     //   the same for all button messages
  kMsgButton1Up,
  kMsgButton1DoubleClick,
  kMsgButton2Down,
  kMsgChar,            // p1 = kKc... flags, p2 = character (low 16) | virtual key (high 16)
  kMsgQueryTrackInfo,  // p2 = TrackInfo*: the frame's minimum size
  kMsgDropFile,        // p1 = const char* path of a file dropped on the window
  kMsgQuit,            // ends the message loop of the queue it is posted to
  kMsgApp = 0x1000,    // first application message
};

// kMsgCommand sources.
constexpr Param kCmdSourceMenu = 1, kCmdSourceAccelerator = 2, kCmdSourcePushButton = 3;

// Scroll commands (high 16 bits of p2 of kMsgHScroll / kMsgVScroll).
enum : int {
  kSbLineUp = 1,  // also line left
  kSbLineDown = 2,
  kSbPageUp = 3,
  kSbPageDown = 4,
  kSbSliderTrack = 5,     // the thumb is being dragged
  kSbSliderPosition = 6,  // the thumb was released
};

// kMsgChar flags and virtual keys.
constexpr Param kKcChar = 1, kKcVirtualKey = 2, kKcKeyUp = 4, kKcCtrl = 8, kKcShift = 16, kKcAlt = 32;
enum : int {
  kVkNone = 0,
  kVkPageUp,
  kVkPageDown,
  kVkUp,
  kVkDown,
  kVkLeft,
  kVkRight,
  kVkHome,
  kVkEnd,
  kVkEscape,
  kVkEnter,
  kVkF1,
  kVkF3,
};

// kMsgControl notification of a user-drawn button that must be painted;
// p2 points to a ButtonPaint.
constexpr int kBnPaint = 3;
struct Ps;
struct ButtonPaint {
  Window button;
  Ps* ps;            // the button's presentation space, origin at its bottom-left
  bool highlighted;  // being pressed
};

struct TrackInfo {
  int minWidth = 0, minHeight = 0;
};

struct Rect {
  int left = 0, bottom = 0, right = 0, top = 0;
};

inline Param MakeParam(int lo, int hi) {
  return static_cast<Param>((static_cast<uint32_t>(lo) & 0xFFFF) | ((static_cast<uint32_t>(hi) & 0xFFFF) << 16));
}
inline int Lo16(Param p) { return static_cast<int>(static_cast<uint32_t>(p) & 0xFFFF); }
inline int Hi16(Param p) { return static_cast<int>((static_cast<uint32_t>(p) >> 16) & 0xFFFF); }
inline int SLo16(Param p) { return static_cast<int16_t>(Lo16(p)); }
inline int SHi16(Param p) { return static_cast<int16_t>(Hi16(p)); }

// --- Start-up -------------------------------------------------------------

// Brings the window system up for the main thread (once per process).
// Returns false when it cannot.
bool Initialize(int& argc, char** argv);

// --- Windows ----------------------------------------------------------------

// Default processing of a message.
Result DefWindowProc(Window window, uint32_t msg, Param p1, Param p2);

// A window procedure's own window of a plain client area, child of `parent`
// (or top-level when null). kMsgCreate is sent before this returns.
Window CreateProcWindow(Window parent, WindowProc proc, int id, Param createData = 0);
// An invisible window served by the calling thread's queue (the thread then
// runs RunMessageLoop). kMsgCreate is sent before this returns.
Window CreateObjectWindow(WindowProc proc, Param createData = 0);
// Sends kMsgDestroy to the window and its children, then removes them.
void DestroyWindow(Window window);
// Replaces the procedure; returns the one in force before.
WindowProc SubclassWindow(Window window, WindowProc proc);
// Calls a procedure (a kept previous one) with a message.
Result CallProc(WindowProc proc, Window window, uint32_t msg, Param p1, Param p2);

int WindowId(Window window);
Window WindowFromId(Window parent, int id);
Window ParentWindow(Window window);
void SetWindowText(Window window, const std::string& text);  // any thread
std::string WindowText(Window window);
void ShowWindow(Window window, bool show);
bool IsWindowVisible(Window window);
void EnableWindow(Window window, bool enable);  // any thread
bool IsWindowEnabled(Window window);
void SetFocus(Window window);
// Size of the window's client area.
int WindowWidth(Window window);
int WindowHeight(Window window);

// Placement flags.
enum : uint32_t {
  kSwpSize = 1,
  kSwpMove = 2,
  kSwpShow = 4,
  kSwpHide = 8,
  kSwpZOrderTop = 16,
  kSwpMinimize = 0x400,
  kSwpMaximize = 0x800,
  kSwpRestore = 0x1000,
};
struct WindowPos {
  int x = 0, y = 0, cx = 0, cy = 0;
  uint32_t flags = 0;  // kSwpMinimize or kSwpMaximize when in that state
};
// Positions in the parent's coordinates (desktop for top-level windows).
void SetWindowPos(Window window, int x, int y, int cx, int cy, uint32_t flags);
WindowPos QueryWindowPos(Window window);

// Marks part of a window for painting (all when `rect` is null); children too
// when `children`. Any thread.
void InvalidateRect(Window window, const Rect* rect, bool children);
// Paints what is marked now instead of at the next turn of the loop.
void UpdateWindow(Window window);

// --- Messages ---------------------------------------------------------------

// Queues a message for the window's thread; returns false for a dead window.
// Messages posted from one thread to one queue arrive in the order posted.
bool PostMsg(Window window, uint32_t msg, Param p1, Param p2);
// Calls the window's procedure on its own thread and returns its result; from
// another thread this blocks until the target thread has run it.
Result SendMsg(Window window, uint32_t msg, Param p1, Param p2);
// Posts kMsgQuit to the queue that serves `window`.
void PostQuit(Window window);
// Serves the calling thread's queue until kMsgQuit arrives.
void RunMessageLoop();
// Keeps the main thread's queue served until `done` returns true (checked
// after every message and at least every 20 ms).
void ServeMessagesUntil(const std::function<bool()>& done);
// Runs what is queued for the calling thread without waiting.
void ProcessPendingMessages();
bool IsMainThread();

// --- Timers, pointers, mouse ------------------------------------------------

// kMsgTimer with `id` every `ms` milliseconds until stopped.
bool StartTimer(Window window, int id, int ms);
void StopTimer(Window window, int id);

enum Pointer { kPointerArrow, kPointerWait, kPointerHand };
// The pointer shown over the application's windows. Any thread.
void SetPointer(Pointer pointer);
Pointer CurrentPointer();

void SetCapture(Window window);
void ReleaseCapture();
// Waits (serving other messages) for the next mouse message of `window`;
// returns false when the window went away.
struct MouseMessage {
  uint32_t msg = 0;
  int x = 0, y = 0;
};
bool WaitMouseMessage(Window window, MouseMessage* out);

// Rubber-band tracking inside `window`: the rectangle starts at `rect` and its
// moving corner follows the mouse until the button is released or Escape is
// pressed; `rect` receives the final rectangle in both cases. The rectangle
// is kept inside `bounds`.
void TrackRectangle(Window window, Rect* rect, const Rect& bounds);

namespace testing {
// Queues a mouse event (kMsgMouseMove, kMsgButton1Down, kMsgButton1Up) or
// an Escape key (kMsgChar) at window point (x, y), as the user would cause
// it; nested waits (dragging, tracking) take it like a real one.
void PostInput(Window window, uint32_t msg, int x, int y);
}  // namespace testing

// --- System values ----------------------------------------------------------

int ScreenWidth();
int ScreenHeight();
int ScrollBarThickness();
// The desktop's beep.
void Beep();

}  // namespace pf
