// CCITT fax encoding (ITU-T T.4 modified Huffman, T.4 with EOLs, T.6) of the
// working 1-bit page, straight from its run lines: no line is ever expanded
// to pixels. Codes are ORed, most significant bit first, into the call's
// I/O buffer at c.outPos / c.bitPos; the bytes ahead of the write position
// must be zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../core/context.h"

namespace img {

enum class FaxCoding {
  kMh,  // TIFF compression 2: no EOL, every line padded to a byte boundary
  kG3,  // an EOL before every line, lines not aligned, RTC (six EOLs) at the end
  kG4,  // T.6 two-dimensional, EOFB (two EOLs) at the end
};

// Receives the complete bytes c.io.start[0, count) of the coded data, writes
// them where the file format wants them (it may change them in place, e.g.
// mirror their bit order) and adds what it wrote to c.outCount.
using FaxFlush = void (*)(Ctx& c, size_t count, void* user);
// The plain flush: WriteChunk, then c.outCount += count.
void WriteFaxBytes(Ctx& c, size_t count, void* user);

// Codes every line of c.page, top line first (LineTable entries Height - 1
// down to 0), then the end codes of the coding (G3: RTC, G4: EOFB).
// Clears the I/O buffer first and starts at its beginning (anything the
// caller had there must already be written); c.outCount is not reset.
// After a line, once c.outPos has passed c.io.refillMark (or the buffer
// could not take another line of the page's width), `flush` gets the
// complete bytes and the partly filled byte, if any, moves to the start of
// the cleared buffer: the bytes of the file do not depend on where the
// flushes fall. On return the caller writes the rest: c.io.start[0, outPos)
// and, when c.bitPos is not 0, the partly filled byte at outPos (G4 in TIFF
// writes that byte in every case). A G4 page allocates two change lists
// (-2 when they cannot be had).
void EncodeFaxPage(Ctx& c, FaxCoding coding, FaxFlush flush = WriteFaxBytes, void* user = nullptr);

// The pieces, for callers with their own framing and for the tests.
// Appends `length` (1..25) bits of `value`.
void PutBits(Ctx& c, uint32_t value, unsigned length);
// The T.4 code of a run of n (0..32767) pixels: extended make-up codes of 2560
// while n >= 2560, then a make-up code when n >= 64, then a terminating code.
void PutWhiteRun(Ctx& c, uint32_t n);
void PutBlackRun(Ctx& c, uint32_t n);
// One run line as alternating white and black run codes, always starting
// with a white run (0 when the line starts black) and adding up to `width`.
void CodeLineMh(Ctx& c, const uint8_t* line, uint32_t width);
// The change list of a run line: the positions of the colour changes below
// `width`, strictly increasing (zero-length runs dropped), then four entries
// of `width`. `list` holds width + 8 entries. Returns the number of changes.
size_t LineToChangeList(const uint8_t* line, uint32_t width, uint32_t* list);
// One line in T.6 two-dimensional coding against the reference line; both
// are change lists as LineToChangeList makes them.
void CodeLineT6(Ctx& c, const uint32_t* coding, const uint32_t* reference, uint32_t width);

}  // namespace img
