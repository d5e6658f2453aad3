#include "worker.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "appstate.h"
#include "display.h"
#include "library.h"
#include "mainwnd.h"
#include "toolbar.h"
#include "view.h"

namespace {

std::promise<void>* g_workerReady = nullptr;

pf::Window Owner(pf::Param p2) { return reinterpret_cast<pf::Window>(p2); }

void FitWindowView() {
  SetViewMode(kModeFitWindow);
  ApplyViewMode(kModeFitWindow);
  UpdateScrollBars();
}

// Rotations: 90 degrees clockwise, 180 as mirror + flip, 270 as all three.
bool Rotate(int code, pf::Window owner) {
  if (!g_app.PageLoaded) return false;
  if (code != 318) {
    ImgResult r = LibRotate90(&g_app.Page);
    if (r != 0) {
      ShowErrorBox(owner, 800 + r, 711);
      return false;
    }
  }
  bool ok = true;
  if (code != 317) ok = LibMirror(&g_app.Page) == 0 && LibFlipVertical(&g_app.Page) == 0;
  if (!ok) return false;
  FitWindowView();
  pf::InvalidateRect(owner, &g_app.Layout.StatusRect, false);
  return true;
}

void Save(int type, pf::Window owner) {
  if (!g_app.PageLoaded) return;
  ImgResult r = LibSavePage(g_app.SaveName, &g_app.Page, type);
  if (r != 0) ShowErrorBox(owner, 800 + r, 715);
}

void Resize() {
  if (!g_app.PageLoaded) return;
  LibResize(&g_app.Page, g_app.ResizeTarget.Width, g_app.ResizeTarget.Height);
  pf::Window c = g_app.Client;
  pf::SendMsg(c, pf::kMsgSize, 0, pf::MakeParam(pf::WindowWidth(c), pf::WindowHeight(c)));
}

void ModifyColors(uint32_t request) {
  if (!g_app.PageLoaded) return;
  DeleteDisplayPalette(g_app.Page.PaletteHandle);
  g_app.Page.PaletteHandle = 0;
  LibModifyColors(&g_app.Page, request);
  g_app.Page.PaletteHandle = CreateDisplayPalette();
  CreateDisplayBitmap();
  RefreshDisplay();
  pf::InvalidateRect(g_app.Frame, nullptr, true);
}

// Runs one operation; true when the owner's image must be redrawn.
bool RunOperation(int code, int argument, pf::Param p2) {
  pf::Window owner = Owner(p2);
  switch (code) {
    case 301: LoadCurrentPage(owner); return false;
    case 303: Save(argument, owner); return false;
    case 314: Resize(); return false;
    case 317:
    case 318:
    case 319: return Rotate(code, owner);
    case 321: return g_app.PageLoaded && LibFlipVertical(&g_app.Page) == 0;
    case 322: return g_app.PageLoaded && LibMirror(&g_app.Page) == 0;
    case 323:
    case 324:
      if (g_app.PageLoaded) ScalePage(owner, code);
      return false;
    case 337: ModifyColors(static_cast<uint32_t>(p2)); return false;
    default: return false;  // batch, print and scanned pages come with their workflows
  }
}

// The display library ends the process with exit() when the display server
// goes away, without returning from the main loop. A joinable thread object
// destroyed then would abort the process; instead the worker is asked to end
// and given a moment to finish a save in progress. It may be waiting on the
// main thread, which no longer serves messages, so it is let go after that.
void EndWorkerAtExit() {
  if (!g_app.WorkerThread.joinable()) return;
  pf::PostQuit(g_app.WorkerWindow);
  for (int i = 0; i < 500 && !g_app.WorkerEnded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (g_app.WorkerEnded) {
    g_app.WorkerThread.join();
  } else {
    g_app.WorkerThread.detach();
  }
}

}  // namespace

void StartWorker() {
  static const bool atExitSet = std::atexit(EndWorkerAtExit) == 0;
  (void)atExitSet;
  std::promise<void> ready;
  g_workerReady = &ready;
  g_app.WorkerEnded = false;
  g_app.WorkerThread = std::thread(WorkerMain);
  ready.get_future().wait();  // the window exists before anything is posted to it
  g_workerReady = nullptr;
}

void StopWorker() {
  if (!g_app.WorkerThread.joinable()) return;
  pf::PostQuit(g_app.WorkerWindow);
  pf::ServeMessagesUntil([] { return g_app.WorkerEnded.load(); });
  g_app.WorkerThread.join();
}

void WorkerMain() {
  g_app.WorkerWindow = pf::CreateObjectWindow(WorkerWndProc);
  g_workerReady->set_value();
  pf::RunMessageLoop();
  pf::DestroyWindow(g_app.WorkerWindow);
  g_app.WorkerEnded = true;
}

pf::Result WorkerWndProc(pf::Window w, uint32_t msg, pf::Param p1, pf::Param p2) {
  switch (msg) {
    case pf::kMsgCreate:
      return 0;
    case kMsgWorkerSync:
      return 1;
    case kMsgOperation: {
      g_app.Idle = false;
      pf::SetPointer(pf::kPointerWait);
      bool redraw = RunOperation(pf::Lo16(p1), pf::Hi16(p1), p2);
      if (redraw) {
        RefreshDisplay();
        pf::InvalidateRect(Owner(p2), &g_app.Layout.ImageRect, false);
      }
      g_app.Idle = true;
      pf::SetPointer(pf::kPointerArrow);
      return 1;
    }
    default:
      return pf::DefWindowProc(w, msg, p1, p2);
  }
}

void LoadCurrentPage(pf::Window owner) {
  if (g_app.PageLoaded) {
    ClosePage();
    g_app.PageLoaded = false;
  }
  pf::SetPointer(pf::kPointerWait);
  g_app.Page.Width = g_app.Options.PcdOptions;  // the Photo CD reader's input
  ImgResult r = LibLoadPage(&g_app.File, &g_app.Page);
  pf::SetPointer(pf::kPointerArrow);
  if (r != 0) ShowErrorBox(owner, 800 + r, 717);
  g_app.View.ScrollX = g_app.View.ScrollY = 0;
  UpdateScrollBars();
  if (r == 0) {
    SetViewMode(g_app.Options.DefaultView);
    ApplyViewMode(g_app.Options.DefaultView);
    g_app.PageLoaded = true;
    g_app.Page.PaletteHandle = CreateDisplayPalette();
    CreateDisplayBitmap();
    UpdateScrollBars();
    RefreshDisplay();
    pf::SetWindowText(g_app.Frame, g_app.TitleText);
  } else {
    pf::SetWindowText(g_app.Frame, "Korvel");
  }
  SetToolbarStates();
  pf::InvalidateRect(owner, nullptr, true);
}

void ScalePage(pf::Window owner, int code) {
  if (code == 323 && g_app.Page.Width == 1728) {
    ShowErrorBox(owner, 708, 709);
    return;
  }
  pf::SetPointer(pf::kPointerWait);
  if (code == 323) {
    LibScaleToFax(&g_app.Page);
  } else {
    LibScaleDouble(&g_app.Page);
  }
  pf::SetPointer(pf::kPointerArrow);
  FitWindowView();
  RefreshDisplay();
  pf::InvalidateRect(owner, nullptr, true);
}
