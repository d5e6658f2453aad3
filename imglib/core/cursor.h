// Bounds-checked reading of bytes that are in memory: running past the end is
// an error with the cursor's code, never a zero or a stale byte. Also the
// byte-order loads and stores that headers in memory are read and built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "context.h"

namespace img {

inline uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
inline uint32_t Be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
inline uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

inline void StoreLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  StoreLe16(p, v);
  StoreLe16(p + 2, v >> 16);
}
inline void StoreBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size, ImgResult failCode = IMG_BAD_HEADER)
      : data_(data), size_(size), failCode_(failCode) {}

  size_t Size() const { return size_; }
  size_t Pos() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  bool Has(size_t n) const { return n <= size_ - pos_; }
  const uint8_t* Data() const { return data_; }
  const uint8_t* Here() const { return data_ + pos_; }

  void Seek(size_t pos) {
    if (pos > size_) Fail(failCode_);
    pos_ = pos;
  }
  void Skip(size_t n) {
    Need(n);
    pos_ += n;
  }
  const uint8_t* Bytes(size_t n) {
    Need(n);
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  void Copy(void* dst, size_t n) { std::memcpy(dst, Bytes(n), n); }
  Cursor Sub(size_t n) { return Cursor(Bytes(n), n, failCode_); }

  uint8_t U8() { return *Bytes(1); }
  uint32_t U16LE() { return Le16(Bytes(2)); }
  uint32_t U32LE() { return Le32(Bytes(4)); }
  uint32_t U16BE() { return Be16(Bytes(2)); }
  uint32_t U32BE() { return Be32(Bytes(4)); }
  uint32_t U16(bool bigEndian) { return bigEndian ? U16BE() : U16LE(); }
  uint32_t U32(bool bigEndian) { return bigEndian ? U32BE() : U32LE(); }

  // Reads at an absolute position without moving the cursor.
  uint8_t U8At(size_t at) const { return *At(at, 1); }
  uint32_t U16LEAt(size_t at) const { return Le16(At(at, 2)); }
  uint32_t U32LEAt(size_t at) const { return Le32(At(at, 4)); }
  uint32_t U16BEAt(size_t at) const { return Be16(At(at, 2)); }
  uint32_t U32BEAt(size_t at) const { return Be32(At(at, 4)); }

 private:
  void Need(size_t n) const {
    if (n > size_ - pos_) Fail(failCode_);
  }
  const uint8_t* At(size_t at, size_t n) const {
    if (at > size_ || n > size_ - at) Fail(failCode_);
    return data_ + at;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  ImgResult failCode_;
};

}  // namespace img
