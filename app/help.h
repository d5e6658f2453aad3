// The help instance: the help file found beside the program, and the
// requests of the Help menu, F1 in the main window and F1 in the dialogs.
// Without a help file every request does nothing.
#pragma once

#include <string>

class HelpWindow;

// The help panel of each command is the command's id; 256 explains help itself.
constexpr int kExtendedHelpPanel = 256;

// Looks for KORVEL.HLP in `programDir` (ending in "/"), then in
// `programDir`../share/korvel/. False when neither holds a help file; start-up
// then says "Help is not available" once and every request does nothing.
bool HelpInitialize(const std::string& programDir);
bool HelpAvailable();
void HelpTerminate();

void HelpIndex();                  // command 342
void HelpContents();               // command 343 and F1 in the main window
void HelpExtended();               // command 344
void HelpDisplayPanel(int panel);  // F1 in a dialog

// The help window, once a request has shown it (tests).
HelpWindow* HelpWindowInstance();
