#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "lines.h"
#include "memory.h"

namespace img {

Ctx::~Ctx() {
  if (fd >= 0) ::close(fd);
  FreeBlock(io.start);
}

void AllocIoBuffer(Ctx& c) {
  if (c.io.start) return;
  // 16 slack bytes: word-wide readers and writers may touch just past the end.
  c.io.start = static_cast<uint8_t*>(AllocBlock(kIoBufferSize + 16));
  if (!c.io.start) Fail(IMG_NO_MEMORY);
  c.io.refillMark = kRefillMark;
  c.io.lastReadCount = 0;
  c.io.bufferFilePos = kInvalidFilePos;
}

bool TryOpenImageFile(Ctx& c) {
  CloseFile(c);
  if (memchr(c.file.FileName, 0, sizeof c.file.FileName) == nullptr) return false;
  // Without O_NONBLOCK, opening a named pipe waits for a writer, possibly
  // for ever; a pipe then has no bytes to read (its size is 0), like any
  // other file that is not a regular one. Reads block as usual afterwards.
  int fd = ::open(c.file.FileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  c.fd = fd;
  c.fileSize = static_cast<uint64_t>(st.st_size);
  return true;
}

void OpenImageFile(Ctx& c) {
  if (!TryOpenImageFile(c)) Fail(IMG_NOT_FOUND);
}

void CloseFile(Ctx& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
}

uint64_t SeekFile(Ctx& c, int64_t offset, int origin) {
  static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t r = lseek(c.fd, offset, kWhence[origin < 0 || origin > 2 ? 0 : origin]);
  if (r < 0) Fail(IMG_IO_ERROR);
  return static_cast<uint64_t>(r);
}

uint64_t FilePosition(Ctx& c) { return SeekFile(c, 0, 1); }

// Reads until count bytes or the end of the file; at `offset` when it is not
// negative, otherwise at the current position.
static size_t ReadFully(int fd, uint8_t* dst, size_t count, int64_t offset = -1) {
  size_t got = 0;
  while (got < count) {
    ssize_t n = offset < 0 ? ::read(fd, dst + got, count - got)
                           : ::pread(fd, dst + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(IMG_IO_ERROR);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

size_t ReadChunk(Ctx& c, size_t count) {
  count = std::min(count, kIoBufferSize);
  size_t got = ReadFully(c.fd, c.io.start, count);
  // Nothing stale stays behind the delivered bytes.
  std::memset(c.io.start + got, 0, kIoBufferSize + 16 - got);
  c.io.lastReadCount = got;
  if (count == kIoBufferSize && c.io.bitReverseOnRead) ReverseBitOrder(c.io.start, got);
  return got;
}

size_t ReadChunkAt(Ctx& c, uint64_t offset, size_t count) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) Fail(IMG_BAD_DATA);
  SeekFile(c, static_cast<int64_t>(offset), 0);
  return ReadChunk(c, count);
}

size_t ReadAt(Ctx& c, uint64_t offset, uint8_t* dst, size_t count) {
  if (offset >= c.fileSize) return 0;
  return ReadFully(c.fd, dst, count, static_cast<int64_t>(offset));
}

void ReadExactAt(Ctx& c, uint64_t offset, uint8_t* dst, size_t count, ImgResult failCode) {
  if (ReadAt(c, offset, dst, count) != count) Fail(failCode);
}

namespace {

// Rows of one preadv / writev call (IOV_MAX is 1024).
constexpr uint32_t kRowsPerCall = 512;

// Fills v with the rows [row, row + count).
void RowVectors(iovec* v, const uint8_t* first, ptrdiff_t stride, size_t rowBytes, uint32_t row, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) v[i] = {const_cast<uint8_t*>(first + (ptrdiff_t{row} + i) * stride), rowBytes};
}

// Steps past the n bytes a call moved; returns the index of the first
// vector not yet done.
size_t Consume(iovec* v, size_t at, size_t n) {
  while (n > 0) {
    if (n >= v[at].iov_len) {
      n -= v[at].iov_len;
      ++at;
    } else {
      v[at].iov_base = static_cast<uint8_t*>(v[at].iov_base) + n;
      v[at].iov_len -= n;
      n = 0;
    }
  }
  return at;
}

}  // namespace

bool ReadRowsAt(Ctx& c, uint64_t offset, uint8_t* first, ptrdiff_t stride, size_t rowBytes, uint32_t rows) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) Fail(IMG_BAD_DATA);
  iovec v[kRowsPerCall];
  for (uint32_t row = 0; row < rows;) {
    const uint32_t count = std::min(kRowsPerCall, rows - row);
    RowVectors(v, first, stride, rowBytes, row, count);
    for (size_t at = 0; at < count;) {
      ssize_t n = ::preadv(c.fd, v + at, static_cast<int>(count - at), static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(IMG_IO_ERROR);
      }
      if (n == 0) return false;
      offset += static_cast<uint64_t>(n);
      at = Consume(v, at, static_cast<size_t>(n));
    }
    row += count;
  }
  return true;
}

Span PositionWindow(Ctx& c, uint64_t offset) {
  if (c.io.bufferFilePos != kInvalidFilePos && offset >= c.io.bufferFilePos &&
      offset - c.io.bufferFilePos < 0xE000) {
    size_t at = static_cast<size_t>(offset - c.io.bufferFilePos);
    size_t have = c.io.lastReadCount > at ? c.io.lastReadCount - at : 0;
    return {c.io.start + at, have};
  }
  c.io.bufferFilePos = offset;
  ReadChunkAt(c, offset, kIoBufferSize);
  return BufferData(c);
}

Span RefillFromUnconsumed(Ctx& c, const uint8_t* cursor) {
  size_t consumed = static_cast<size_t>(cursor - c.io.start);
  if (consumed > c.io.lastReadCount) consumed = c.io.lastReadCount;
  uint64_t base = c.io.bufferFilePos;
  if (base == kInvalidFilePos) {
    // The window was not positioned by offset: derive it from the file position.
    base = FilePosition(c) - c.io.lastReadCount;
  }
  uint64_t next = base + consumed;
  c.io.bufferFilePos = next;
  ReadChunkAt(c, next, kIoBufferSize);
  return BufferData(c);
}

ByteStream::ByteStream(Ctx& c, uint64_t offset) : c_(c), p_(nullptr), end_(nullptr), endPos_(offset) {
  c_.io.bufferFilePos = kInvalidFilePos;
  SeekFile(c_, static_cast<int64_t>(std::min<uint64_t>(offset, INT64_MAX)), 0);
}

bool ByteStream::Refill() {
  size_t got = ReadChunk(c_, kIoBufferSize);
  c_.io.bufferFilePos = endPos_;
  p_ = c_.io.start;
  end_ = c_.io.start + got;
  endPos_ += got;
  return got > 0;
}

size_t ByteStream::Read(uint8_t* dst, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (p_ == end_ && !Refill()) break;
    size_t take = std::min(n - done, static_cast<size_t>(end_ - p_));
    std::memcpy(dst + done, p_, take);
    p_ += take;
    done += take;
  }
  return done;
}

void ByteStream::ReadExact(uint8_t* dst, size_t n, ImgResult failCode) {
  if (Read(dst, n) != n) Fail(failCode);
}

size_t ByteStream::Skip(size_t n) {
  size_t done = 0;
  while (done < n) {
    if (p_ == end_ && !Refill()) break;
    size_t take = std::min(n - done, static_cast<size_t>(end_ - p_));
    p_ += take;
    done += take;
  }
  return done;
}

namespace {
std::atomic<long long> g_writeBudget{-1};
}  // namespace

namespace testing {
void FailWritesAfter(long long bytes) { g_writeBudget.store(bytes); }
}  // namespace testing

namespace {

// A file that replaces another is written out by the filesystem at the
// rename over the old one (ext4 and others do so, against a crash leaving
// an empty file), and the rename waits while it submits all of it. Started
// every few megabytes while the rest is still being made, that writing
// overlaps the save's own work: a 36 MB picture replaces its old copy in a
// tenth to a seventh less wall time (4 and 16 MB steps measured no better). Only
// pages not yet on their way are submitted; a new file is left to the
// kernel's own timing, as nothing waits for it.
constexpr uint64_t kWriteBehindBytes = uint64_t{8} << 20;

void WriteBehind(Ctx& c, size_t written) {
#ifdef SYNC_FILE_RANGE_WRITE
  if (!c.writeBehind) return;
  c.notYetSent += written;
  if (c.notYetSent < kWriteBehindBytes) return;
  c.notYetSent = 0;
  sync_file_range(c.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)c, (void)written;
#endif
}

}  // namespace

void WriteChunk(Ctx& c, const uint8_t* data, size_t count) {
  long long budget = g_writeBudget.load(std::memory_order_relaxed);
  if (budget >= 0) {
    // A disk that fills up: what fits is written, then the write comes up short.
    size_t fits = std::min<size_t>(count, static_cast<size_t>(budget));
    g_writeBudget.store(budget - static_cast<long long>(fits));
    if (fits < count) {
      Fail(IMG_IO_ERROR);
    }
  }
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(c.fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(IMG_IO_ERROR);
    done += static_cast<size_t>(n);
  }
  WriteBehind(c, count);
}

void FlushOutput(Ctx& c) {
  WriteChunk(c, c.io.start, c.outPos);
  c.outCount += c.outPos;
  c.outPos = 0;
}

void WriteRows(Ctx& c, const uint8_t* first, ptrdiff_t stride, size_t rowBytes, uint32_t rows) {
  FlushOutput(c);
  if (g_writeBudget.load(std::memory_order_relaxed) >= 0) {
    // A test's full disk counts every byte: row by row through WriteChunk.
    for (uint32_t y = 0; y < rows; ++y) WriteChunk(c, first + ptrdiff_t{y} * stride, rowBytes);
  } else {
    iovec v[kRowsPerCall];
    for (uint32_t row = 0; row < rows;) {
      const uint32_t count = std::min(kRowsPerCall, rows - row);
      RowVectors(v, first, stride, rowBytes, row, count);
      for (size_t at = 0; at < count;) {
        ssize_t n = ::writev(c.fd, v + at, static_cast<int>(count - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(IMG_IO_ERROR);
        at = Consume(v, at, static_cast<size_t>(n));
      }
      WriteBehind(c, count * rowBytes);
      row += count;
    }
  }
  c.outCount += uint64_t{rows} * rowBytes;
}

void PutByte(Ctx& c, uint8_t v) {
  if (c.outPos >= kIoBufferSize) FlushOutput(c);
  c.io.start[c.outPos++] = v;
}

void PutBytes(Ctx& c, const void* data, size_t n) {
  const uint8_t* s = static_cast<const uint8_t*>(data);
  while (n > 0) {
    if (c.outPos >= kIoBufferSize) FlushOutput(c);
    size_t take = std::min(n, kIoBufferSize - c.outPos);
    std::memcpy(c.io.start + c.outPos, s, take);
    c.outPos += take;
    s += take;
    n -= take;
  }
}

void Put16LE(Ctx& c, uint32_t v) {
  PutByte(c, static_cast<uint8_t>(v));
  PutByte(c, static_cast<uint8_t>(v >> 8));
}
void Put32LE(Ctx& c, uint32_t v) {
  Put16LE(c, v & 0xFFFF);
  Put16LE(c, v >> 16);
}
void Put16BE(Ctx& c, uint32_t v) {
  PutByte(c, static_cast<uint8_t>(v >> 8));
  PutByte(c, static_cast<uint8_t>(v));
}

}  // namespace img
