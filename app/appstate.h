// AppState: the one process-wide record of the viewer. It holds the windows,
// the open document (one FileInfo, one current page), the view, the display
// bitmap, the tool bar and the options.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/imglib.h"
#include "platform/paint.h"
#include "platform/window.h"

// View modes (the command ids of their menu items); 0 is free zoom.
enum : int32_t { kMode100 = 329, kModeFitWidth = 330, kModeFitWindow = 331, kModeFree = 0 };

constexpr int kToolbarButtons = 16;
constexpr size_t kBatchDirSize = 260;
constexpr size_t kBatchExtSize = 5;
constexpr size_t kDisplayInfoSize = 780;  // 12-byte header + 256 BGR entries

struct OptionsRecord {
  bool ShowStatusLine = true;
  bool ShowToolbar = true;
  bool ShowMenuHelp = true;
  bool ShowToolbarHelp = true;
  int32_t DefaultView = kModeFitWindow;
  uint32_t PcdOptions = 18;
  uint32_t PcdShowOptions = 1;
  int32_t SaveFileType = 0;
  uint32_t BatchFlags = 0;
  int32_t BatchType = 0;
  char BatchSource[kBatchDirSize] = {};
  char BatchDest[kBatchDirSize] = {};
  char BatchExt[kBatchExtSize] = {};
};

struct LayoutRecord {
  int ClientWidth = 0;
  int ScrollBarSize = 0;
  int StatusHeight = 0;
  int ToolbarHeight = 0;
  int ViewWidth = 0, ViewHeight = 0;
  pf::Rect ImageRect;   // inclusive-exclusive, window coordinates
  pf::Rect StatusRect;
  int MarginX = 0, MarginY = 0;
};

struct DisplayRecord {
  uint8_t* DisplayInfo = nullptr;  // kDisplayInfoSize bytes, made with the client
  uint8_t* DisplayBits = nullptr;
  size_t DisplayBitsSize = 0;
  pf::BitmapInfo DisplayBitmap;    // how the bits are handed to the window
  int StatusUnit = 16;             // status character unit u
  int StatusFontHeight = 15;
};

struct ToolbarRecord {
  pf::Window Buttons[kToolbarButtons] = {};
  bool Enabled[kToolbarButtons] = {true, true, true, true, true, true, true, true,
                                   true, true, true, true, true, true, true, true};
  int ButtonWidth = 32, ButtonHeight = 32;
  pf::Picture* Strips[3] = {};
  int LastFlyoverId = 0;
};

struct ResizeTargetRecord {
  uint16_t Width = 0, Height = 0;
};

// The display palette of a 4- or 8-bit page (Page.PaletteHandle points to one).
struct DisplayPalette {
  uint32_t Count = 0;
  uint32_t Entries[256] = {};  // 0x00RRGGBB
};

struct AppState {
  std::string ProgramDir;  // ends in "/"
  uintptr_t HelpInstance = 0;
  pf::Window Frame = nullptr, Client = nullptr;
  pf::WindowProc PreviousFrameProc = nullptr;
  FileInfo File{};
  PageBitmap Page{};
  bool PageLoaded = false;
  std::string TitleText;
  char SaveName[kMaxPathLength + 1] = {};
  ViewRecord View{0, 0, 256, nullptr, 0, 0, 2};
  int32_t ViewMode = kModeFitWidth;
  LayoutRecord Layout;
  pf::Rect Selection;  // window coordinates; left == right: none
  DisplayRecord Display;
  ToolbarRecord Toolbar;
  pf::Window HScroll = nullptr, VScroll = nullptr;
  OptionsRecord Options;
  std::atomic<bool> Idle{true};
  pf::Window WorkerWindow = nullptr;
  std::thread WorkerThread;
  std::atomic<bool> WorkerEnded{false};
  ResizeTargetRecord ResizeTarget;
  // NOTE: the image library keeps no state between calls, but a page and the
  // display bits are shared by both threads: this lock is held around every
  // library call and every rebuild or copy of the display bits, never while a
  // thread waits for the other (message boxes, sent messages).
  std::mutex LibraryLock;
};

extern AppState g_app;

using LibraryGuard = std::lock_guard<std::mutex>;
