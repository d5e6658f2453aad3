// Page segments: an uncompressed IM image in structured fields, each field
// introduced by 0x5A (IBM MO:DCA / IM image). The black bits of the raster
// cells are cleared out of white-is-1 packed rows of the page, which then
// become the run lines.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/lines.h"
#include "../core/memory.h"
#include "readers.h"

namespace img {

namespace {

constexpr uint8_t kIntroducer = 0x5A;
constexpr uint32_t kCellPosition = 0xD3AC7B;
constexpr uint32_t kRasterData = 0xD3EE7B;
constexpr uint32_t kEndImage = 0xD3A97B;

// One field: identifier and the data after the head (and any extension).
struct Field {
  uint32_t id = 0;
  std::vector<uint8_t> body;  // bytes after the length word
  size_t dataAt = 0;          // index of the data in body
  Cursor Data() const { return Cursor(body.data() + dataAt, body.size() - dataAt); }
};

// Reads the next field; false at the end of the file or at a byte that is no
// introducer (which ends the walk, as does a length too short for a head).
bool NextField(ByteStream& in, Field& f) {
  if (in.Next() != kIntroducer) return false;
  int hi = in.Next(), lo = in.Next();
  if (lo < 0) return false;
  uint32_t length = static_cast<uint32_t>(hi) << 8 | static_cast<uint32_t>(lo);
  if (length < 8) return false;
  f.body.resize(length - 2);
  // A field cut short by the end of the file keeps the bytes it has.
  f.body.resize(in.Read(f.body.data(), f.body.size()));
  if (f.body.size() < 6) return false;
  f.id = Be32(f.body.data()) >> 8;
  f.dataAt = 6;
  if ((f.body[3] & 1) && f.body.size() > 6) f.dataAt = std::min(f.body.size(), size_t{6} + f.body[6]);
  return true;
}

// The cell the raster data fills, and where the next raster byte goes.
struct Cell {
  uint32_t x = 0, y = 0, width, height;
  uint32_t row = 0, byteInRow = 0;  // row counted from the cell's top
};

uint32_t OrDefault(uint32_t v, uint32_t whenFfff) { return v == 0xFFFF ? whenFfff : v; }

void TakeCellPosition(const Field& f, Cell& cell, uint32_t pageW, uint32_t pageH) {
  Cursor d = f.Data();
  cell = Cell{};
  cell.x = d.U16BE();
  cell.y = d.U16BE();
  cell.width = OrDefault(d.U16BE(), pageW);
  cell.height = OrDefault(d.U16BE(), pageH);
  // The fill size (+17, +19) repeats the cell in other writers' output; the
  // cell alone is placed here.
}

// The black bits of the raster bytes until the page's lines are made.
// NOTE: a packed bitmap of the page costs a whole row for every row a raster
// byte reaches (and with large pages far more), so that a few kilobytes of
// thin or scattered cells would cost the 268 MB of a 32767 x 65535 page.
// The bytes are kept as a list per row first; once the list would be a
// quarter of the bitmap's size they go into the bitmap, which the data has
// then paid for. The black bits of a byte are ANDed out of a white row, so
// the order they are applied in does not matter.
class PageBits {
 public:
  PageBits(uint32_t width, uint32_t height)
      : rowBytes_((width + 7) / 8), height_(height), first_(height, kNone) {}

  uint32_t RowBytes() const { return rowBytes_; }

  // Clears the `black` bits of byte `at` of row y (both inside the page).
  void Clear(uint32_t y, uint32_t at, uint8_t black) {
    if (bitmap_) {
      BitmapRow(y)[at] &= static_cast<uint8_t>(~black);
      return;
    }
    marks_.push_back({first_[y], static_cast<uint16_t>(at), black});
    first_[y] = static_cast<uint32_t>(marks_.size() - 1);
    if (marks_.size() * sizeof(Mark) > BitmapBytes() / 4) ToBitmap();
  }

  // One line per row: the rows no byte reached are white lines.
  void AppendLines(Ctx& c) {
    if (bitmap_) {
      for (uint32_t y = 0; y < height_; ++y) {
        if (started_[y]) {
          AppendPackedRow(c, bitmap_.get() + size_t{y} * rowBytes_);
        } else {
          AppendChanges(c, nullptr, 0);
        }
      }
      return;
    }
    std::vector<uint8_t> row(size_t{rowBytes_} + 4);
    for (uint32_t y = 0; y < height_; ++y) {
      if (first_[y] == kNone) {
        AppendChanges(c, nullptr, 0);
        continue;
      }
      std::memset(row.data(), 0xFF, rowBytes_);
      for (uint32_t m = first_[y]; m != kNone; m = marks_[m].next)
        row[marks_[m].at] &= static_cast<uint8_t>(~marks_[m].black);
      AppendPackedRow(c, row.data());
    }
  }

 private:
  struct Mark {
    uint32_t next;  // the row's mark before this one, or kNone
    uint16_t at;    // rows hold at most 4096 bytes
    uint8_t black;
  };
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  size_t BitmapBytes() const { return size_t{rowBytes_} * height_ + 4; }

  uint8_t* BitmapRow(uint32_t y) {
    uint8_t* row = bitmap_.get() + size_t{y} * rowBytes_;
    if (!started_[y]) std::memset(row, 0xFF, rowBytes_), started_[y] = 1;
    return row;
  }

  void ToBitmap() {
    bitmap_.reset(static_cast<uint8_t*>(AllocBlock(BitmapBytes())));
    if (!bitmap_) Fail(IMG_NO_MEMORY);
    started_.assign(height_, 0);
    for (uint32_t y = 0; y < height_; ++y)
      for (uint32_t m = first_[y]; m != kNone; m = marks_[m].next)
        BitmapRow(y)[marks_[m].at] &= static_cast<uint8_t>(~marks_[m].black);
    std::vector<Mark>().swap(marks_);
    std::vector<uint32_t>().swap(first_);
  }

  const uint32_t rowBytes_, height_;
  std::vector<uint32_t> first_;  // each row's last mark, or kNone
  std::vector<Mark> marks_;
  std::unique_ptr<uint8_t, void (*)(void*)> bitmap_{nullptr, FreeBlock};
  std::vector<uint8_t> started_;  // with the bitmap: the rows made white
};

// Puts raster bytes (1 = black) in at the cell, row after row: the black
// pixels are cleared out of the page's white-is-1 rows.
void PlaceRaster(const Field& f, Cell& cell, PageBits& page, uint32_t pageH) {
  const uint32_t pageRowBytes = page.RowBytes();
  const uint32_t cellRowBytes = (cell.width + 7) / 8;
  if (cellRowBytes == 0) return;
  const unsigned shift = cell.x % 8;
  const uint32_t firstByte = cell.x / 8;
  for (size_t i = f.dataAt; i < f.body.size(); ++i) {
    uint32_t y = cell.y + cell.row;
    uint32_t at = firstByte + cell.byteInRow;
    // NOTE: raster bytes that fall outside the page are dropped.
    if (y < pageH && at < pageRowBytes) {
      uint8_t v = f.body[i];
      page.Clear(y, at, static_cast<uint8_t>(v >> shift));
      if (shift && at + 1 < pageRowBytes) page.Clear(y, at + 1, static_cast<uint8_t>(v << (8 - shift)));
    }
    if (++cell.byteInRow == cellRowBytes) {
      cell.byteInRow = 0;
      ++cell.row;
    }
  }
}

}  // namespace

void ReadPseg(Ctx& c) {
  // The size comes from the Image Input Descriptor that detection read.
  StartOneBitPage(c, true);
  const uint32_t w = c.page.Width, h = c.page.Height;
  PageBits page(w, h);
  OpenImageFile(c);
  ByteStream in(c, 0);
  Field f;
  Cell cell;
  cell.width = w;
  cell.height = h;
  while (NextField(in, f)) {
    if (f.id == kEndImage) break;
    if (f.id == kCellPosition) TakeCellPosition(f, cell, w, h);
    if (f.id == kRasterData) PlaceRaster(f, cell, page, h);
  }
  CloseFile(c);
  page.AppendLines(c);
}

}  // namespace img
