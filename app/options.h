// The options and the frame placement in the private profile "korvel.ini".
#pragma once

#include <string>

#include "platform/window.h"

// The profile file of this run.
std::string ProfilePath();
// Reads the options into AppState (defaults for what cannot be read).
void LoadOptions();
// The frame placement saved by the last run.
pf::WindowPos ReadPlacement();
// Writes the options and the frame's placement.
void SaveOptions();
