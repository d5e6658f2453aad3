#include "texts.h"

#include "strings_table.h"

// The string table lives in one place (strings_table.cpp).
std::string AppText(int id) { return LoadString(id); }
