// Frames with a menu bar and accelerators built from tables, scroll bars and
// user-drawn push buttons.
#pragma once

#include <cstddef>
#include <cstdint>

#include "window.h"

namespace pf {

// One menu entry. Level 0 entries form the menu bar; an entry followed by
// entries one level deeper is a submenu. Text "---" is a separator; "~"
// marks the mnemonic.
struct MenuEntry {
  int id;
  const char* text;
  int level;
};

enum : uint32_t { kAccCtrl = 1, kAccShift = 2, kAccAlt = 4 };
struct Accelerator {
  int virtualKey;  // kVk...
  uint32_t modifiers;
  int command;
};

struct FrameSpec {
  const char* title = "";
  const MenuEntry* menu = nullptr;
  size_t menuCount = 0;
  const Accelerator* accelerators = nullptr;
  size_t acceleratorCount = 0;
  WindowProc clientProc = nullptr;  // the client's procedure
  int clientId = 0x8008;
};

// A top-level frame (not yet visible) with menu bar, accelerators and a
// client window. The client's kMsgCreate runs before this returns. Menu items
// post kMsgCommand to the client; opening a submenu sends kMsgInitMenu,
// highlighting an item kMsgMenuSelect, closing a menu kMsgMenuEnd. Files
// dropped on the frame arrive at the client as kMsgDropFile.
Window CreateFrameWindow(const FrameSpec& spec);
Window FrameClient(Window frame);
// Frame of a client (or the window itself for a frame).
Window FrameOf(Window window);

// Menu item state; items are found in every submenu. The setters (and those of
// the scroll bars) may be called from any thread.
void SetMenuCheck(Window frame, int id, bool on);
void SetMenuDisabled(Window frame, int id, bool off);
bool MenuItemChecked(Window frame, int id);
bool MenuItemEnabled(Window frame, int id);
std::string MenuItemText(Window frame, int id);
// Opens and closes a submenu as the user would (sends the three menu messages).
void SimulateMenu(Window frame, int submenuId, int highlightId);

// A scroll bar child of `parent` with id `id`. Its notifications go to the
// parent as kMsgHScroll or kMsgVScroll.
Window CreateScrollBar(Window parent, int id, bool vertical);
void SetScrollBar(Window bar, int position, int first, int last);
// The thumb shows `visible` of `total`.
void SetScrollThumb(Window bar, int visible, int total);
int ScrollBarPosition(Window bar);
// Fraction of the track the thumb covers, in 1/1000.
int ScrollThumbPermille(Window bar);

// A user-drawn push button, child of `parent`, not yet visible. The parent
// paints it on kMsgControl (id | kBnPaint << 16, ButtonPaint*); a click posts
// kMsgCommand (id, kCmdSourcePushButton) to the parent; the mouse over it
// sends kMsgControlPointer (id) to the parent.
Window CreateUserButton(Window parent, int id, int width, int height);
// Clicks the button as the user would.
void ClickButton(Window button);

// True when the clipboard holds a bitmap.
bool ClipboardHasBitmap();

}  // namespace pf
