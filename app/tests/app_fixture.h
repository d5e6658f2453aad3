// Starting the viewer inside a test (offscreen) and driving it through its
// messages, with message boxes recorded instead of shown.
#pragma once

#include <string>
#include <vector>

#include "appstate.h"

namespace at {

struct Box {
  std::string text, caption;
};

// Starts the viewer with these arguments after the program name, in a fresh
// program directory (so each test has its own profile), and waits until the
// worker has done what start-up asked of it.
void StartApp(const std::vector<std::string>& args = {}, const std::string& programDir = "");
// Ends the viewer the way closing it does and resets AppState.
void StopApp();
// Waits until the worker has run everything posted to it and the main
// thread's queue is empty.
void Settle();
// A menu command, then Settle.
void Command(int id);
// A key press (virtual key or character), then Settle.
void Key(int virtualKey, int character = 0);
// Lays the client out so that the view is vw x vh pixels.
void LayoutView(int vw, int vh);
// Message boxes shown since the start; the answer given to the next ones.
std::vector<Box>& Boxes();
void AnswerBoxesWith(int button);

// Fixtures: a 1-bit Windows bitmap with a black frame and a diagonal, and an
// OS/2 bitmap array of 1-bit pages (page n has n black rows at its top).
std::string MakeBmp(const std::string& name, uint32_t w, uint32_t h);
std::string MakeBmpArray(const std::string& name, int pages, uint32_t w, uint32_t h);
std::string ProgramDirForTest();

}  // namespace at
