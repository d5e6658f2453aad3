// File access through the call's one 64 KB buffer. Reads never hand out bytes
// the file does not have: the bytes after LastReadCount are zero, and cursors
// and streams stop at the real end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context.h"

namespace img {

void AllocIoBuffer(Ctx& c);  // -2 on failure
void OpenImageFile(Ctx& c);  // opens c.file.FileName; -4 on failure
bool TryOpenImageFile(Ctx& c);
void CloseFile(Ctx& c);
uint64_t SeekFile(Ctx& c, int64_t offset, int origin);  // 0 start, 1 current, 2 end
uint64_t FilePosition(Ctx& c);

// Reads up to count (<= 64 KB) bytes to the buffer start; mirrors bit order
// when count is 64 KB and BitReverseOnRead is set. Returns LastReadCount.
size_t ReadChunk(Ctx& c, size_t count);
// Seek + ReadChunk.
size_t ReadChunkAt(Ctx& c, uint64_t offset, size_t count);
// Reads exactly into dst; returns the bytes delivered (short at end of file).
size_t ReadAt(Ctx& c, uint64_t offset, uint8_t* dst, size_t count);
// ReadAt for bytes that must be there: a short read fails with failCode.
void ReadExactAt(Ctx& c, uint64_t offset, uint8_t* dst, size_t count, ImgResult failCode);

// Rows straight between the file and page memory, without the buffer, for
// rows that lie back to back in the file and need no conversion. Worth it
// from rows of this many bytes on; narrower rows go through the buffer.
constexpr size_t kDirectRowBytes = 1024;
// Reads `rows` rows of rowBytes from `offset` into first, first + stride,
// ... (a negative stride fills the page from its bottom row). False when the
// file ends first.
bool ReadRowsAt(Ctx& c, uint64_t offset, uint8_t* first, ptrdiff_t stride, size_t rowBytes, uint32_t rows);

// A view of bytes that are really there.
struct Span {
  const uint8_t* data;
  size_t size;
};
// The valid bytes of the buffer after the last read.
inline Span BufferData(const Ctx& c) { return {c.io.start, c.io.lastReadCount}; }

// The window on a file offset: reuses the buffer when the offset lies within
// 0xE000 bytes after BufferFilePos, otherwise reads 64 KB there.
Span PositionWindow(Ctx& c, uint64_t offset);
// The sliding refill: re-reads from the first unconsumed byte; returns the
// new window starting at that byte.
Span RefillFromUnconsumed(Ctx& c, const uint8_t* cursor);

// Sequential reading of a byte stream through the buffer, refilling in 64 KB
// steps. Next() gives -1 at the end of the file.
class ByteStream {
 public:
  ByteStream(Ctx& c, uint64_t offset);
  int Next() {
    if (p_ == end_ && !Refill()) return -1;
    return *p_++;
  }
  uint8_t Byte(ImgResult failCode) {
    int v = Next();
    if (v < 0) Fail(failCode);
    return static_cast<uint8_t>(v);
  }
  // Copies up to n bytes; returns how many the file had.
  size_t Read(uint8_t* dst, size_t n);
  void ReadExact(uint8_t* dst, size_t n, ImgResult failCode);
  size_t Skip(size_t n);
  uint64_t Position() const { return endPos_ - static_cast<uint64_t>(end_ - p_); }
  // Direct access for fast decoders: the bytes in hand; Refill() when used up.
  const uint8_t*& Cursor() { return p_; }
  const uint8_t* End() const { return end_; }
  bool Refill();

 private:
  Ctx& c_;
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t endPos_;  // file offset of end_
};

// Output side: bytes collect in the buffer at outPos and are flushed with
// WriteChunk (a short write ends the call with -1).
void WriteChunk(Ctx& c, const uint8_t* data, size_t count);
inline uint8_t* OutPtr(Ctx& c) { return c.io.start + c.outPos; }
void FlushOutput(Ctx& c);  // writes start..outPos, adds to outCount, outPos = 0
// Flushes the buffer, then writes the rows first, first + stride, ... from
// memory; adds them to outCount.
void WriteRows(Ctx& c, const uint8_t* first, ptrdiff_t stride, size_t rowBytes, uint32_t rows);
inline void FlushIfPastMark(Ctx& c) {
  if (c.outPos >= c.io.refillMark) FlushOutput(c);
}
void PutByte(Ctx& c, uint8_t v);
void PutBytes(Ctx& c, const void* data, size_t n);  // flushes as needed
void Put16LE(Ctx& c, uint32_t v);
void Put32LE(Ctx& c, uint32_t v);
void Put16BE(Ctx& c, uint32_t v);

namespace testing {
// Writes fail once this many more bytes have been written (a full disk);
// a negative value turns it off.
void FailWritesAfter(long long bytes);
}  // namespace testing

}  // namespace img
