/*
 * Draws the strip that shows either the fields describing the page or one line of help.
 * PaintStatusLine forgets the help and draws the fields; ShowFlyoverHelp and ShowMenuItemHelp
 * check the options and then draw a help text over the strip. g_helpText holds the help last drawn
 * and is cleared when the fields return. Vertical coordinates grow upwards here, so a field's top
 * lies at the larger value.
 */
#include "statusline.h"

#include "appstate.h"
#include "core/filetypes.h"
#include "texts.h"
#include "toolbar.h"

namespace {

std::string g_helpText;

// "Helv" of the status line: average character width 6 (5 on small screens).
pf::Font StatusFont() { return {g_app.Display.StatusFontHeight, g_app.Display.StatusUnit == 16 ? 6 : 5}; }

// Fills the status line with the menu colour and writes `text` in it.
void ShowHelpText(const std::string& text) {
  // The full text is remembered, though at most 80 bytes of it are drawn; an empty text just
  // blanks the strip.
  g_helpText = text;
  const pf::Rect& r = g_app.Layout.StatusRect;
  pf::Ps* ps = pf::GetPs(g_app.Client);
  pf::FillBox(ps, r.left, -1, r.right, r.top - 1, pf::SystemColor(pf::kColorMenu));
  if (!text.empty())
    pf::DrawText(ps, 4, r.bottom + 4, text.substr(0, 80), StatusFont(), pf::SystemColor(pf::kColorMenuText));
  pf::ReleasePs(ps);
}

}  // namespace

std::string DecimalText(uint64_t value) { return std::to_string(value); }

// Joins pieces by appending (GCC 12 warns falsely on chains of operator+).
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out.append(p);
  return out;
}

std::vector<std::string> StatusFieldTexts() {
  if (!g_app.PageLoaded) return {};
  const PageBitmap& p = g_app.Page;
  const FileInfo& f = g_app.File;
  std::string res = Join({"Res: ", DecimalText(p.XResolution)});
  if (p.XResolution != p.YResolution) res.append(Join({"x", DecimalText(p.YResolution)}));
  res.append(" dpi");
  std::string type = f.FileType >= 0 && f.FileType < kFileTypeCount ? kFileTypes[f.FileType].name : "";
  // Eight bits per pixel give 256 colors; the test avoids a shift by 64 or more, which is
  // undefined.
  uint64_t colors = p.BitsPerPixel < 64 ? uint64_t{1} << p.BitsPerPixel : 0;
  // A larger value means a smaller picture: 256 shows as 100%, 512 as 50%. Zero counts as 256,
  // which also keeps the division below defined.
  uint32_t zoom = g_app.View.Zoom ? g_app.View.Zoom : 256;
  return {
      Join({"pg ", DecimalText(f.CurrentPage), " of ", DecimalText(f.PageCount)}),
      Join({"Zoom: ", DecimalText(25600 / zoom), "%"}),
      type,
      Join({"X=", DecimalText(p.Width), " Y=", DecimalText(p.Height)}),
      Join({"Storage: ", DecimalText(f.FileSize), " bytes"}),
      res,
      Join({DecimalText(colors), " colors"}),
  };
}

void PaintStatusLine(pf::Ps* ps) {
  const pf::Rect& r = g_app.Layout.StatusRect;
  g_helpText.clear();
  if (r.top <= 0) return;
  pf::FillBox(ps, r.left, -1, r.right, r.top - 1, pf::SystemColor(pf::kColorButtonFace));
  int u = g_app.Display.StatusUnit;
  int x = u / 2;
  std::vector<std::string> fields = StatusFieldTexts();
  for (size_t i = 0; i < fields.size(); ++i) {
    // Field 1, the zoom, has a fixed width, so the fields after it do not move when its digits
    // change. With a unit of 16 it takes 92 pixels, while "pg 1 of 3" takes 9 * 16 / 2 + 4 = 76.
    int w = i == 1 ? (11 * u) / 2 + 4 : static_cast<int>(fields[i].size()) * u / 2 + 4;
    DrawStatusField(ps, x, w, fields[i]);
    x += w + u / 2;
  }
}

void DrawStatusField(pf::Ps* ps, int x, int w, const std::string& text) {
  const pf::Rect& r = g_app.Layout.StatusRect;
  pf::Color dark = pf::SystemColor(pf::kColorButtonDark), light = pf::SystemColor(pf::kColorButtonLight);
  pf::DrawLine(ps, x, r.bottom + 2, x + w, r.bottom + 2, dark);
  pf::DrawLine(ps, x + w, r.bottom + 2, x + w, r.top - 2, dark);
  pf::DrawLine(ps, x + w, r.top - 2, x, r.top - 2, light);
  pf::DrawLine(ps, x, r.top - 2, x, r.bottom + 2, light);
  pf::DrawText(ps, x + 2, r.bottom + 6, text, StatusFont(), pf::SystemColor(pf::kColorMenuText));
}

void ShowFlyoverHelp(int id) {
  if (!g_app.Options.ShowToolbarHelp || !g_app.Options.ShowStatusLine) return;
  int index = ToolbarIndexOf(id);
  if (index < 0) return;
  ShowHelpText(AppText(660 + index));
}

void ShowMenuItemHelp(int id) {
  if (!g_app.Options.ShowMenuHelp || !g_app.Options.ShowStatusLine) return;
  // Commands 300..345 map to strings 610..655; another id blanks the strip, which removes the help
  // of the item before.
  ShowHelpText(id >= 300 && id <= 345 ? AppText(id + 310) : std::string());
}

const std::string& StatusHelpText() { return g_helpText; }

void ForgetStatusHelp() { g_helpText.clear(); }
