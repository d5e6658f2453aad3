/*
 * Keeps an off-screen bitmap of the visible part of the page and the palette that goes with it.
 * CreateDisplayBitmap sizes and describes the buffer, and RefreshDisplay then renders into it, so
 * a change of view size, depth or colours needs both, in that order. Both hold the library lock
 * while they touch the shared display record.
 */
#include "display.h"

#include <cstdlib>
#include <cstring>

#include "appstate.h"
#include "library.h"

namespace {

// Gray levels of the scale-to-gray contrast, by index.
constexpr struct {
  int index;
  uint8_t level;
} kGrayLevels[] = {{0, 0x00}, {4, 0x44}, {8, 0x80}, {7, 0xC0}, {15, 0xFF}};

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool PalettedPage() { return g_app.PageLoaded && (g_app.Page.BitsPerPixel == 4 || g_app.Page.BitsPerPixel == 8); }

}  // namespace

uint32_t DisplayDepth() {
  if (!g_app.PageLoaded) return 1;
  uint32_t bpp = g_app.Page.BitsPerPixel;
  // A 1-bit page gets 4-bit display bits when the contrast is 4, which leaves room for the five
  // gray levels; otherwise the page depth is used.
  return bpp == 1 && g_app.View.Contrast == 4 ? 4 : bpp;
}

void CreateDisplayBitmap() {
  LibraryGuard guard(g_app.LibraryLock);
  DisplayRecord& d = g_app.Display;
  if (!d.DisplayInfo) d.DisplayInfo = static_cast<uint8_t*>(std::calloc(1, kDisplayInfoSize));
  std::free(d.DisplayBits);
  d.DisplayBits = nullptr;
  d.DisplayBitsSize = 0;
  uint32_t w = g_app.Layout.ViewWidth > 0 ? g_app.Layout.ViewWidth : 0;
  uint32_t h = g_app.Layout.ViewHeight > 0 ? g_app.Layout.ViewHeight : 0;
  uint32_t depth = DisplayDepth();
  d.DisplayBitsSize = DisplayStorageSize(w, h, depth);
  d.DisplayBits = static_cast<uint8_t*>(std::calloc(1, d.DisplayBitsSize));
  if (!d.DisplayBits) d.DisplayBitsSize = 0;
  // The description: header size 12, width, height, 1 plane, bit count.
  uint8_t* info = d.DisplayInfo;
  std::memset(info, 0, kDisplayInfoSize);
  info[0] = 12;
  Put16(info + 4, w);
  Put16(info + 6, h);
  Put16(info + 8, 1);
  Put16(info + 10, depth);
  uint8_t* table = info + 12;
  if (PalettedPage()) {
    // Copies all 256 entries of 3 bytes even for a 4-bit page, so the info block must hold at
    // least 12 + 768 = 780 bytes.
    std::memcpy(table, PagePalette(g_app.Page), 768);
  } else if (depth == 4) {
    // Only the five listed slots are set; index 7, for instance, fills table bytes 21 to 23 with
    // 0xC0. The rest stay zero from the memset.
    for (auto& g : kGrayLevels) std::memset(table + 3 * g.index, g.level, 3);
  } else {
    std::memset(table + 3, 0xFF, 3);  // bit value 1 is white
  }
  d.DisplayBitmap = {static_cast<int>(w), static_cast<int>(h), static_cast<int>(depth), table};
  // Without a buffer the bitmap gets height 0, so it never claims rows that have no bits behind
  // them.
  if (!d.DisplayBits) d.DisplayBitmap.height = 0;
}

uintptr_t CreateDisplayPalette() {
  if (!PalettedPage()) return 0;
  auto* pal = new DisplayPalette;
  pal->Count = 1u << g_app.Page.BitsPerPixel;
  const uint8_t* src = PagePalette(g_app.Page);
  for (uint32_t k = 0; k < pal->Count; ++k)
    pal->Entries[k] = (uint32_t{src[3 * k + 2]} << 16) | (uint32_t{src[3 * k + 1]} << 8) | src[3 * k];
  return reinterpret_cast<uintptr_t>(pal);
}

void DeleteDisplayPalette(uintptr_t palette) { delete reinterpret_cast<DisplayPalette*>(palette); }

void RefreshDisplay() {
  LibraryGuard guard(g_app.LibraryLock);
  if (!g_app.PageLoaded || !g_app.Display.DisplayBits) return;
  g_app.View.DestBits = g_app.Display.DisplayBits;
  RenderViewLocked(&g_app.Page, &g_app.View);
}

void ReplaceDisplayPalette() {
  DeleteDisplayPalette(g_app.Page.PaletteHandle);
  g_app.Page.PaletteHandle = CreateDisplayPalette();
}

void ClosePage() {
  // The handle is cleared before the page is freed and the palette is deleted last, so the page
  // record keeps no pointer to a deleted palette. PageLoaded is left to the caller.
  uintptr_t palette = g_app.Page.PaletteHandle;
  g_app.Page.PaletteHandle = 0;
  LibFreePage(&g_app.Page);
  DeleteDisplayPalette(palette);
}
