// The viewer's own texts by string id: menu and tool bar help, the error
// messages of the shell, and the library's result texts (800 + result).
#pragma once

#include <string>

// The text of string `id`, or "" when there is none.
std::string AppText(int id);
