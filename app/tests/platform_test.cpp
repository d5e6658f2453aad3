// The platform layer on its own: message order, post and send across
// threads, timers, message boxes from another thread, and the profile file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/controls.h"
#include "platform/msgbox.h"
#include "platform/paint.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "testkit.h"

namespace {

using namespace pf;

// Exercises the pf layer directly: messages, timers, message boxes, painting and the profile. The
// message tests let RecordProc log what reaches a window and run a message loop until PostQuit
// ends it. The log and the thread id are shared without a lock. They are written by the thread
// that owns the window, and a test reads them only after a completed send, a finished loop or a
// join has put the writes behind it. Init empties the log for each of these tests.
std::vector<std::pair<uint32_t, Param>> g_seen;
std::thread::id g_lastThread;

// Logs application messages and answers with twice the first parameter, so a sender can tell that
// its result came from here: 21 gives 42. Timer ticks are logged too, and the third entry stops
// the timer and ends the loop.
Result RecordProc(Window w, uint32_t msg, Param p1, Param p2) {
  if (msg >= kMsgApp) {
    g_seen.push_back({msg, p1});
    g_lastThread = std::this_thread::get_id();
    return p1 * 2;
  }
  if (msg == kMsgTimer) {
    g_seen.push_back({msg, p1});
    // This counts all entries, not just ticks, so a timer test has to start with an empty log.
    if (g_seen.size() >= 3) StopTimer(w, static_cast<int>(p1));
    if (g_seen.size() >= 3) PostQuit(w);
    return 0;
  }
  return DefWindowProc(w, msg, p1, p2);
}

void Init() {
  // The arguments are static because Qt keeps references to them for as long as its application
  // object lives.
  static int argc = 1;
  static char name[] = "platform_test";
  static char* argv[] = {name, nullptr};
  Initialize(argc, argv);
  g_seen.clear();
}

TEST(Messages, PostedMessagesArriveInOrderAndSendRunsAtOnce) {
  Init();
  Window w = CreateProcWindow(nullptr, RecordProc, 1);
  for (int i = 0; i < 5; ++i) PostMsg(w, kMsgApp, i, 0);
  EXPECT_EQ(SendMsg(w, kMsgApp + 1, 21, 0), 42);
  ASSERT_EQ(g_seen.size(), 1u);  // the send overtook the queue
  // The quit queues behind the five posts, so the loop delivers them all before it ends.
  PostQuit(w);
  RunMessageLoop();
  ASSERT_EQ(g_seen.size(), 6u);
  // Entry 0 is the send; the posts follow from entry 1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_seen[1 + i].second, i);
  DestroyWindow(w);
  EXPECT_FALSE(PostMsg(w, kMsgApp, 0, 0));
}

TEST(Messages, WorkerThreadQueueServesPostsAndCrossThreadSends) {
  Init();
  // The window must be created on the worker to belong to its queue. The atomic hands it over once
  // it exists.
  std::atomic<Window> worker{nullptr};
  std::thread t([&] {
    worker = CreateObjectWindow(RecordProc);
    RunMessageLoop();
  });
  while (!worker) std::this_thread::yield();
  for (int i = 0; i < 100; ++i) PostMsg(worker, kMsgApp, i, 0);
  // The send waits for the worker to run it, after everything posted before.
  EXPECT_EQ(SendMsg(worker, kMsgApp, 1000, 0), 2000);
  EXPECT_EQ(g_lastThread, t.get_id());
  // Without the quit the worker's loop would never return, and neither would the join.
  PostQuit(worker);
  t.join();
  ASSERT_EQ(g_seen.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(g_seen[i].second, i);
}

TEST(Messages, SendFromWorkerToMainThreadRunsOnMainThread) {
  Init();
  Window w = CreateProcWindow(nullptr, RecordProc, 1);
  Result got = 0;
  std::thread t([&] {
    got = SendMsg(w, kMsgApp, 7, 0);
    PostMsg(w, kMsgApp, 8, 0);
    PostQuit(w);
  });
  // The loop must run before the join: the worker's send waits to be served here, so joining first
  // would leave both threads waiting for each other.
  RunMessageLoop();
  t.join();
  // The plain variable may be read now because the join has ended the thread that wrote it.
  EXPECT_EQ(got, 14);
  EXPECT_EQ(g_lastThread, std::this_thread::get_id());
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].second, 8);
  DestroyWindow(w);
}

TEST(Messages, TimerFiresRepeatedlyUntilStopped) {
  Init();
  Window w = CreateProcWindow(nullptr, RecordProc, 1);
  auto start = std::chrono::steady_clock::now();
  StartTimer(w, 5, 10);
  RunMessageLoop();  // the procedure stops the timer and quits after 3 ticks
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(g_seen.size(), 3u);
  for (auto& [msg, id] : g_seen) {
    EXPECT_EQ(msg, kMsgTimer);
    EXPECT_EQ(id, 5);
  }
  // Three ticks of 10 ms take about 30 ms, and the bound leaves room for timers that fire a little
  // early. There is no upper bound, so a slow machine passes.
  EXPECT_GE(took, std::chrono::milliseconds(25));
  DestroyWindow(w);
}

TEST(Messages, MessageBoxAskedByWorkerShowsOnMainThreadAndWaits) {
  Init();
  std::thread::id shownOn;
  pf::testing::SetMessageBoxHook([&](const std::string& text, const std::string& caption, uint32_t) {
    shownOn = std::this_thread::get_id();
    // Cancel is given only if text and caption both arrive in their places; swapped or damaged
    // strings get OK and fail the check below.
    return text == "Convert?" && caption == "Save Error" ? kMbidCancel : kMbidOk;
  });
  Window w = CreateProcWindow(nullptr, RecordProc, 1);
  int answer = 0;
  std::thread t([&] {
    // The call returns only with the answer, so the quit cannot end the main loop before the box
    // has been served.
    answer = MessageBox(nullptr, "Convert?", "Save Error", kMbOkCancel | kMbIconError);
    PostQuit(w);
  });
  RunMessageLoop();
  t.join();
  // The hook refers to local variables and must not outlive them.
  pf::testing::SetMessageBoxHook(nullptr);
  EXPECT_EQ(answer, kMbidCancel);
  EXPECT_EQ(shownOn, std::this_thread::get_id());
  DestroyWindow(w);
}

TEST(Paint, BottomUpBitmapIsShownTopRowUpAndInvertOutlineUndoes) {
  Init();
  Window w = CreateProcWindow(nullptr, RecordProc, 1);
  SetWindowPos(w, 0, 0, 40, 30, kSwpSize | kSwpShow);
  ProcessPendingMessages();
  // A 1-bit bitmap 16 x 4: bottom row black, others white (bit 1 = white).
  uint8_t bits[4 * 4] = {};
  // Rows are padded to 4 bytes, so row r starts at r * 4 and its 16 pixels fill the first 2. Row
  // 0, the bottom one, stays black.
  for (int r = 1; r < 4; ++r) bits[r * 4] = bits[r * 4 + 1] = 0xFF;
  uint8_t colors[6] = {0, 0, 0, 255, 255, 255};
  Ps* ps = GetPs(w);
  FillBox(ps, 0, 0, 39, 29, 0x00FF00);
  // The target is 16 by 4, the size of the bitmap, so nothing is scaled. It covers x 2 to 17 and y
  // 3 to 6, with y counted upwards.
  DrawBitmap(ps, {16, 4, 1, colors}, bits, 0, 0, {2, 3, 18, 7});
  ReleasePs(ps);
  EXPECT_EQ(PixelAt(w, 2, 3), 0x000000u);   // the bottom row lands at the bottom
  EXPECT_EQ(PixelAt(w, 17, 3), 0x000000u);
  EXPECT_EQ(PixelAt(w, 2, 4), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(w, 18, 3), 0x00FF00u);  // right edge exclusive
  EXPECT_EQ(PixelAt(w, 2, 7), 0x00FF00u);   // top edge exclusive
  ps = GetPs(w);
  InvertOutline(ps, 1, 1, 30, 20);
  ReleasePs(ps);
  // Green 0x00FF00 inverts to 0xFF00FF. Unlike the bitmap's target box, the outline includes its
  // far corner.
  EXPECT_EQ(PixelAt(w, 1, 1), 0xFF00FFu);
  EXPECT_EQ(PixelAt(w, 30, 20), 0xFF00FFu);
  ps = GetPs(w);
  InvertOutline(ps, 1, 1, 30, 20);
  ReleasePs(ps);
  EXPECT_EQ(PixelAt(w, 1, 1), 0x00FF00u);
  EXPECT_EQ(PixelAt(w, 30, 20), 0x00FF00u);
  DestroyWindow(w);
}

TEST(Profile, ValuesKeepSizeAndBytesAcrossWriteAndRead) {
  std::string path = kt::TempPath("p.ini");
  Profile* p = OpenProfile(path);
  uint8_t bytes[260] = {};
  // As 7 is odd, 256 consecutive products modulo 256 take every byte value, including zero, line
  // ends, brackets and the equals sign.
  for (int i = 0; i < 260; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  WriteProfileData(p, "TALMEX", "BATCH_SRC", bytes, sizeof bytes);
  WriteProfileData(p, "TALMEX", "PCD OPTIONS", "\x12\0\0\0", 4);
  // Lowest byte first, so these four bytes read back as 0x800.
  WriteProfileData(p, "Viewer", "state", "\0\x08\0\0", 4);
  // An empty value is still a value: reading it gives 0, while a missing key gives -1.
  WriteProfileData(p, "TALMEX", "EMPTY", "", 0);
  CloseProfile(p);
  // Opening the profile anew makes the values come from the file.
  p = OpenProfile(path);
  uint8_t back[300] = {};
  EXPECT_EQ(ReadProfileData(p, "TALMEX", "BATCH_SRC", back, sizeof back), 260);
  EXPECT_EQ(0, memcmp(back, bytes, 260));
  uint32_t v = 0;
  EXPECT_EQ(ReadProfileData(p, "TALMEX", "PCD OPTIONS", &v, 4), 4);
  EXPECT_EQ(v, 0x12u);
  EXPECT_EQ(ReadProfileData(p, "Viewer", "state", &v, 4), 4);
  EXPECT_EQ(v, 0x800u);
  EXPECT_EQ(ReadProfileData(p, "TALMEX", "EMPTY", &v, 4), 0);
  EXPECT_EQ(ReadProfileData(p, "Viewer", "PCD OPTIONS", &v, 4), -1);  // another application's key
  // A short buffer gets the first bytes; the full size is reported.
  uint8_t small[5] = {};
  EXPECT_EQ(ReadProfileData(p, "TALMEX", "BATCH_SRC", small, sizeof small), 260);
  EXPECT_EQ(0, memcmp(small, bytes, 5));
  CloseProfile(p);
}

TEST(Profile, DamagedLinesAreSkippedAndMissingFileIsEmpty) {
  std::string path = kt::TempPath("bad.ini");
  // The lines are a key before any section, section A, x with letters that are not hex digits, y
  // with half a byte, and z with the valid byte 0a.
  kt::WriteBytes(path, std::vector<uint8_t>{'k', '=', '0', '1', '\n', '[', 'A', ']', '\n', 'x', '=', 'Z', 'Z',
                                            '\n', 'y', '=', '0', '\n', 'z', '=', '0', 'a', '\n'});
  Profile* p = OpenProfile(path);
  uint8_t b = 0;
  EXPECT_EQ(ReadProfileData(p, "A", "x", &b, 1), -1);
  EXPECT_EQ(ReadProfileData(p, "A", "y", &b, 1), -1);
  // A good line after the damaged ones is still read.
  EXPECT_EQ(ReadProfileData(p, "A", "z", &b, 1), 1);
  EXPECT_EQ(b, 0x0A);
  CloseProfile(p);
  p = OpenProfile(kt::TempPath("none.ini"));
  // Opening a file that does not exist gives a usable profile without keys, not an error.
  EXPECT_EQ(ReadProfileData(p, "A", "z", &b, 1), -1);
  CloseProfile(p);
}

TEST(Profile, UnwritableProgramDirectoryFallsBackToConfigDirectory) {
  std::string dir = kt::TempDir() + "/prog/";
  std::filesystem::create_directories(dir);
  EXPECT_EQ(ProfilePathFor(dir, "korvel.ini"), dir + "korvel.ini");
  std::string config = kt::TempDir() + "/config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // A program directory that cannot hold the file (not a directory at all,
  // which holds even for root).
  std::string notDir = kt::TempPath("plainfile");
  kt::WriteBytes(notDir, {1});
  EXPECT_EQ(ProfilePathFor(notDir + "/", "korvel.ini"), config + "/korvel/korvel.ini");
  // The fallback directory did not have to exist; asking for the path creates it.
  EXPECT_TRUE(std::filesystem::is_directory(config + "/korvel"));
  // Root ignores permission bits, so this part would fail there.
  if (geteuid() != 0) {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(ProfilePathFor(dir, "korvel.ini"), config + "/korvel/korvel.ini");
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  }
  unsetenv("XDG_CONFIG_HOME");
}

TEST(Profile, ProgramDirectoryIsTheExecutablesEndingInSlash) {
  std::string dir = ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // Holds only if the test program is built under this name.
  EXPECT_TRUE(std::filesystem::exists(dir + "platform_test"));
}

}  // namespace
