// Presentation spaces: drawing into a window with our coordinates (origin
// bottom-left), system colours, the status font, and copies of device-
// independent bitmaps kept bottom-up in our own layout.
#pragma once

#include <cstdint>
#include <string>

#include "window.h"

namespace pf {

using Color = uint32_t;  // 0x00RRGGBB

enum SysColor {
  kColorButtonFace,
  kColorButtonDark,
  kColorButtonLight,
  kColorMenu,
  kColorMenuText,
  kColorAppWorkspace,
};
Color SystemColor(SysColor role);

// Between BeginPaint and EndPaint in kMsgPaint: the PS is clipped to the
// marked region, whose bounding box goes to `update`.
Ps* BeginPaint(Window window, Rect* update);
void EndPaint(Ps* ps);
// A PS for drawing at once outside kMsgPaint (main thread only).
Ps* GetPs(Window window);
void ReleasePs(Ps* ps);

// Boxes and lines include both corner points.
void FillBox(Ps* ps, int x0, int y0, int x1, int y1, Color color);
void DrawLine(Ps* ps, int x0, int y0, int x1, int y1, Color color);
// An outline drawn with the invert mix: drawing it twice restores the window.
void InvertOutline(Ps* ps, int x0, int y0, int x1, int y1);

// The sans-serif font at a pixel height, made narrow enough that its average
// character stays within `averageWidth` pixels (0: no limit).
struct Font {
  int pixelHeight = 15;
  int averageWidth = 0;
};
// Text with its baseline starting at (x, y).
void DrawText(Ps* ps, int x, int y, const std::string& text, const Font& font, Color color);

// A device-independent bitmap: rows bottom row first, each padded to a
// multiple of 4 bytes; 1, 4, 8 or 24 bits per pixel (24: blue, green, red);
// `colors` holds blue-green-red triples for 1, 4 and 8 bits.
struct BitmapInfo {
  int width = 0, height = 0, bitCount = 1;
  const uint8_t* colors = nullptr;
};
int BitmapRowBytes(int width, int bitCount);
// Copies the bitmap's part whose lower-left corner is (srcX, srcY) into the
// rectangle `dest` of the PS, pixel for pixel.
void DrawBitmap(Ps* ps, const BitmapInfo& info, const uint8_t* bits, int srcX, int srcY, const Rect& dest);

// A picture kept by the platform (tool bar faces): a width x height image.
struct Picture;
Picture* CreatePicture(int width, int height, const uint32_t* rgbPixelsTopDown);
void DeletePicture(Picture* picture);
// Copies the part of `picture` at (srcX, srcY) from its top-left corner, of
// size cx x cy, with its top-left corner at window point (x, top y).
void DrawPicture(Ps* ps, const Picture* picture, int srcX, int srcY, int cx, int cy, int x, int y);

// Colour of a window pixel as last painted (tests).
Color PixelAt(Window window, int x, int y);

}  // namespace pf
