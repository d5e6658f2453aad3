// The tool bar: 16 user-drawn picture buttons for the most used commands.
#pragma once

#include "platform/paint.h"
#include "platform/window.h"

struct ToolbarButton {
  int command;
  int xSmall, xLarge;  // x position for 24- and 32-pixel buttons
};
extern const ToolbarButton kToolbarTable[16];

// Index of the button of a command id, or -1.
int ToolbarIndexOf(int id);
void CreateToolbar(pf::Window client);
void DestroyToolbar();
void SetToolbarStates();
// Moves the buttons to their x positions at window height `y` (their top) and shows them.
void PlaceToolbar(int y);
// The face a button shows: 0 normal, 1 pressed, 2 disabled.
int ToolbarFaceState(int index, bool highlighted);
void DrawToolbarButton(int id, pf::Ps* buttonPs, bool highlighted);
void PaintToolbarBackground(pf::Ps* ps);
// The three face strips of our own artwork (toolbar_art.cpp).
pf::Picture* MakeToolbarStrip(int state, int buttonWidth, int buttonHeight);
