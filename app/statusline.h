// The status line: seven raised fields describing the page, or the help
// text of a highlighted menu item or tool bar button.
#pragma once

#include <string>
#include <vector>

#include "platform/paint.h"

// The texts of the seven fields for the current page (empty without a page).
std::vector<std::string> StatusFieldTexts();
void PaintStatusLine(pf::Ps* ps);
void DrawStatusField(pf::Ps* ps, int x, int width, const std::string& text);
std::string DecimalText(uint64_t value);
void ShowFlyoverHelp(int id);
void ShowMenuItemHelp(int id);
// The help text the status line shows now ("" when it shows the fields).
const std::string& StatusHelpText();
void ForgetStatusHelp();
