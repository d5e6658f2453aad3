// The display bitmap of the main view: its bits, description and colour
// table, the display palette of 4- and 8-bit pages, and the refresh step.
#pragma once

#include <cstdint>

// (Re)builds the display bits and their description for the current page,
// options and view size.
void CreateDisplayBitmap();
// A display palette for 4- and 8-bit pages, 0 for others.
uintptr_t CreateDisplayPalette();
void DeleteDisplayPalette(uintptr_t palette);
// Renders the visible part of the page into the display bits.
void RefreshDisplay();
// After a change of the page's colours.
void ReplaceDisplayPalette();
// Frees the page and its display palette.
void ClosePage();
// Effective depth of the display bits.
uint32_t DisplayDepth();
