// The main window's commands that run a dialog of this directory, and what
// each does with the dialog's result.
#pragma once

void OpenCommand();            // 301
void SaveAsCommand();          // 303
void ResizeCommand();          // 314
void GotoPageCommand();        // 328
void PreferencesCommand();     // 335
void ColorModifyCommand();     // 337
void PhotoCdOptionsCommand();  // 340, and before each Photo CD load when the setting asks
void AboutCommand();           // 345
