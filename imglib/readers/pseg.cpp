// Page segments: an uncompressed IM image in structured fields, each field
// introduced by 0x5A (IBM MO:DCA / IM image). The raster cells are ORed into
// a packed bitmap of the page (kept white-is-1, so the raster's black bits
// clear it), which then becomes the run lines.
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

// Puts raster bytes (1 = black) in at the cell, row after row: the black
// pixels are ORed in, which on the page's white-is-1 bitmap clears bits.
void PlaceRaster(const Field& f, Cell& cell, uint8_t* bitmap, uint8_t* started, uint32_t pageW, uint32_t pageH) {
  const uint32_t pageRowBytes = (pageW + 7) / 8;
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
      uint8_t* row = bitmap + size_t{y} * pageRowBytes;
      if (!started[y]) std::memset(row, 0xFF, pageRowBytes), started[y] = 1;
      row[at] &= static_cast<uint8_t>(~(v >> shift));
      if (shift && at + 1 < pageRowBytes) row[at + 1] &= static_cast<uint8_t>(~(v << (8 - shift)));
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
  const uint32_t rowBytes = (w + 7) / 8;
  std::unique_ptr<uint8_t, void (*)(void*)> bitmap(static_cast<uint8_t*>(AllocBlock(size_t{rowBytes} * h + 4)),
                                                   FreeBlock);
  if (!bitmap) Fail(IMG_NO_MEMORY);
  // A row is made white when raster data first reaches it; rows that no data
  // reaches are stored as white lines unscanned, so that a large page with
  // little raster data costs what its data costs.
  std::vector<uint8_t> started(h);
  OpenImageFile(c);
  ByteStream in(c, 0);
  Field f;
  Cell cell;
  cell.width = w;
  cell.height = h;
  while (NextField(in, f)) {
    if (f.id == kEndImage) break;
    if (f.id == kCellPosition) TakeCellPosition(f, cell, w, h);
    if (f.id == kRasterData) PlaceRaster(f, cell, bitmap.get(), started.data(), w, h);
  }
  CloseFile(c);
  for (uint32_t y = 0; y < h; ++y) {
    if (started[y]) {
      AppendPackedRow(c, bitmap.get() + size_t{y} * rowBytes);
    } else {
      AppendChanges(c, nullptr, 0);
    }
  }
}

}  // namespace img
