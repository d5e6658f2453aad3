/*
 * Runs the whole viewer inside a test process and drives it by sending messages to its client
 * window. StartApp and StopApp form a pair around each session; between them the input helpers
 * send one message and call Settle, so that a test can inspect g_app once the worker is idle.
 * Message boxes go to a hook that records them in g_boxes and replies with g_answer. The bitmap
 * makers at the end write input files and need no running viewer.
 */
#include "app_fixture.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <new>
#include <thread>

#include "core/imglib.h"
#include "display.h"
#include "mainwnd.h"
#include "platform/msgbox.h"
#include "startup.h"
#include "testkit.h"
#include "toolbar.h"

namespace at {

namespace {

std::vector<Box> g_boxes;
int g_answer = pf::kMbidOk;
int g_dirCount = 0;

void InitOnce() {
  // Static storage keeps these arguments valid after the return, unlike the local vector that
  // StartApp builds.
  static int argc = 1;
  static char name[] = "korvel";
  static char* argv[] = {name, nullptr};
  pf::Initialize(argc, argv);
}

// Low byte first: 0x1234 is stored as 34 12.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

}  // namespace

std::string ProgramDirForTest() {
  std::string dir = kt::TempDir() + "/prog" + std::to_string(++g_dirCount) + "/";
  std::filesystem::create_directories(dir);
  // The help file is installed beside the program.
  std::filesystem::copy_file(std::string(KORVEL_SOURCE_DIR) + "/app/KORVEL.HLP", dir + "KORVEL.HLP");
  return dir;
}

std::vector<Box>& Boxes() { return g_boxes; }
void AnswerBoxesWith(int button) { g_answer = button; }

void StartApp(const std::vector<std::string>& args, const std::string& programDir) {
  InitOnce();
  // Both are reset before the start, so boxes shown during start-up are recorded and answered with
  // Ok. A test has to call AnswerBoxesWith after StartApp, or its choice is lost.
  g_boxes.clear();
  g_answer = pf::kMbidOk;
  pf::testing::SetMessageBoxHook([](const std::string& text, const std::string& caption, uint32_t) {
    g_boxes.push_back({text, caption});
    return g_answer;
  });
  testing::SetProgramDir(programDir.empty() ? ProgramDirForTest() : programDir);
  std::vector<std::string> all{"korvel"};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers refer into the strings of `all`, which must not grow from here on. The closing
  // null is not counted: one argument gives argc 2, the case in which StartApplication opens a
  // document.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_TRUE(StartApplication(static_cast<int>(all.size()), argv.data()));
  Settle();
}

void StopApp() {
  if (g_app.Frame) {
    pf::SendMsg(g_app.Client, pf::kMsgClose, 0, 0);
    RunApplication();  // ends at the quit message the close posted
    EndApplication();
  }
  pf::testing::SetMessageBoxHook(nullptr);
  // Rebuilding the object in place gives the next session fresh state at the same address. The
  // worker must have ended by now, as EndApplication sees to.
  g_app.~AppState();
  new (&g_app) AppState();
}

void Settle() {
  // The second round catches work that messages handled at the end of the first one post to the
  // worker.
  for (int round = 0; round < 2; ++round) {
    std::atomic<bool> done{false};
    // The send blocks until the worker answers, so a helper thread makes it while this thread goes
    // on serving messages the worker may be waiting for.
    std::thread t([&] {
      pf::SendMsg(g_app.WorkerWindow, kMsgWorkerSync, 0, 0);
      done = true;
    });
    pf::ServeMessagesUntil([&] { return done.load(); });
    t.join();
    pf::ProcessPendingMessages();
  }
}

void Command(int id) {
  pf::SendMsg(g_app.Client, pf::kMsgCommand, id, pf::kCmdSourceMenu);
  Settle();
}

void Key(int virtualKey, int character) {
  pf::Param flags = (virtualKey ? pf::kKcVirtualKey : 0) | (character ? pf::kKcChar : 0);
  pf::SendMsg(g_app.Client, pf::kMsgChar, flags, pf::MakeParam(character, virtualKey));
  Settle();
}

void LayoutView(int vw, int vh) {
  const LayoutRecord& l = g_app.Layout;
  // Works backwards from the view to the client size by adding the scroll bars and the strips that
  // are switched on; a status font height of 16 adds 24 pixels.
  int cx = vw + l.ScrollBarSize;
  int cy = vh + l.ScrollBarSize + (g_app.Options.ShowStatusLine ? g_app.Display.StatusFontHeight * 3 / 2 : 0) +
           (g_app.Options.ShowToolbar ? l.ToolbarHeight : 0);
  pf::SendMsg(g_app.Client, pf::kMsgSize, 0, pf::MakeParam(cx, cy));
  Settle();
}

std::string MakeBmp(const std::string& name, uint32_t w, uint32_t h) {
  // The last term is the diagonal without division. On a 10 x 5 page it holds where x = 2y, so the
  // line has a dot in every second column.
  PageBitmap page = kt::MakeOneBitPage(w, h, [&](uint32_t x, uint32_t y) {
    return x == 0 || y == 0 || x == w - 1 || y == h - 1 || x * h == y * w;
  });
  page.XResolution = page.YResolution = 200;
  std::string path = kt::TempPath(name);
  EXPECT_EQ(ImgSavePage(path.c_str(), &page, FT_WIN_BMP), 0);
  ImgFreePage(&page);
  return path;
}

std::string MakeBmpArray(const std::string& name, int pages, uint32_t w, uint32_t h) {
  // Each element: "BA" header (14 bytes), OS/2 1.x file header (14) and info
  // header (12), a 2-entry palette; the pixels follow all headers.
  uint32_t stride = (w + 31) / 32 * 4;
  // An element takes 46 bytes, so with two pages the headers start at 0 and 46 and the pixels at
  // 92.
  size_t elem = 14 + 14 + 12 + 6;
  size_t pixelsAt = elem * pages;
  std::vector<uint8_t> b(pixelsAt + size_t(pages) * stride * h, 0);
  for (int n = 0; n < pages; ++n) {
    size_t at = elem * n;
    b[at] = 'B';
    b[at + 1] = 'A';
    Put32(b, at + 2, static_cast<uint32_t>(elem));
    Put32(b, at + 6, n + 1 < pages ? static_cast<uint32_t>(at + elem) : 0);
    b[at + 14] = 'B';
    b[at + 15] = 'M';
    Put32(b, at + 16, static_cast<uint32_t>(b.size()));
    size_t data = pixelsAt + size_t(n) * stride * h;
    Put32(b, at + 24, static_cast<uint32_t>(data));
    Put32(b, at + 28, 12);
    Put16(b, at + 32, w);
    Put16(b, at + 34, h);
    Put16(b, at + 36, 1);
    Put16(b, at + 38, 1);
    // palette: 0 black, 1 white
    std::memset(&b[at + 43], 0xFF, 3);
    // rows bottom-up; white except n + 1 black rows at the top
    for (uint32_t r = 0; r < h; ++r) {
      // Row h - 1 is the top one. With h = 10, the second page (n = 1) gets black rows 8 and 9.
      // There must be no more pages than rows, or the unsigned subtraction wraps and a page stays
      // white.
      bool black = r >= h - 1 - static_cast<uint32_t>(n);
      std::memset(&b[data + size_t(r) * stride], black ? 0x00 : 0xFF, stride);
    }
  }
  std::string path = kt::TempPath(name);
  kt::WriteBytes(path, b);
  return path;
}

}  // namespace at

// The font library keeps caches for the life of the process; the leak
// checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
