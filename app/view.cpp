/*
 * Keeps the zoom, scroll offset and margins that map the loaded page onto the client window, all
 * held in g_app. Window sizes, commands, scroll messages and mouse input change the zoom or the
 * offset; RefreshDisplay then has to run before the image area is painted. Most changes invalidate
 * the image and leave the drawing to PaintView, while slider tracking and dragging draw at once.
 * PaintView also works out the margins, so input handlers use those of the last paint. Window y
 * grows upward and page y downward, hence the subtractions from ImageRect.top.
 */
#include "view.h"

#include <algorithm>
#include <cstdint>

#include "appstate.h"
#include "display.h"
#include "library.h"
#include "mainwnd.h"
#include "platform/controls.h"
#include "platform/paint.h"
#include "statusline.h"
#include "toolbar.h"
#include "worker.h"

namespace {

// All view arithmetic is integer arithmetic truncating toward zero; 64 bits
// keep the products of page sizes and zooms exact.
int64_t W() { return g_app.Page.Width; }
int64_t H() { return g_app.Page.Height; }
// Page pixels per 256 view pixels, so a larger value shows a smaller image: 256 is 100%, 512 is
// half size, and 32, the lower limit used below, is 800%.
int64_t Z() { return g_app.View.Zoom; }
LayoutRecord& L() { return g_app.Layout; }

void InvalidateImage() { pf::InvalidateRect(g_app.Client, &L().ImageRect, false); }
void InvalidateStatus() { pf::InvalidateRect(g_app.Client, &L().StatusRect, false); }

// Takes the page pixel shown at the top left of the image. Nothing is clamped here, so callers
// bring both values into range first.
void SetScroll(int64_t x, int64_t y) {
  g_app.View.ScrollX = static_cast<int32_t>(x);
  g_app.View.ScrollY = static_cast<int32_t>(y);
}

// Copies the display bits at once, without waiting for a paint.
void DrawDisplayNow(int srcX, int srcY, const pf::Rect& dest) {
  pf::Ps* ps = pf::GetPs(g_app.Client);
  {
    // The null test and the draw share one hold of the lock, so a thread that takes the same lock
    // cannot replace the bits between them.
    LibraryGuard guard(g_app.LibraryLock);
    if (g_app.Display.DisplayBits)
      pf::DrawBitmap(ps, g_app.Display.DisplayBitmap, g_app.Display.DisplayBits, srcX, srcY, dest);
  }
  pf::ReleasePs(ps);
}

}  // namespace

// Only the width counts: a selection with equal left and right edges is treated as none, whatever
// its height.
bool HasSelection() { return g_app.Selection.left != g_app.Selection.right; }

void LayoutClient(int cx, int cy) {
  LayoutRecord& l = L();
  l.ClientWidth = cx;
  if (!g_app.Options.ShowToolbar) l.ToolbarHeight = 0;
  l.StatusHeight = g_app.Options.ShowStatusLine ? (g_app.Display.StatusFontHeight * 3) / 2 : 0;
  // From here on a client too small for an image leaves the last usable view size, rectangles and
  // zoom in place, so no zero or negative size reaches the zoom arithmetic.
  if (cx < l.ScrollBarSize) return;
  int vw = cx - l.ScrollBarSize;
  int vh = cy - l.ScrollBarSize - l.StatusHeight - l.ToolbarHeight;
  if (vw <= 0 || vh <= 0) return;
  l.ViewWidth = vw;
  l.ViewHeight = vh;
  g_app.View.DestWidth = vw;
  g_app.View.DestHeight = vh;
  // Needs the new view size stored above. A mode that is not one of the three fixed ones keeps its
  // zoom; the scroll offset is reset below in either case.
  ApplyViewMode(g_app.ViewMode);
  l.StatusRect = {0, 0, cx, l.StatusHeight};
  l.ImageRect = {0, l.StatusHeight + l.ScrollBarSize, vw, cy - l.ToolbarHeight};
  SetScroll(0, 0);
  CreateDisplayBitmap();
  if (g_app.PageLoaded) RefreshDisplay();
  if (g_app.Options.ShowToolbar) PlaceToolbar(l.ImageRect.top + 2);
  pf::SetWindowPos(g_app.HScroll, 0, l.StatusHeight, vw, l.ScrollBarSize,
                   pf::kSwpMove | pf::kSwpSize | pf::kSwpShow | pf::kSwpZOrderTop);
  pf::SetWindowPos(g_app.VScroll, vw, l.ScrollBarSize + l.StatusHeight, l.ScrollBarSize, vh + 1,
                   pf::kSwpMove | pf::kSwpSize | pf::kSwpShow | pf::kSwpZOrderTop);
  UpdateScrollBars();
  pf::InvalidateRect(g_app.Client, nullptr, false);
}

// Computes the zoom for a mode but does not record the mode; SetViewMode does that without
// touching the zoom, so callers use both. The worker thread also comes through here after loading,
// rotating or scaling.
void ApplyViewMode(int mode) {
  // The lower bound of 1 prevents a division by zero before the first layout.
  int64_t vw = std::max(1, L().ViewWidth), vh = std::max(1, L().ViewHeight);
  switch (mode) {
    case kMode100:
      SetScroll(0, 0);
      g_app.View.Zoom = 256;
      break;
    case kModeFitWidth:
      SetScroll(0, 0);
      g_app.View.Zoom = static_cast<uint32_t>(std::max<int64_t>(32, W() * 256 / vw));
      break;
    case kModeFitWindow:
      SetScroll(0, 0);
      // The larger ratio wins so that both sides fit: a 1728 x 2200 page in a 1000 x 800 view
      // gives 442 and 704, and 704 is used.
      g_app.View.Zoom = static_cast<uint32_t>(std::max<int64_t>({32, W() * 256 / vw, H() * 256 / vh}));
      break;
    default:
      return;
  }
  UpdateScrollBars();
}

void SetViewMode(int mode) {
  if (mode == g_app.ViewMode) return;
  // The mode value doubles as the id of its menu item; 0 has no item to tick.
  if (g_app.ViewMode) pf::SetMenuCheck(g_app.Frame, g_app.ViewMode, false);
  g_app.ViewMode = mode;
  if (mode) pf::SetMenuCheck(g_app.Frame, mode, true);
  for (int i = 11; i <= 13; ++i)
    if (g_app.Toolbar.Buttons[i]) pf::InvalidateRect(g_app.Toolbar.Buttons[i], nullptr, false);
}

void UpdateScrollBars() {
  // LoadCurrentPage applies the view mode before it sets PageLoaded, so that call ends here and it
  // calls again afterwards.
  if (!g_app.PageLoaded || !g_app.HScroll) return;
  int64_t vw = Z() * L().ViewWidth / 256, vh = Z() * L().ViewHeight / 256;
  // The position is a percentage of the scrollable distance. With 1000 of 1728 columns visible
  // that distance is 728, so ScrollX 364 gives 50. Testing vw < W() first also keeps the divisor
  // above zero.
  int hpos = vw < W() ? static_cast<int>(int64_t{g_app.View.ScrollX} * 100 / (W() - vw)) : 0;
  int vpos = vh < H() ? static_cast<int>(int64_t{g_app.View.ScrollY} * 100 / (H() - vh)) : 0;
  pf::SetScrollBar(g_app.HScroll, hpos, 0, 99);
  pf::SetScrollBar(g_app.VScroll, vpos, 0, 99);
  // Thumb sizes are 16-bit values.
  pf::SetScrollThumb(g_app.HScroll, static_cast<uint16_t>(vw), static_cast<uint16_t>(W()));
  pf::SetScrollThumb(g_app.VScroll, static_cast<uint16_t>(vh), static_cast<uint16_t>(H()));
}

void ViewModeCommand(int mode) {
  if (mode == g_app.ViewMode) return;
  ApplyViewMode(mode);
  SetViewMode(mode);
  InvalidateStatus();
  UpdateScrollBars();
  if (g_app.PageLoaded) {
    RefreshDisplay();
    InvalidateImage();
  }
}

// Changes the scale by about a tenth while keeping the page point at the centre of the view in
// place, as far as the page edges allow.
void ZoomStep(bool out) {
  SetViewMode(kModeFree);
  pf::SetFocus(g_app.Client);
  if (!g_app.PageLoaded) return;
  LayoutRecord& l = L();
  int64_t z = Z();
  int64_t cx = (l.ViewWidth / 2) * z / 256 + g_app.View.ScrollX;
  int64_t cy = (l.ViewHeight / 2) * z / 256 + g_app.View.ScrollY;
  // The step is taken in percent: 256 is 100, zooming in gives 110 and a zoom of 232, zooming out
  // gives 90 and 284.
  int64_t p = 25600 / z;
  if (out) {
    p = p * 9 / 10;
    // Keeps the percentage from reaching 0, which would divide by zero below. Stepping out from 2%
    // gives 1 and then 2 again, so it stops there.
    if (p < 2) p += 1;
  } else {
    // Below 10 a tenth is lost in truncation (9 * 11 / 10 is still 9), so the step is one whole
    // percent.
    p = p < 10 ? p + 1 : p * 11 / 10;
  }
  z = std::max<int64_t>(32, 25600 / p);
  g_app.View.Zoom = static_cast<uint32_t>(z);
  int64_t sx = cx - (l.ViewWidth / 2) * z / 256;
  int64_t sy = cy - (l.ViewHeight / 2) * z / 256;
  // If the page would end before the right edge of the view, moves the offset back so that the
  // page's last column meets that edge. The next line does the same for the bottom.
  if ((W() - sx) * 256 / z < l.ViewWidth - 2 * l.MarginX) sx = W() - (l.ViewWidth - 2 * l.MarginX) * z / 256;
  if ((H() - sy) * 256 / z < l.ViewHeight - 2 * l.MarginY) sy = H() - (l.ViewHeight - 2 * l.MarginY) * z / 256;
  // An axis that had a margin at the last paint was shown whole, so it starts at the page's edge.
  if (sx < 0 || l.MarginX != 0) sx = 0;
  if (sy < 0 || l.MarginY != 0) sy = 0;
  SetScroll(sx, sy);
  UpdateScrollBars();
  RefreshDisplay();
  InvalidateImage();
  InvalidateStatus();
}

// Without a selection this toggles between 100% and fit-to-window; with one, it magnifies the
// selection.
void MouseZoom(int x, int y) {
  LayoutRecord& l = L();
  // Distance down from the top of the image area, matching the direction of page rows.
  int64_t t = l.ImageRect.top - y;
  if (g_app.ViewMode == kMode100 && !HasSelection()) {
    SetViewMode(kModeFitWindow);
    ApplyViewMode(kModeFitWindow);
    UpdateScrollBars();
    RefreshDisplay();
    InvalidateImage();
    InvalidateStatus();
    return;
  }
  int64_t z = Z();
  if (!HasSelection()) {
    // Zoom to 100% around the point.
    int64_t sx = g_app.View.ScrollX, sy = g_app.View.ScrollY;
    if (x < l.MarginX) {
      sx = 0;
    } else if (x > l.ViewWidth - l.MarginX) {
      sx = W() - l.ViewWidth;
    } else {
      // Finds the page column under the pointer, then backs off half a view, unscaled because at
      // 100% view and page pixels are equal. With zoom 442, no margin or offset and a 1000 wide
      // view, x = 750 is column 1294 and gives 794, which the clamp below cuts to 728 on a 1728
      // wide page.
      sx = (x - l.MarginX) * z / 256 + sx - l.ViewWidth / 2;
    }
    if (t < l.MarginY) {
      sy = 0;
    } else if (t > l.ViewHeight - l.MarginY) {
      sy = H() - l.ViewHeight;
    } else {
      sy = (t - l.MarginY) * z / 256 + sy - l.ViewHeight / 2;
    }
    // The bound of 0 is applied last, so a page narrower than the view gets 0 and not a negative
    // offset.
    sx = std::max<int64_t>(0, std::min(sx, W() - l.ViewWidth));
    sy = std::max<int64_t>(0, std::min(sy, H() - l.ViewHeight));
    SetScroll(sx, sy);
    g_app.View.Zoom = 256;
    SetViewMode(kMode100);
    RefreshDisplay();
    InvalidateImage();
    InvalidateStatus();
    UpdateScrollBars();
    return;
  }
  // Zoom so that the selection fills the view.
  const pf::Rect& s = g_app.Selection;
  // The larger ratio keeps the whole selection visible. At zoom 512, a 250 x 100 selection in a
  // 1000 x 800 view gives 128 and 64, so 128 is used.
  int64_t n = std::max<int64_t>({32, int64_t{s.right - s.left} * z / l.ViewWidth,
                                 int64_t{s.top - s.bottom} * z / l.ViewHeight});
  int64_t cx = (s.left + s.right) / 2, cy = (s.bottom + s.top) / 2, ty = l.ImageRect.top - cy;
  int64_t px = (cx - l.MarginX) * z / 256, py = (ty - l.MarginY) * z / 256;
  // View size in page pixels at the new zoom, whereas px and py above were converted with the old
  // one.
  int64_t vw = n * l.ViewWidth / 256, vh = n * l.ViewHeight / 256;
  int64_t sx = g_app.View.ScrollX + px - vw / 2, sy = g_app.View.ScrollY + py - vh / 2;
  sx = std::max<int64_t>(0, std::min(sx, W() - vw));
  sy = std::max<int64_t>(0, std::min(sy, H() - vh));
  SetScroll(sx, sy);
  g_app.View.Zoom = static_cast<uint32_t>(n);
  SetViewMode(n == 256 ? kMode100 : kModeFree);
  UpdateScrollBars();
  RefreshDisplay();
  InvalidateImage();
  InvalidateStatus();
}

bool HorizontalScrollApplies() { return g_app.PageLoaded && Z() * L().ViewWidth / 256 < W(); }
// An overhang of one or two rows does not count as scrollable.
bool VerticalScrollApplies() { return g_app.PageLoaded && Z() * L().ViewHeight / 256 + 2 < H(); }

void HorizontalScroll(int command, int position) {
  LayoutRecord& l = L();
  // Past this test W() - vw cannot be negative, which the clamps below rely on.
  if (W() * 256 / Z() < l.ViewWidth) return;
  int64_t vw = Z() * l.ViewWidth / 256, x = g_app.View.ScrollX;
  bool redraw = true;
  switch (command) {
    case pf::kSbLineUp: x = std::max<int64_t>(0, x - vw / 10); break;
    case pf::kSbLineDown: x = std::min(W() - vw, x + vw / 10); break;
    case pf::kSbPageUp: x = std::max<int64_t>(0, x - vw); break;
    case pf::kSbPageDown: x = std::min(W() - vw, x + vw); break;
    case pf::kSbSliderPosition: x = position * (W() - vw) / 100; break;
    // While the slider moves, the image is drawn directly and no paint is requested. The source
    // starts 2 * MarginY rows up, past the bitmap rows below a page shorter than the view.
    case pf::kSbSliderTrack:
      redraw = false;
      g_app.View.ScrollX = static_cast<int32_t>(position * (W() - vw) / 100);
      RefreshDisplay();
      DrawDisplayNow(0, 2 * l.MarginY,
                     {0, l.ImageRect.bottom + l.MarginY, l.ViewWidth, l.ImageRect.top - l.MarginY - 1});
      x = g_app.View.ScrollX;
      break;
    default: redraw = false;
  }
  g_app.View.ScrollX = static_cast<int32_t>(x);
  UpdateScrollBars();
  if (redraw) {
    RefreshDisplay();
    InvalidateImage();
  }
}

void VerticalScroll(int command, int position) {
  LayoutRecord& l = L();
  if (H() * 256 / Z() < l.ViewHeight) return;
  int64_t vh = Z() * l.ViewHeight / 256, y = g_app.View.ScrollY;
  bool redraw = true;
  FileInfo& f = g_app.File;
  switch (command) {
    case pf::kSbLineUp: y = std::max<int64_t>(0, y - vh / 10); break;
    case pf::kSbLineDown: y = std::min(H() - vh, y + vh / 10); break;
    case pf::kSbSliderPosition: y = position * (H() - vh) / 100; break;
    case pf::kSbPageUp:
      // Only a page up that starts at the very top turns the page. On page 1 the clamp returns the
      // same number and nothing loads. LoadCurrentPage resets the scroll offset and repaints,
      // hence the plain return.
      if (y == 0) {
        // Page turning loads on this thread; only while no operation runs.
        int32_t page = std::max(1, f.CurrentPage - 1);
        if (page != f.CurrentPage && g_app.Idle) {
          f.CurrentPage = page;
          LoadCurrentPage(g_app.Client);
        }
        return;
      }
      y = std::max<int64_t>(0, y - vh);
      break;
    case pf::kSbPageDown:
      // The clamp below lands exactly on this value, so the end of a page is shown before the next
      // one loads: with 2200 rows and 800 visible, the offsets are 0, 800, 1400, then the next
      // page.
      if (y == H() - vh) {
        int32_t page = std::min(f.PageCount, f.CurrentPage + 1);
        if (page != f.CurrentPage && g_app.Idle) {
          f.CurrentPage = page;
          LoadCurrentPage(g_app.Client);
        }
        return;
      }
      y = std::min(H() - vh, y + vh);
      break;
    case pf::kSbSliderTrack:
      redraw = false;
      g_app.View.ScrollY = static_cast<int32_t>(position * (H() - vh) / 100);
      RefreshDisplay();
      DrawDisplayNow(0, 0,
                     {l.MarginX, l.ImageRect.bottom, l.ViewWidth - l.MarginX - 1, l.ImageRect.bottom + l.ViewHeight});
      y = g_app.View.ScrollY;
      break;
    default: redraw = false;
  }
  g_app.View.ScrollY = static_cast<int32_t>(y);
  UpdateScrollBars();
  if (redraw) {
    RefreshDisplay();
    InvalidateImage();
  }
}

// Runs its own mouse loop until a button 1 down message arrives or the wait returns false,
// scrolling the page with the pointer.
void DragPage(int x0, int y0) {
  LayoutRecord& l = L();
  pf::SetCapture(g_app.Client);
  pf::SetPointer(pf::kPointerHand);
  int64_t sx0 = g_app.View.ScrollX, sy0 = g_app.View.ScrollY;
  int64_t vw = Z() * l.ViewWidth / 256, vh = Z() * l.ViewHeight / 256;
  pf::MouseMessage m;
  while (pf::WaitMouseMessage(g_app.Client, &m)) {
    // Sign extension keeps positions left of or below the window negative while the mouse is
    // captured.
    int64_t x = static_cast<int16_t>(m.x), y = static_cast<int16_t>(m.y);
    // Measured from the starting point each time, so truncation does not add up. The signs differ
    // because window y runs against page y; 100 pixels to the left at zoom 442 scroll 172 columns.
    int64_t sx = (x0 - x) * Z() / 256 + sx0, sy = (y - y0) * Z() / 256 + sy0;
    sx = std::min(std::max<int64_t>(0, sx), W() - vw);
    sy = std::min(std::max<int64_t>(0, sy), H() - vh);
    SetScroll(sx, sy);
    RefreshDisplay();
    DrawDisplayNow(0, 0, {0, l.ImageRect.bottom, l.ViewWidth, l.ImageRect.bottom + l.ViewHeight});
    if (m.msg == pf::kMsgButton1Down) break;
  }
  UpdateScrollBars();
  pf::ReleaseCapture();
  pf::SetPointer(pf::kPointerArrow);
}

void TrackSelection(int x, int y) {
  // The outline is drawn by inversion, so drawing it a second time removes the old one.
  if (HasSelection()) DrawSelection();
  pf::SetFocus(g_app.Client);
  const pf::Rect& ir = L().ImageRect;
  pf::Rect r{x, y, x, y};
  pf::TrackRectangle(g_app.Client, &r, {ir.left, ir.bottom, ir.right + 1, ir.top + 1});
  g_app.Selection = r;  // also when the user cancelled
  DrawSelection();
}

void DrawSelection() {
  const pf::Rect& s = g_app.Selection;
  pf::Ps* ps = pf::GetPs(g_app.Client);
  pf::InvertOutline(ps, s.left, s.top, s.right, s.bottom);
  pf::ReleasePs(ps);
}

// Converts the selection from window to page pixels and crops the page to it. The outline is
// removed and the selection cleared even when the crop is refused.
void CropToSelection() {
  DrawSelection();
  LayoutRecord& l = L();
  const pf::Rect s = g_app.Selection;
  int64_t z = Z();
  int64_t w = int64_t{s.right - s.left} * z / 256, h = int64_t{s.top - s.bottom} * z / 256;
  int64_t x = (s.left - l.MarginX) * z / 256 + g_app.View.ScrollX;
  int64_t y = (l.ImageRect.top - s.top - l.MarginY) * z / 256 + g_app.View.ScrollY;
  g_app.Selection = {};
  // The whole rectangle must lie on the page: with a margin of 100 at 100% and no scroll offset, a
  // left edge at 50 gives x = -50 and the error box.
  if (x >= 0 && x + w <= W() && y >= 0 && y + h <= H()) {
    ViewRecord request{static_cast<int32_t>(x), static_cast<int32_t>(y), 0, nullptr, static_cast<uint32_t>(w),
                       static_cast<uint32_t>(h), 0};
    LibCrop(&g_app.Page, &request);
    SetViewMode(kModeFitWindow);
    // Needed even if the mode was already fit-to-window, since the cropped page has a new size and
    // SetViewMode returns early then.
    ApplyViewMode(kModeFitWindow);
    UpdateScrollBars();
    RefreshDisplay();
    SetToolbarStates();
    pf::InvalidateRect(g_app.Client, nullptr, true);
  } else {
    ShowErrorBox(g_app.Client, 721, 722);
  }
}

void PaintView(pf::Ps* ps, const pf::Rect& update) {
  LayoutRecord& l = L();
  if (!g_app.PageLoaded)
    pf::FillBox(ps, update.left, update.bottom, update.right - 1, update.top - 1,
                pf::SystemColor(pf::kColorAppWorkspace));
  // Fills the corner square where the two scroll bars meet.
  pf::FillBox(ps, l.ViewWidth, l.ImageRect.bottom, l.ClientWidth, l.StatusHeight,
              pf::SystemColor(pf::kColorButtonFace));
  PaintToolbarBackground(ps);
  if (update.bottom < l.StatusRect.top) PaintStatusLine(ps);
  if (!g_app.PageLoaded) return;
  // Painting over the image wipes the inverted outline, so a selection does not outlive an update
  // that touches the image area.
  if (update.top > l.ImageRect.bottom && update.bottom < l.ImageRect.top) g_app.Selection = {};
  int64_t pw = W() * 256 / Z(), ph = H() * 256 / Z();
  int bw, bh;
  if (l.ViewWidth < pw) {
    l.MarginX = 0;
    bw = l.ViewWidth;
  } else {
    // Centres a page that does not fill the view: 1728 columns at zoom 704 are 628 pixels, which
    // leaves 186 on each side of a 1000 wide view.
    l.MarginX = static_cast<int>((l.ViewWidth - pw) / 2);
    bw = static_cast<int>(pw);
  }
  if (l.ViewHeight < ph) {
    l.MarginY = 0;
    bh = l.ViewHeight;
  } else {
    l.MarginY = static_cast<int>((l.ViewHeight - ph) / 2);
    bh = static_cast<int>(ph);
  }
  pf::Color dark = pf::SystemColor(pf::kColorButtonDark);
  const pf::Rect& ir = l.ImageRect;
  if (l.MarginX) {
    pf::FillBox(ps, 0, ir.top - 1, l.MarginX + 1, ir.bottom, dark);
    pf::FillBox(ps, l.ViewWidth - l.MarginX - 1, ir.top - 1, l.ViewWidth + 1, ir.bottom, dark);
  }
  if (l.MarginY) {
    pf::FillBox(ps, 0, ir.top - 1, l.ViewWidth + 1, ir.top - l.MarginY - 1, dark);
    pf::FillBox(ps, 0, ir.bottom + l.MarginY, l.ViewWidth + 1, ir.bottom, dark);
  }
  // Skips the bitmap's bottom rows that a short page does not cover: 800 view rows and 600 page
  // rows start the copy at row 200.
  int srcY = static_cast<int>(std::max<int64_t>(0, l.ViewHeight - ph));
  LibraryGuard guard(g_app.LibraryLock);
  if (g_app.Display.DisplayBits)
    pf::DrawBitmap(ps, g_app.Display.DisplayBitmap, g_app.Display.DisplayBits, 0, srcY,
                   {l.MarginX, ir.bottom + l.MarginY, l.MarginX + bw, ir.bottom + l.MarginY + bh});
}
