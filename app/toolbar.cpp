/*
 * Creates, places, enables and paints the tool bar, with its state in g_app.Toolbar. CreateToolbar
 * has to run first, because placing and drawing use the button size and face strips it stores. A
 * button's index in kToolbarTable also selects its window, its enabled flag and its face within a
 * strip. SetToolbarStates sets the flags from the loaded page, and ToolbarFaceState combines them
 * with the view mode to pick the strip that DrawToolbarButton draws from.
 */
#include "toolbar.h"

#include "appstate.h"
#include "platform/controls.h"

// The order must match the faces in the strips and the fixed indexes in SetToolbarStates. Buttons
// of a group are 24 or 32 pixels apart; a larger step, as from 52 to 84, leaves a gap.
const ToolbarButton kToolbarTable[16] = {
    {301, 4, 6},     {303, 28, 38},   {306, 52, 70},   {311, 84, 120},  {312, 108, 152}, {320, 132, 184},
    {321, 156, 216}, {322, 180, 248}, {326, 212, 298}, {327, 236, 330}, {328, 260, 362}, {329, 292, 412},
    {330, 316, 444}, {331, 340, 476}, {332, 364, 508}, {333, 388, 540},
};

namespace {

void SetEnabled(int index, bool on) {
  ToolbarRecord& t = g_app.Toolbar;
  // The window's own state is compared too, so a button that disagrees with the flag is still
  // corrected, while an unchanged one is not repainted.
  if (t.Enabled[index] == on && (!t.Buttons[index] || pf::IsWindowEnabled(t.Buttons[index]) == on)) return;
  t.Enabled[index] = on;
  if (t.Buttons[index]) {
    pf::EnableWindow(t.Buttons[index], on);
    pf::InvalidateRect(t.Buttons[index], nullptr, false);
  }
}

}  // namespace

int ToolbarIndexOf(int id) {
  for (int i = 0; i < kToolbarButtons; ++i)
    if (kToolbarTable[i].command == id) return i;
  return -1;
}

void CreateToolbar(pf::Window client) {
  ToolbarRecord& t = g_app.Toolbar;
  bool large = pf::ScreenWidth() > 640;
  t.ButtonWidth = large ? 32 : 24;
  t.ButtonHeight = large ? 32 : 22;
  g_app.Layout.ToolbarHeight = large ? 36 : 26;
  for (int i = 0; i < kToolbarButtons; ++i)
    t.Buttons[i] = pf::CreateUserButton(client, kToolbarTable[i].command, t.ButtonWidth, t.ButtonHeight);
  for (int s = 0; s < 3; ++s) t.Strips[s] = MakeToolbarStrip(s, t.ButtonWidth, t.ButtonHeight);
  g_app.Options.ShowToolbar = true;
}

void DestroyToolbar() {
  ToolbarRecord& t = g_app.Toolbar;
  g_app.Options.ShowToolbar = false;
  // The loop variable is a reference so that the stored handle is cleared; SetEnabled and
  // PlaceToolbar skip null entries.
  for (pf::Window& b : t.Buttons) {
    pf::DestroyWindow(b);
    b = nullptr;
  }
  for (pf::Picture*& s : t.Strips) {
    pf::DeletePicture(s);
    s = nullptr;
  }
}

void SetToolbarStates() {
  static constexpr int kPageButtons[] = {1, 2, 5, 6, 7};
  const FileInfo& f = g_app.File;
  if (g_app.PageLoaded) {
    for (int i : kPageButtons) SetEnabled(i, true);
    if (f.PageCount < 2) {
      SetEnabled(10, false);
      SetEnabled(8, false);
      SetEnabled(9, false);
    } else {
      SetEnabled(10, true);
      SetEnabled(8, f.CurrentPage != f.PageCount);
      SetEnabled(9, f.CurrentPage != 1);
    }
  } else {
    for (int i : kPageButtons) SetEnabled(i, false);
    for (int i : {8, 9, 10}) SetEnabled(i, false);
  }
}

void PlaceToolbar(int y) {
  ToolbarRecord& t = g_app.Toolbar;
  bool large = t.ButtonWidth == 32;
  for (int i = 0; i < kToolbarButtons; ++i) {
    if (!t.Buttons[i]) continue;
    int x = large ? kToolbarTable[i].xLarge : kToolbarTable[i].xSmall;
    pf::SetWindowPos(t.Buttons[i], x, y, t.ButtonWidth, t.ButtonHeight, pf::kSwpMove | pf::kSwpSize | pf::kSwpShow);
  }
}

int ToolbarFaceState(int index, bool highlighted) {
  // Disabled comes first, so such a button does not look pressed even when highlighted.
  if (!g_app.Toolbar.Enabled[index]) return 2;
  return highlighted || kToolbarTable[index].command == g_app.ViewMode ? 1 : 0;
}

void DrawToolbarButton(int id, pf::Ps* buttonPs, bool highlighted) {
  int i = ToolbarIndexOf(id);
  if (i < 0) return;
  const ToolbarRecord& t = g_app.Toolbar;
  int state = ToolbarFaceState(i, highlighted);
  if (t.Strips[state])
    pf::DrawPicture(buttonPs, t.Strips[state], i * t.ButtonWidth, 0, t.ButtonWidth, t.ButtonHeight, 0,
                    t.ButtonHeight - 1);
}

void PaintToolbarBackground(pf::Ps* ps) {
  const LayoutRecord& l = g_app.Layout;
  if (l.ToolbarHeight <= 0) return;
  // Since y grows upward, the bar begins at the top of the image area and extends above it.
  int top = l.ImageRect.top + l.ToolbarHeight;
  pf::FillBox(ps, 0, l.ImageRect.top, l.ClientWidth, top - 1, pf::SystemColor(pf::kColorButtonFace));
}
