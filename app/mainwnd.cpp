/*
 * Runs the client window: TlmWndProc receives its messages, commands go through the kCommands
 * table, and keys and mouse input become commands, scrolls or view actions. Page loads and saves
 * are posted to the worker window with PostOperation, while colour changes run here at once. The
 * shared state is g_app; its Idle flag gates commands, scrolling, selection and dropped files, so
 * that they do not touch the page while the worker runs. Opening takes two steps in order:
 * SetDocumentName, then OpenDocument.
 */
#include "mainwnd.h"

#include <cstring>
#include <iterator>

#include "appstate.h"
#include "core/filetypes.h"
#include "dialogs/commands.h"
#include "display.h"
#include "help.h"
#include "library.h"
#include "options.h"
#include "platform/controls.h"
#include "platform/msgbox.h"
#include "statusline.h"
#include "strings_table.h"
#include "texts.h"
#include "toolbar.h"
#include "view.h"
#include "worker.h"

namespace {

constexpr const char* kProductName = "Korvel";
constexpr int kTooLongNameText = IDS_NAME_TOO_LONG;

void Focus() { pf::SetFocus(g_app.Client); }

void InvalidateImage() { pf::InvalidateRect(g_app.Client, &g_app.Layout.ImageRect, false); }

// A loaded page is freed first and PageLoaded is cleared before the repaint is requested, so code
// that tests the flag, such as RefreshDisplay, leaves the freed page alone.
void CloseCommand() {
  if (g_app.PageLoaded) ClosePage();
  LibFreePageTable(&g_app.File);
  g_app.PageLoaded = false;
  SetToolbarStates();
  pf::InvalidateRect(g_app.Client, nullptr, true);
  pf::SetWindowText(g_app.Frame, kProductName);
}

// Invert, gray, brighten and darken run on this thread and change colours.
void ColourCommand(ImgResult (*op)(PageBitmap*)) {
  if (!g_app.PageLoaded) return;
  op(&g_app.Page);
  // The order counts: the new bitmap takes its depth and colour table from the changed page, the
  // refresh fills the bits just allocated, and only then is the image area invalidated.
  ReplaceDisplayPalette();
  CreateDisplayBitmap();
  RefreshDisplay();
  InvalidateImage();
}

void TurnPage(int delta) {
  Focus();
  if (!g_app.PageLoaded) return;
  FileInfo& f = g_app.File;
  // Pages count from 1. The inner max keeps the upper bound at 1 or more, as std::clamp needs a
  // lower bound no greater than the upper one even when PageCount is 0. On page 5 of 5 a step of
  // +1 clamps back to 5 and nothing is posted.
  int32_t page = std::clamp(f.CurrentPage + delta, 1, std::max(1, f.PageCount));
  if (page == f.CurrentPage) return;
  f.CurrentPage = page;
  PostOperation(301, 0, reinterpret_cast<pf::Param>(g_app.Client));
}

void JumpToPage(int32_t page) {
  if (!g_app.PageLoaded || g_app.File.CurrentPage == page) return;
  g_app.File.CurrentPage = page;
  PostOperation(301, 0, reinterpret_cast<pf::Param>(g_app.Client));
}

void PostForClient(int code) { PostOperation(code, 0, reinterpret_cast<pf::Param>(g_app.Client)); }

// The command table. Commands whose dialogs or devices are not part of the
// viewer yet (batch, capture, print, scanning, clipboard) are listed with no
// action.
struct Command {
  int id;
  void (*run)();
  // True ends the command with 0; false passes it on to DefWindowProc after the action, as happens
  // with ids missing from the table.
  bool returnZero;
};

const Command kCommands[] = {
    {301, OpenCommand, true},
    {302, CloseCommand, false},
    {303, SaveAsCommand, true},
    {304, nullptr, false},
    {305, nullptr, false},
    {306, [] { Focus(); }, false},
    {307, nullptr, false},
    {308, nullptr, false},
    {309, [] { pf::PostMsg(g_app.Client, pf::kMsgClose, 0, 0); }, true},
    {311, [] { Focus(); }, false},
    {312, [] { Focus(); }, false},
    {313, nullptr, false},
    {314, ResizeCommand, false},
    {315, [] {
       if (g_app.PageLoaded && HasSelection()) CropToSelection();
     }, false},
    {317, [] { PostForClient(317); }, false},
    {318, [] { PostForClient(318); }, false},
    {319, [] { PostForClient(319); }, false},
    {320, [] {
       Focus();
       ColourCommand(LibInvert);
     }, false},
    {321, [] {
       Focus();
       PostForClient(321);
     }, false},
    {322, [] {
       Focus();
       PostForClient(322);
     }, false},
    {323, [] { PostForClient(323); }, false},
    {324, [] { PostForClient(324); }, false},
    {326, [] { TurnPage(+1); }, false},
    {327, [] { TurnPage(-1); }, false},
    {328, GotoPageCommand, false},
    {329, [] {
       Focus();
       ViewModeCommand(kMode100);
     }, false},
    {330, [] {
       Focus();
       ViewModeCommand(kModeFitWidth);
     }, false},
    {331, [] {
       Focus();
       ViewModeCommand(kModeFitWindow);
     }, false},
    {332, [] { ZoomStep(true); }, false},
    {333, [] { ZoomStep(false); }, false},
    {335, PreferencesCommand, false},
    {336, [] { ColourCommand(LibToGray); }, false},
    {337, ColorModifyCommand, false},
    {338, [] { ColourCommand([](PageBitmap* p) { return LibBrightness(p, 0); }); }, false},
    {339, [] { ColourCommand([](PageBitmap* p) { return LibBrightness(p, 1); }); }, false},
    {340, PhotoCdOptionsCommand, false},
    {342, HelpIndex, false},
    {343, HelpContents, false},
    {344, HelpExtended, false},
    {345, AboutCommand, false},
    {350, [] { JumpToPage(1); }, false},
    {351, [] { JumpToPage(g_app.File.PageCount); }, false},
};

pf::Result RunCommand(pf::Window w, int id, pf::Param p1, pf::Param p2) {
  for (const Command& c : kCommands) {
    if (c.id != id) continue;
    if (c.run) c.run();
    if (c.returnZero) return 0;
    break;
  }
  return pf::DefWindowProc(w, pf::kMsgCommand, p1, p2);
}

void CreateClient(pf::Window client) {
  g_app.Client = client;
  DisplayRecord& d = g_app.Display;
  if (!d.DisplayInfo) d.DisplayInfo = static_cast<uint8_t*>(std::calloc(1, kDisplayInfoSize));
  g_app.Layout.ScrollBarSize = pf::ScrollBarThickness();
  pf::SetFocus(client);
  StartWorker();
  // Only screens wider than 640 get the large set; at exactly 640 the small one applies. In both,
  // the toolbar is 4 units taller than its buttons: 36 over 32, 26 over 22.
  bool large = pf::ScreenWidth() > 640;
  d.StatusUnit = large ? 16 : 12;
  d.StatusFontHeight = large ? 15 : 14;
  g_app.Toolbar.ButtonWidth = large ? 32 : 24;
  g_app.Toolbar.ButtonHeight = large ? 32 : 22;
  g_app.Layout.ToolbarHeight = large ? 36 : 26;
  g_app.Selection = {};
  g_app.HScroll = pf::CreateScrollBar(client, 200, false);
  g_app.VScroll = pf::CreateScrollBar(client, 201, true);
  for (pf::Window bar : {g_app.HScroll, g_app.VScroll}) {
    pf::SetScrollBar(bar, 0, 0, 99);
    pf::ShowWindow(bar, true);
  }
  if (g_app.Options.ShowToolbar) {
    CreateToolbar(client);
    SetToolbarStates();
  }
}

void DestroyClient() {
  // Held so that the bits are not freed in the middle of RefreshDisplay, which renders under the
  // same lock.
  LibraryGuard guard(g_app.LibraryLock);
  DisplayRecord& d = g_app.Display;
  std::free(d.DisplayBits);
  std::free(d.DisplayInfo);
  d.DisplayBits = d.DisplayInfo = nullptr;
  d.DisplayBitsSize = 0;
  for (pf::Picture*& s : g_app.Toolbar.Strips) {
    pf::DeletePicture(s);
    s = nullptr;
  }
  for (pf::Window& b : g_app.Toolbar.Buttons) b = nullptr;  // they go with the client
}

// Key releases and unknown keys go to the default handling. The low half of p2 is the character
// and the high half the virtual key; plus and minus are matched by character, the rest by key.
pf::Result Keyboard(pf::Window w, pf::Param p1, pf::Param p2) {
  if (p1 & pf::kKcKeyUp) return pf::DefWindowProc(w, pf::kMsgChar, p1, p2);
  int ch = pf::Lo16(p2), vk = pf::Hi16(p2);
  if (p1 & pf::kKcChar) {
    // The comma drops the result of PostMsg and returns 1. Posting a command instead of calling
    // ZoomStep keeps the Idle check of TlmWndProc in force.
    if (ch == '-') return pf::PostMsg(w, pf::kMsgCommand, 332, 0), 1;
    if (ch == '+') return pf::PostMsg(w, pf::kMsgCommand, 333, 0), 1;
  }
  // Imitates a scroll bar message: the command goes in the high half of p2 and position 0 in the
  // low half, the way TlmWndProc unpacks them.
  auto vscroll = [&](int cmd) {
    pf::SendMsg(w, pf::kMsgVScroll, 201, pf::MakeParam(0, cmd));
    return 1;
  };
  auto hscroll = [&](int cmd) {
    pf::SendMsg(w, pf::kMsgHScroll, 200, pf::MakeParam(0, cmd));
    return 1;
  };
  bool fitWindow = g_app.ViewMode == kModeFitWindow;
  switch (vk) {
    case pf::kVkPageUp:
      if (fitWindow) return pf::PostMsg(w, pf::kMsgCommand, 327, 0), 0;
      return vscroll(pf::kSbPageUp);
    case pf::kVkPageDown:
      if (fitWindow) return pf::PostMsg(w, pf::kMsgCommand, 326, 0), 0;
      return vscroll(pf::kSbPageDown);
    case pf::kVkUp: return vscroll(pf::kSbLineUp);
    case pf::kVkDown: return vscroll(pf::kSbLineDown);
    case pf::kVkLeft: return hscroll(pf::kSbLineUp);
    case pf::kVkRight: return hscroll(pf::kSbLineDown);
    default: return pf::DefWindowProc(w, pf::kMsgChar, p1, p2);
  }
}

void Paint(pf::Window w) {
  pf::Rect update;
  pf::Ps* ps = pf::BeginPaint(w, &update);
  PaintView(ps, update);
  pf::EndPaint(ps);
}

}  // namespace

void ShowErrorBox(pf::Window owner, int textId, int captionId) {
  pf::MessageBox(owner, AppText(textId).substr(0, 128), AppText(captionId).substr(0, 128),
                 pf::kMbOk | pf::kMbIconError);
}

// The code travels in the low half and the argument in the high half of one parameter, so both
// have to fit 16 bits.
void PostOperation(int code, int argument, pf::Param p2) {
  pf::PostMsg(g_app.WorkerWindow, kMsgOperation, pf::MakeParam(code, argument), p2);
}

bool SetDocumentName(pf::Window owner, const std::string& name) {
  // A name of exactly kMaxPathLength passes, and the copy adds the terminating zero, so FileName
  // needs one byte more than that. A longer name leaves the old one in place.
  if (name.size() > kMaxPathLength) {
    ShowErrorBox(owner, kTooLongNameText, 717);
    return false;
  }
  std::memcpy(g_app.File.FileName, name.c_str(), name.size() + 1);
  return true;
}

// Works on the name SetDocumentName has stored. The page itself is not loaded here: a successful
// query only leads to page 1 and a new title, then operation 301 is posted.
void OpenDocument(pf::Window owner) {
  FileInfo& f = g_app.File;
  if (f.PageTable) LibFreePageTable(&f);
  // Kept because the query may overwrite FileType; a failed one puts the old type back.
  int32_t type = f.FileType;
  ImgResult r = LibQueryFile(&f);
  if (r != 0) {
    f.FileType = type;
    // The result selects the message: 3, for instance, shows text 803.
    ShowErrorBox(owner, 800 + r, 717);
    return;
  }
  // Asked after the query, which supplies FileType, and before the load is posted.
  if (f.FileType == FT_PHOTOCD && g_app.Options.PcdShowOptions) PhotoCdOptionsCommand();
  f.CurrentPage = 1;
  // The title is ready before the worker can read it.
  g_app.TitleText = std::string(kProductName) + " - " + f.FileName;
  PostOperation(301, 0, reinterpret_cast<pf::Param>(owner));
}

void StartSave(int fileType) {
  if (!g_app.PageLoaded || fileType < 0 || fileType >= kSaveTypeCount) return;
  // Fax types need a page exactly kFaxWidth wide. For other widths the user is asked first, and an
  // answer other than OK ends the save; the scaling is started before the save is posted.
  if (IsFaxType(fileType) && g_app.Page.Width != kFaxWidth) {
    int answer = pf::MessageBox(g_app.Client, AppText(714), AppText(715), pf::kMbOkCancel | pf::kMbIconError);
    if (answer != pf::kMbidOk) return;
    ScalePage(g_app.Client, 323);
  }
  PostOperation(303, fileType, reinterpret_cast<pf::Param>(g_app.Client));
}

void InitMenu() {
  pf::Window f = g_app.Frame;
  // All three marks are cleared first so that at most one shows. ViewMode holds the command id of
  // its menu item, and 0 marks none.
  for (int id : {329, 330, 331}) pf::SetMenuCheck(f, id, false);
  if (g_app.ViewMode) pf::SetMenuCheck(f, g_app.ViewMode, true);
  static constexpr int kPageItems[] = {302, 313, 303, 306, 320, 322, 321, 316, 337, 323, 324, 314};
  static constexpr int kMultiPage[] = {326, 327, 328};
  static constexpr int kColourTweaks[] = {336, 338, 339};
  bool page = g_app.PageLoaded;
  for (int id : kPageItems) pf::SetMenuDisabled(f, id, !page);
  for (int id : kMultiPage) pf::SetMenuDisabled(f, id, !page || g_app.File.PageCount == 1);
  for (int id : kColourTweaks) pf::SetMenuDisabled(f, id, !page || g_app.Page.BitsPerPixel == 1);
  pf::SetMenuDisabled(f, 312, !pf::ClipboardHasBitmap());
  pf::SetMenuDisabled(f, 311, !HasSelection());
  pf::SetMenuDisabled(f, 315, !HasSelection());
}

pf::Result TlmWndProc(pf::Window w, uint32_t msg, pf::Param p1, pf::Param p2) {
  switch (msg) {
    case pf::kMsgCreate:
      CreateClient(w);
      return 0;
    case pf::kMsgDestroy:
      DestroyClient();
      return 0;
    case pf::kMsgSize:
      LayoutClient(pf::Lo16(p2), pf::Hi16(p2));
      return 0;
    case pf::kMsgEraseBackground:
      return 0;
    case pf::kMsgPaint:
      Paint(w);
      return 0;
    case pf::kMsgCommand:
      if (!g_app.Idle) return pf::DefWindowProc(w, msg, p1, p2);  // dropped while the worker runs
      return RunCommand(w, pf::Lo16(p1), p1, p2);
    case pf::kMsgHelp:
      HelpContents();
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgTimer:
      // Timers 4 and 5 are one-shot: their first tick stops them.
      if (p1 == 4 || p1 == 5) pf::StopTimer(w, static_cast<int>(p1));
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgClose:
      SaveOptions();
      pf::PostQuit(w);
      return 0;
    case pf::kMsgControl:
      // p2 is read as a ButtonPaint only for this notification, so the cast must stay inside the
      // test.
      if (pf::Hi16(p1) == pf::kBnPaint) {
        auto* bp = reinterpret_cast<pf::ButtonPaint*>(p2);
        DrawToolbarButton(pf::Lo16(p1), bp->ps, bp->highlighted);
        return 0;
      }
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgHScroll:
      // View changes wait while an operation runs (it may be replacing the page).
      if (g_app.Idle && HorizontalScrollApplies()) HorizontalScroll(pf::Hi16(p2), pf::Lo16(p2));
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgVScroll:
      if (g_app.Idle && VerticalScrollApplies()) VerticalScroll(pf::Hi16(p2), pf::Lo16(p2));
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgInitMenu:
      InitMenu();
      return 0;
    case pf::kMsgMenuSelect:
      ShowMenuItemHelp(static_cast<int>(p1));
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgMenuEnd:
      pf::InvalidateRect(w, &g_app.Layout.StatusRect, false);
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgControlPointer:
      // Repeated pointer messages over the same control change nothing; the help is shown only
      // when the id differs from the last one.
      if (static_cast<int>(p1) != g_app.Toolbar.LastFlyoverId) {
        g_app.Toolbar.LastFlyoverId = static_cast<int>(p1);
        ShowFlyoverHelp(static_cast<int>(p1));
      }
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgRealizePalette:
      InvalidateImage();
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgMouseMove:
      if (!g_app.Idle) {
        pf::SetPointer(pf::kPointerWait);
        return 1;
      }
      // Without this test each mouse move would repaint the status line.
      if (g_app.Toolbar.LastFlyoverId || !StatusHelpText().empty()) {
        g_app.Toolbar.LastFlyoverId = 0;
        ForgetStatusHelp();
        pf::InvalidateRect(w, &g_app.Layout.StatusRect, false);
      }
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgButton1Down:
      if (g_app.PageLoaded && g_app.Idle) TrackSelection(pf::SLo16(p1), pf::SHi16(p1));
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgButton1DoubleClick:
      if (g_app.PageLoaded && g_app.Idle && g_app.Layout.MarginX == 0 && g_app.Layout.MarginY == 0)
        DragPage(pf::SLo16(p1), pf::SHi16(p1));
      return pf::DefWindowProc(w, msg, p1, p2);
    case pf::kMsgButton2Down:
      if (g_app.PageLoaded && g_app.Idle) MouseZoom(pf::SLo16(p1), pf::SHi16(p1));
      return 1;
    case pf::kMsgChar:
      return Keyboard(w, p1, p2);
    case pf::kMsgDropFile:
      // The null test has to come before the name becomes a std::string, which must not be built
      // from a null pointer. A name that is too long stops here, after its error box.
      if (g_app.Idle && p1 && SetDocumentName(g_app.Frame, reinterpret_cast<const char*>(p1)))
        OpenDocument(g_app.Frame);
      return 0;
    default:
      return pf::DefWindowProc(w, msg, p1, p2);
  }
}
