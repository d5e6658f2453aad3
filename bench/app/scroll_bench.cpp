// Dragging the vertical thumb over a fit-to-width fax page: the time from the
// slider-track message to the end of the paint it causes, for a 1000 x 800
// view. Target: under a quarter of a 60 Hz frame (4.17 ms). Runs offscreen.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "appstate.h"
#include "mainwnd.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "startup.h"

namespace {

// A fax-like page: lines of text across a 1728 x 2200 page.
std::string MakeFaxPage(const std::string& dir) {
  QImage page(1728, 2200, QImage::Format_Mono);
  page.fill(1);
  page.setColor(0, qRgb(0, 0, 0));
  page.setColor(1, qRgb(255, 255, 255));
  QImage rgb = page.convertToFormat(QImage::Format_RGB32);
  {
    QPainter p(&rgb);
    QFont f;
    f.setPixelSize(28);
    p.setFont(f);
    for (int line = 0; line < 60; ++line)
      p.drawText(120, 150 + line * 34,
                 QString("Line %1 of the letter: the quick brown fox jumps over the lazy dog, 0123456789.").arg(line));
  }
  std::string path = dir + "/fax.bmp";
  rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).save(QString::fromStdString(path), "BMP");
  return path;
}

void Settle() {
  pf::ServeMessagesUntil([] { return g_app.Idle.load() && g_app.PageLoaded; });
  pf::ProcessPendingMessages();
}

struct Viewer {
  static Viewer& Get() {
    static Viewer viewer;
    return viewer;
  }
  Viewer() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string dir = std::filesystem::temp_directory_path() / ("korvel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    testing::SetProgramDir(dir + "/");
    static std::string program = "korvel";
    static char* qtArgv[] = {program.data(), nullptr};
    static int qtArgc = 1;
    pf::Initialize(qtArgc, qtArgv);  // the page is drawn with Qt's fonts
    static std::string file = MakeFaxPage(dir);
    // No one answers boxes here (the help file is not beside the bench).
    pf::testing::SetMessageBoxHook([](const std::string& text, const std::string&, uint32_t) {
      std::fprintf(stderr, "message: %s\n", text.c_str());
      return 1;
    });
    static char* argv[] = {program.data(), file.data(), nullptr};
    StartApplication(2, argv);
    Settle();
    // The client's real size and the layout: a 1000 x 800 view.
    const LayoutRecord& l = g_app.Layout;
    int cx = 1000 + l.ScrollBarSize, cy = 800 + l.ScrollBarSize + l.StatusHeight + l.ToolbarHeight;
    pf::SetWindowPos(g_app.Frame, 0, 0, cx, cy + 40, pf::kSwpSize);
    pf::ProcessPendingMessages();
    pf::SendMsg(g_app.Client, pf::kMsgSize, 0, pf::MakeParam(cx, cy));
    pf::SendMsg(g_app.Client, pf::kMsgCommand, kModeFitWidth, pf::kCmdSourceMenu);
    pf::UpdateWindow(g_app.Client);
  }
};

void BM_ThumbDragStep(benchmark::State& state) {
  Viewer::Get();
  state.counters["view_w"] = g_app.Layout.ViewWidth;
  state.counters["view_h"] = g_app.Layout.ViewHeight;
  state.counters["zoom"] = g_app.View.Zoom;
  int position = 0;
  for (auto _ : state) {
    pf::SendMsg(g_app.Client, pf::kMsgVScroll, 201, pf::MakeParam(position, pf::kSbSliderTrack));
    pf::UpdateWindow(g_app.Client);  // the paint of the drawn area reaches the window
    position = (position + 7) % 100;
  }
}
BENCHMARK(BM_ThumbDragStep)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ReleaseRepaint(benchmark::State& state) {
  Viewer::Get();
  int position = 0;
  for (auto _ : state) {
    pf::SendMsg(g_app.Client, pf::kMsgVScroll, 201, pf::MakeParam(position, pf::kSbSliderPosition));
    pf::UpdateWindow(g_app.Client);
    position = (position + 7) % 100;
  }
}
BENCHMARK(BM_ReleaseRepaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_app.Frame) EndApplication();
  return 0;
}
