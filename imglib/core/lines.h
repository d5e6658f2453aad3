// Run-length lines of 1-bit pages and the conversions between packed rows
// (most significant bit leftmost, 1 = white), change lists and run lines.
//
// A run line is alternating white/black run lengths starting with white, one
// byte for 0..127, two bytes (0x80 | len >> 8, len & 0xFF) for 128..32767,
// ended by three 0 bytes. A consumer stops at the first black run that is 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context.h"

namespace img {

extern const uint8_t kBitReverse[256];
void ReverseBitOrder(uint8_t* data, size_t count);

// Worst-case bytes of one run line of the given width.
inline size_t MaxRunLineBytes(uint32_t width) { return size_t{width} * 2 + 8; }

inline uint8_t* PutRun(uint8_t* w, uint32_t len) {
  if (len < 128) {
    *w++ = static_cast<uint8_t>(len);
  } else {
    *w++ = static_cast<uint8_t>(0x80 | (len >> 8));
    *w++ = static_cast<uint8_t>(len);
  }
  return w;
}

inline uint32_t GetRun(const uint8_t*& r) {
  uint32_t v = *r++;
  if (v & 0x80) v = (v & 0x7F) << 8 | *r++;
  return v;
}

// Calls f(start, length) for every black run of a line, clipped to width.
template <typename F>
inline void ForEachBlackRun(const uint8_t* line, uint32_t width, F&& f) {
  uint32_t pos = 0;
  for (;;) {
    pos += GetRun(line);
    if (*line == 0 || pos >= width) return;
    uint32_t len = GetRun(line);
    if (len > width - pos) len = width - pos;
    if (len) f(pos, len);
    pos += len;
  }
}

// Encodes a packed row of `width` pixels at `out`; returns the end (after the
// terminator). Padding bits after width never produce pixels.
uint8_t* PackedToRunLine(const uint8_t* row, uint32_t width, uint8_t* out);
// Encodes a change list (increasing positions c1, c2, ... ending at or beyond
// width) at `out`; returns the end.
uint8_t* ChangesToRunLine(const uint32_t* changes, size_t count, uint32_t width, uint8_t* out);
// Fills `changes` with the colour-change positions of a line (c1 = first black
// pixel ...), then appends width twice; returns the number of real changes.
// `changes` must hold width + 3 entries.
size_t RunLineToChanges(const uint8_t* line, uint32_t width, uint32_t* changes);
// Writes the packed row of a line, all (width + 7) / 8 bytes and nothing
// after them; the padding bits after width are white.
void ExpandRunLine(const uint8_t* line, uint8_t* row, uint32_t width);
// Sets pixels start..start+length-1 of a packed row to black.
void ClearSpan(uint8_t* row, uint32_t start, uint32_t length);
// The same for length >= 1 in a row of rowBytes bytes: a short run takes one
// masked 32-bit write when that stays inside the row.
void ClearRun(uint8_t* row, size_t rowBytes, uint32_t start, uint32_t length);
// Bytes of a run line up to its content end (where the terminating zeros start).
size_t RunLineContentLength(const uint8_t* line);

// Appending lines to the page being built (StartOneBitPage first).
// The line goes to LineTable[lineIndex], which then moves one step.
void AppendPackedLine(Ctx& c);                     // from c.lineBuffer
void AppendPackedRow(Ctx& c, const uint8_t* row);  // from any packed row
// `count` packed rows lying `stride` bytes apart, in order.
void AppendPackedRows(Ctx& c, const uint8_t* rows, size_t count, size_t stride);
void AppendChanges(Ctx& c, const uint32_t* changes, size_t count);
// Appends a copy of an existing run line.
void AppendRunLine(Ctx& c, const uint8_t* line);
// Appends the line a decoder wrote itself at c.runWritePos (after
// EnsureRunSpace), `end` being just after its terminator.
void AppendBuiltLine(Ctx& c, uint8_t* end);
// Stores the same line as the previous entry again (shared line pairs).
void RepeatLastLine(Ctx& c);
// Number of lines stored so far.
uint32_t LinesStored(const Ctx& c);
// Makes every line not yet stored a white line (for readers that keep what
// they decoded when the data ends early).
void FillRemainingLinesWhite(Ctx& c);

// Page-wide helpers.
void InvertPage(PageBitmap& page);
void FlipRows(PageBitmap& page);

}  // namespace img
