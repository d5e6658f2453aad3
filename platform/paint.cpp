// Presentation spaces over QPainter on the window's surface image.
#include <QApplication>
#include <QPalette>
#include <cstring>
#include <memory>

#include "internal.h"
#include "paint.h"

namespace pf {

namespace {

// Draws into a window's surface image through a Ps, which holds a QPainter, the target image, a
// clip and the box touched so far. BeginPaint and GetPs open one through NewPs; EndPaint and
// ReleasePs close it through FinishPs. Callers count y upwards from the bottom, so the drawing
// calls turn it into Qt's downward rows and add what they covered to `touched`. ReleasePs uses
// that box to have the widget show the change. DrawBitmap steps around the painter and writes rows
// straight into the surface.
QColor ToQColor(Color c) { return QColor::fromRgb(c & 0xFFFFFF); }

// Colours of the 8 pixels of every byte of a 1-bit row, so that a row is
// expanded a byte at a time.
struct MonoTable {
  QRgb px[256][8];
  explicit MonoTable(const QRgb* lut) {
    // The highest bit is the leftmost pixel: for byte 0x80, pixel 0 gets lut[1] and the other
    // seven lut[0].
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k) px[b][k] = lut[(b >> (7 - k)) & 1];
  }
};

// Expands one bottom-up row of `info` (pixels [x0, x1)) into 0xFFRRGGBB.
void ExpandRow(const BitmapInfo& info, const uint8_t* row, const QRgb* lut, const MonoTable* mono, int x0, int x1,
               QRgb* out) {
  switch (info.bitCount) {
    case 1: {
      int x = x0;
      // Single pixels up to a byte boundary, then whole bytes, then the rest. From 5 to 20, pixels
      // 5 to 7 go singly, 8 to 15 come from the table in one copy, and 16 to 19 go singly.
      for (; x < x1 && (x & 7); ++x) *out++ = lut[(row[x >> 3] >> (7 - (x & 7))) & 1];
      for (; x + 8 <= x1; x += 8, out += 8) std::memcpy(out, mono->px[row[x >> 3]], sizeof mono->px[0]);
      for (; x < x1; ++x) *out++ = lut[(row[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    }
    case 4:
      // The high half of a byte is the left pixel: 0x3A gives entry 3, then entry 10.
      for (int x = x0; x < x1; ++x) *out++ = lut[(x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4];
      break;
    case 8:
      for (int x = x0; x < x1; ++x) *out++ = lut[row[x]];
      break;
    default:
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = row + 3 * x;
        *out++ = qRgb(p[2], p[1], p[0]);
      }
  }
}

}  // namespace

Color SystemColor(SysColor role) {
  // Indexed by SysColor, so the order here must follow that enum.
  static constexpr QPalette::ColorRole roles[] = {QPalette::Button, QPalette::Dark,       QPalette::Light,
                                                  QPalette::Window, QPalette::WindowText, QPalette::Mid};
  return QApplication::palette().color(roles[role]).rgb() & 0xFFFFFF;
}

Ps* NewPs(Window w, QImage* target, const QRect& clip, bool direct) {
  auto* ps = new Ps;
  ps->window = w;
  ps->target = target;
  // Kept inside the image, because DrawBitmap relies on the clip to bound its direct writes.
  ps->clip = clip.intersected(target->rect());
  ps->direct = direct;
  ps->painter.begin(target);
  ps->painter.setClipRect(ps->clip);
  return ps;
}

void FinishPs(Ps* ps) {
  ps->painter.end();
  delete ps;
}

// Right and top are exclusive here. With height 100, left 10, bottom 20, right 30, top 50 becomes
// x 10, y 50, 20 wide and 30 high, that is rows 50 to 79.
QRect ToQt(const Ps* ps, const Rect& r) {
  int h = ps->target->height();
  return QRect(r.left, h - r.top, r.right - r.left, r.top - r.bottom);
}

// Corners may come in either order and both are included. With height 100, (10, 20) and (30, 50)
// give x 10, y 49, 21 wide and 31 high.
QRect BoxToQt(const Ps* ps, int x0, int y0, int x1, int y1) {
  int h = ps->target->height();
  int l = std::min(x0, x1), r = std::max(x0, x1), b = std::min(y0, y1), t = std::max(y0, y1);
  return QRect(l, h - 1 - t, r - l + 1, t - b + 1);
}

Ps* BeginPaint(Window window, Rect* update) {
  QRect box = window->invalid.boundingRect();
  // Cleared before any drawing, so an area marked while the window paints stays marked for the
  // next kMsgPaint.
  window->invalid = QRegion();
  // A painter cannot open a null image, so a window without a surface gets a single pixel.
  if (window->surface.isNull()) window->surface = QImage(1, 1, QImage::Format_RGB32);
  Ps* ps = NewPs(window, &window->surface, box, false);
  if (update) {
    // QRect's bottom() is the last row itself, hence the 1: clip rows 50 to 79 of 100 become
    // bottom 20 and top 50.
    int h = window->surface.height();
    *update = {ps->clip.left(), h - ps->clip.bottom() - 1, ps->clip.right() + 1, h - ps->clip.top()};
  }
  // A nonzero answer asks for the default background; a procedure that painted its own returns 0.
  if (CallProc(window->proc, window, kMsgEraseBackground, reinterpret_cast<Param>(ps), 0))
    ps->painter.fillRect(ps->clip, QApplication::palette().color(QPalette::Window));
  return ps;
}

// Requests no widget update: paintEvent copies the surface to the widget once kMsgPaint returns.
void EndPaint(Ps* ps) { FinishPs(ps); }

Ps* GetPs(Window window) {
  if (window->surface.isNull()) window->surface = QImage(1, 1, QImage::Format_RGB32);
  return NewPs(window, &window->surface, window->surface.rect(), true);
}

void ReleasePs(Ps* ps) {
  // Read before FinishPs, which frees the Ps.
  Window w = ps->window;
  QRect touched = ps->touched;
  FinishPs(ps);
  if (w->widget && !touched.isEmpty()) {
    // Remembers what is drawn but not yet on the widget, so UpdateWindow can show it without
    // waiting for the event loop.
    w->unshown += touched;
    w->widget->update(touched);
  }
}

void FillBox(Ps* ps, int x0, int y0, int x1, int y1, Color color) {
  QRect r = BoxToQt(ps, x0, y0, x1, y1);
  ps->painter.fillRect(r, ToQColor(color));
  ps->touched |= r;
}

void DrawLine(Ps* ps, int x0, int y0, int x1, int y1, Color color) {
  int h = ps->target->height();
  ps->painter.setPen(ToQColor(color));
  ps->painter.drawLine(x0, h - 1 - y0, x1, h - 1 - y1);
  ps->touched |= BoxToQt(ps, x0, y0, x1, y1);
}

void InvertOutline(Ps* ps, int x0, int y0, int x1, int y1) {
  QRect r = BoxToQt(ps, x0, y0, x1, y1);
  ps->painter.save();
  // XOR with white flips every colour bit, so a second identical call brings the old pixels back.
  ps->painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  ps->painter.setPen(Qt::NoPen);
  QColor white(Qt::white);
  // Four edges without overlapping corners, so each pixel is inverted once.
  ps->painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), white);
  // A box one row high is finished by the top edge; a second pass over that row would undo it.
  if (r.height() > 1) ps->painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), white);
  if (r.height() > 2) {
    ps->painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), white);
    if (r.width() > 1) ps->painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), white);
  }
  ps->painter.restore();
  ps->touched |= r;
}

QFont QtFont(const Font& font) {
  QFont f = QApplication::font();
  f.setPixelSize(font.pixelHeight);
  // Shrinks one pixel at a time until the average character fits. Size 7 is the smallest tried and
  // is kept even if still too wide; a height of 6 or less is taken as it is.
  for (int size = font.pixelHeight; font.averageWidth > 0 && size > 6; --size) {
    f.setPixelSize(size);
    if (QFontMetrics(f).averageCharWidth() <= font.averageWidth) break;
  }
  return f;
}

void DrawText(Ps* ps, int x, int y, const std::string& text, const Font& font, Color color) {
  // Keeps the last font used, so a run of texts in one font searches for the size once.
  static Font cachedFor{-1, -1};
  static QFont cached;
  if (font.pixelHeight != cachedFor.pixelHeight || font.averageWidth != cachedFor.averageWidth) {
    cached = QtFont(font);
    cachedFor = font;
  }
  const QFont& f = cached;
  ps->painter.setFont(f);
  ps->painter.setPen(ToQColor(color));
  int h = ps->target->height();
  ps->painter.drawText(QPoint(x, h - 1 - y), QString::fromUtf8(text));
  QFontMetrics fm(f);
  // `y` is the baseline, so the touched box starts one ascent above it.
  ps->touched |= QRect(x, h - 1 - y - fm.ascent(), fm.horizontalAdvance(QString::fromUtf8(text)), fm.height());
}

// Rounds up to whole 32-bit words: 10 pixels of 1 bit take 4 bytes, 3 pixels of 24 bits (72 bits)
// take 12.
int BitmapRowBytes(int width, int bitCount) { return ((width * bitCount + 31) / 32) * 4; }

void DrawBitmap(Ps* ps, const BitmapInfo& info, const uint8_t* bits, int srcX, int srcY, const Rect& dest) {
  QImage& img = *ps->target;
  int h = img.height();
  QRgb lut[256];
  int entries = info.bitCount <= 8 ? 1 << info.bitCount : 0;
  for (int i = 0; i < entries; ++i) {
    const uint8_t* c = info.colors ? info.colors + 3 * i : nullptr;
    // Without a colour table entry 0 is black and every other entry white.
    lut[i] = c ? qRgb(c[2], c[1], c[0]) : (i ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  }
  size_t stride = BitmapRowBytes(info.width, info.bitCount);
  // Window column x shows bitmap column srcX + (x - dest.left), window row y
  // bitmap row srcY + (y - dest.bottom); keep both inside the bitmap and the clip.
  int x0 = std::max({dest.left, ps->clip.left(), dest.left - srcX});
  int x1 = std::min({dest.right, ps->clip.right() + 1, dest.left + info.width - srcX});
  int yLow = std::max({dest.bottom, h - 1 - ps->clip.bottom(), dest.bottom - srcY});
  int yHigh = std::min({dest.top, h - ps->clip.top(), dest.bottom + info.height - srcY});
  // Returns while the painter is still open, so the Ps stays usable.
  if (x0 >= x1 || yLow >= yHigh) return;
  ps->painter.end();  // the rows are written straight into the surface
  std::unique_ptr<MonoTable> mono;
  if (info.bitCount == 1) mono = std::make_unique<MonoTable>(lut);
  uint8_t* base = img.bits();
  const qsizetype line = img.bytesPerLine();
  for (int y = yLow; y < yHigh; ++y) {
    const uint8_t* row = bits + stride * static_cast<size_t>(srcY + y - dest.bottom);
    auto* out = reinterpret_cast<QRgb*>(base + line * (h - 1 - y)) + x0;
    ExpandRow(info, row, lut, mono.get(), srcX + x0 - dest.left, srcX + x1 - dest.left, out);
  }
  ps->painter.begin(&img);
  // A newly begun painter has no clip, so it is set again for later calls.
  ps->painter.setClipRect(ps->clip);
  ps->touched |= QRect(x0, h - yHigh, x1 - x0, yHigh - yLow);
}

struct Picture {
  QImage image;
};

Picture* CreatePicture(int width, int height, const uint32_t* rgbPixelsTopDown) {
  auto* p = new Picture;
  p->image = QImage(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(p->image.scanLine(y));
    // Format_RGB32 expects the top byte to be 0xFF, whatever the caller put there.
    for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | rgbPixelsTopDown[size_t(y) * width + x];
  }
  return p;
}

void DeletePicture(Picture* picture) { delete picture; }

void DrawPicture(Ps* ps, const Picture* picture, int srcX, int srcY, int cx, int cy, int x, int y) {
  int h = ps->target->height();
  QRect target(x, h - 1 - y, cx, cy);
  ps->painter.drawImage(target, picture->image, QRect(srcX, srcY, cx, cy));
  ps->touched |= target;
}

Color PixelAt(Window window, int x, int y) {
  const QImage& s = window->surface;
  int qy = s.height() - 1 - y;
  // Points outside give 0, the same value as black; a null surface has no size and ends here too.
  if (x < 0 || qy < 0 || x >= s.width() || qy >= s.height()) return 0;
  return s.pixel(x, qy) & 0xFFFFFF;
}

}  // namespace pf
