// Our own artwork for the tool bar faces, drawn at start-up into three
// strips (normal, pressed, disabled) of 16 faces in button order, each strip
// 16 x button width by button height, in the 16 colours of a 4-bit bitmap.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "toolbar.h"

namespace {

// The 16 colours of the strips.
const QVector<QRgb> kColors = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

void Arrow(QPainter& p, QPointF from, QPointF to) {
  p.drawLine(from, to);
  QPointF d = to - from;
  double len = std::hypot(d.x(), d.y());
  if (len == 0) return;
  QPointF u = d / len, n(-u.y(), u.x());
  QPolygonF head{to, to - u * 3.5 + n * 3, to - u * 3.5 - n * 3};
  p.setBrush(p.pen().color());
  p.drawPolygon(head);
  p.setBrush(Qt::NoBrush);
}

void Page(QPainter& p, QRectF r) {
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setBrush(Qt::NoBrush);
}

void Magnifier(QPainter& p, bool plus) {
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(4, 3, 13, 13));
  p.setBrush(Qt::NoBrush);
  QPen thick = p.pen();
  thick.setWidthF(3);
  p.save();
  p.setPen(thick);
  p.drawLine(QPointF(15.5, 14.5), QPointF(21, 20));
  p.restore();
  p.drawLine(QPointF(7, 9.5), QPointF(14, 9.5));
  if (plus) p.drawLine(QPointF(10.5, 6), QPointF(10.5, 13));
}

// One pictogram in a 24 x 24 design box; `ink` is the outline colour and
// `color` says whether fills may use colour (not on disabled faces).
void Glyph(QPainter& p, int index, const QColor& ink, bool color) {
  auto fill = [&](const QColor& c) { return color ? c : QColor(192, 192, 192); };
  p.setPen(QPen(ink, 1));
  switch (index) {
    case 0: {  // open: a folder
      QPolygonF f{{3, 8}, {9, 8}, {11, 6}, {20, 6}, {20, 19}, {3, 19}};
      p.setBrush(fill(QColor(255, 255, 0)));
      p.drawPolygon(f);
      p.setBrush(Qt::NoBrush);
      p.drawLine(QPointF(3, 11), QPointF(20, 11));
      break;
    }
    case 1:  // save: a diskette
      p.setBrush(fill(QColor(0, 0, 128)));
      p.drawRect(QRectF(4, 4, 16, 16));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(7, 4, 10, 6));
      p.setBrush(fill(QColor(128, 128, 128)));
      p.drawRect(QRectF(7, 14, 10, 6));
      p.setBrush(Qt::NoBrush);
      break;
    case 2:  // print: a printer with paper
      Page(p, QRectF(7, 3, 10, 8));
      p.setBrush(fill(QColor(128, 128, 128)));
      p.drawRect(QRectF(3, 10, 18, 8));
      p.setBrush(Qt::NoBrush);
      Page(p, QRectF(7, 15, 10, 6));
      break;
    case 3:  // copy: two pages
      Page(p, QRectF(4, 3, 10, 13));
      Page(p, QRectF(10, 8, 10, 13));
      break;
    case 4:  // paste: a clipboard with a page
      p.setBrush(fill(QColor(128, 0, 0)));
      p.drawRect(QRectF(4, 4, 13, 17));
      p.setBrush(Qt::NoBrush);
      Page(p, QRectF(10, 9, 10, 12));
      break;
    case 5:  // invert: half black, half white
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 4, 16, 16));
      p.setBrush(ink);
      p.drawRect(QRectF(12, 4, 8, 16));
      p.setBrush(Qt::NoBrush);
      break;
    case 6:  // flip vertical
      Arrow(p, {12, 11}, {12, 3});
      Arrow(p, {12, 13}, {12, 21});
      p.drawLine(QPointF(4, 12), QPointF(20, 12));
      break;
    case 7:  // mirror
      Arrow(p, {11, 12}, {3, 12});
      Arrow(p, {13, 12}, {21, 12});
      p.drawLine(QPointF(12, 4), QPointF(12, 20));
      break;
    case 8:  // next page
      Page(p, QRectF(4, 3, 11, 15));
      p.setPen(QPen(fill(QColor(0, 0, 128)), 2));
      Arrow(p, {10, 14}, {20, 20});
      break;
    case 9:  // previous page
      Page(p, QRectF(9, 3, 11, 15));
      p.setPen(QPen(fill(QColor(0, 0, 128)), 2));
      Arrow(p, {14, 14}, {4, 20});
      break;
    case 10: {  // go to page
      Page(p, QRectF(5, 3, 14, 18));
      QFont f;
      f.setPixelSize(11);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRectF(5, 5, 14, 14), Qt::AlignCenter, "#");
      break;
    }
    case 11: {  // 100%
      QFont f;
      f.setPixelSize(10);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRectF(0, 4, 24, 16), Qt::AlignCenter, "1:1");
      break;
    }
    case 12:  // fit to width
      p.drawLine(QPointF(3, 5), QPointF(3, 19));
      p.drawLine(QPointF(21, 5), QPointF(21, 19));
      Arrow(p, {12, 12}, {5, 12});
      Arrow(p, {12, 12}, {19, 12});
      break;
    case 13:  // fit to window
      p.drawRect(QRectF(3, 3, 18, 18));
      Arrow(p, {9, 9}, {5, 5});
      Arrow(p, {15, 9}, {19, 5});
      Arrow(p, {9, 15}, {5, 19});
      Arrow(p, {15, 15}, {19, 19});
      break;
    case 14:
      Magnifier(p, false);
      break;
    default:
      Magnifier(p, true);
  }
}

void Face(QPainter& p, int index, int state, int w, int h) {
  QColor face(192, 192, 192), light(255, 255, 255), dark(128, 128, 128), black(0, 0, 0);
  p.fillRect(QRect(0, 0, w, h), face);
  bool pressed = state == 1;
  p.setPen(pressed ? dark : light);
  p.drawLine(0, 0, w - 2, 0);
  p.drawLine(0, 0, 0, h - 2);
  p.setPen(pressed ? light : dark);
  p.drawLine(1, h - 1, w - 1, h - 1);
  p.drawLine(w - 1, 1, w - 1, h - 1);
  p.save();
  double scale = std::min(w, h) / 24.0 * 0.92;
  p.translate((w - 24 * scale) / 2 + (pressed ? 1 : 0), (h - 24 * scale) / 2 + (pressed ? 1 : 0));
  p.scale(scale, scale);
  if (state == 2) {
    // Disabled: an embossed gray pictogram.
    p.save();
    p.translate(1, 1);
    Glyph(p, index, light, false);
    p.restore();
    Glyph(p, index, dark, false);
  } else {
    Glyph(p, index, black, true);
  }
  p.restore();
}

}  // namespace

pf::Picture* MakeToolbarStrip(int state, int buttonWidth, int buttonHeight) {
  QImage strip(16 * buttonWidth, buttonHeight, QImage::Format_RGB32);
  {
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < 16; ++i) {
      p.save();
      p.translate(i * buttonWidth, 0);
      p.setClipRect(0, 0, buttonWidth, buttonHeight);
      Face(p, i, state, buttonWidth, buttonHeight);
      p.restore();
    }
  }
  // Down to 4 bits per pixel, then kept as plain pixels.
  QImage four = strip.convertToFormat(QImage::Format_Indexed8, kColors, Qt::ThresholdDither);
  std::vector<uint32_t> px(size_t(strip.width()) * strip.height());
  for (int y = 0; y < strip.height(); ++y)
    for (int x = 0; x < strip.width(); ++x) px[size_t(y) * strip.width() + x] = four.pixel(x, y) & 0xFFFFFF;
  return pf::CreatePicture(strip.width(), strip.height(), px.data());
}
