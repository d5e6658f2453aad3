/*
 * Brings the viewer up, runs its message loop and takes it down again, with g_app as the state
 * that these steps share. StartApplication settles the program directory before help and options
 * are set up, because the help is initialized with it and CreateMainWindow loads the options from
 * a profile located through it. The document named on the command line comes last, since it needs
 * the frame.
 */
#include "startup.h"

#include "appstate.h"
#include "display.h"
#include "help.h"
#include "library.h"
#include "mainwnd.h"
#include "menus.h"
#include "options.h"
#include "platform/controls.h"
#include "platform/profile.h"
#include "strings_table.h"
#include "worker.h"

AppState g_app;

namespace {
std::string g_programDirOverride;
}  // namespace

namespace testing {
void SetProgramDir(const std::string& dir) { g_programDirOverride = dir; }
}  // namespace testing

pf::Result FrameSubProc(pf::Window w, uint32_t msg, pf::Param p1, pf::Param p2) {
  if (msg == pf::kMsgQueryTrackInfo) {
    // The former procedure fills the structure first and the two minimums are then written over
    // its values; in the other order it could replace them.
    pf::CallProc(g_app.PreviousFrameProc, w, msg, p1, p2);
    auto* ti = reinterpret_cast<pf::TrackInfo*>(p2);
    ti->minWidth = 400;
    ti->minHeight = 150;
    return 1;
  }
  return pf::CallProc(g_app.PreviousFrameProc, w, msg, p1, p2);
}

bool CreateMainWindow() {
  LoadOptions();
  pf::FrameSpec spec;
  spec.title = "Korvel";
  spec.menu = kMainMenu;
  spec.menuCount = kMainMenuCount;
  spec.accelerators = kMainAccelerators;
  spec.acceleratorCount = kMainAcceleratorCount;
  spec.clientProc = TlmWndProc;
  g_app.Frame = pf::CreateFrameWindow(spec);
  if (!g_app.Frame) return false;
  pf::SetWindowText(g_app.Frame, "Korvel");
  pf::WindowPos pos = ReadPlacement();
  // A nonzero state or width means that a placement was saved. Otherwise the size comes from the
  // screen: 1920 x 1080 gives 1280 x 810, and a small screen gives at least 400 x 150.
  if (pos.flags != 0 || pos.cx != 0) {
    uint32_t state = pos.flags & (pf::kSwpMinimize | pf::kSwpMaximize);
    pf::SetWindowPos(g_app.Frame, pos.x, pos.y, pos.cx, pos.cy,
                     pf::kSwpShow | pf::kSwpSize | pf::kSwpMove | pf::kSwpZOrderTop | state);
  } else {
    // The shell's choice: a comfortable part of the screen.
    pf::SetWindowPos(g_app.Frame, 0, 0, std::max(400, pf::ScreenWidth() * 2 / 3),
                     std::max(150, pf::ScreenHeight() * 3 / 4), pf::kSwpSize);
  }
  pf::ShowWindow(g_app.Frame, true);
  g_app.PreviousFrameProc = pf::SubclassWindow(g_app.Frame, FrameSubProc);
  return true;
}

bool StartApplication(int argc, char** argv) {
  if (!pf::Initialize(argc, argv)) return false;
  g_app.ProgramDir = g_programDirOverride.empty() ? pf::ProgramDirectory() : g_programDirOverride;
  if (!g_app.ProgramDir.empty() && g_app.ProgramDir.back() != '/') g_app.ProgramDir += '/';
  g_app.HelpInstance = HelpInitialize(g_app.ProgramDir);
  if (!g_app.HelpInstance) ShowErrorBox(nullptr, IDS_HELP_NOT_AVAILABLE, IDS_HELP);
  if (!CreateMainWindow()) {
    pf::DestroyWindow(g_app.Frame);
    return false;
  }
  // Exactly one argument is opened; with two or more, none is. A refused name does not make the
  // start fail.
  if (argc == 2 && SetDocumentName(g_app.Frame, argv[1])) OpenDocument(g_app.Frame);
  return true;
}

void RunApplication() { pf::RunMessageLoop(); }

void EndApplication() {
  // The window goes at once; a save or conversion in progress still ends
  // properly before the process does.
  pf::ShowWindow(g_app.Frame, false);
  StopWorker();
  pf::DestroyWindow(g_app.Frame);
  g_app.Frame = g_app.Client = nullptr;
  // The page and its table are released after StopWorker has returned, because an operation still
  // running may be using them.
  if (g_app.PageLoaded) ClosePage();
  g_app.PageLoaded = false;
  LibFreePageTable(&g_app.File);
  HelpTerminate();
}

int KorvelMain(int argc, char** argv) {
  if (StartApplication(argc, argv)) {
    RunApplication();
    EndApplication();
  }
  return 0;
}
