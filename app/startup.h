// Start-up, the main loop and shut-down of the viewer.
#pragma once

#include <string>

#include "platform/window.h"

// The whole program: start, run the loop, end. Returns the exit code (0).
int KorvelMain(int argc, char** argv);
// Start-up up to the loop: options, main window, worker, the file named on
// the command line. False when the program cannot start.
bool StartApplication(int argc, char** argv);
void RunApplication();
// Lets a running operation finish, then takes the windows down.
void EndApplication();
bool CreateMainWindow();
pf::Result FrameSubProc(pf::Window window, uint32_t msg, pf::Param p1, pf::Param p2);

namespace testing {
// Start-up takes this program directory instead of the executable's.
void SetProgramDir(const std::string& dir);
}  // namespace testing
