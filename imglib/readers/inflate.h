// The zlib stream decoder (RFC 1950 framing around RFC 1951 deflate data:
// stored, fixed and dynamic Huffman blocks), for TIFF Deflate strips.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img {

// Compressed bytes in hand; refill makes more available (moving or replacing
// the window from `cur` on) and returns false when there are no more.
struct InflateSource {
  const uint8_t* cur = nullptr;
  const uint8_t* end = nullptr;
  bool (*refill)(InflateSource&) = nullptr;
  void* owner = nullptr;
};

// Where decoded bytes go. Decoding stops once `limit` bytes are out: the
// caller knows how much it wants and nothing past that is ever written.
struct InflateOutput {
  void (*put)(InflateOutput&, const uint8_t* data, size_t n) = nullptr;
  void* owner = nullptr;
  uint64_t limit = 0;
};

enum class InflateEnd {
  kLimit,      // `limit` bytes delivered (the rest of the stream is not read)
  kStreamEnd,  // the final block ended before the limit
  kDataEnd,    // the compressed data ran out inside the stream
  kBad,        // a bad header, block type, code set, code or distance
};

// The decoder's tables and output window, for any number of streams of up
// to `maxOutput` bytes out each (a page's strips share one). Fails with -2
// when the memory cannot be allocated.
class InflateMemory {
 public:
  explicit InflateMemory(uint64_t maxOutput);
  ~InflateMemory();
  InflateMemory(const InflateMemory&) = delete;
  InflateMemory& operator=(const InflateMemory&) = delete;
  uint64_t MaxOutput() const { return maxOutput_; }
  uint8_t* Block() const { return block_; }

 private:
  uint64_t maxOutput_;
  uint8_t* block_;
};

// Decodes one zlib stream into out (out.limit no more than mem.MaxOutput());
// every byte decoded before the end is delivered. The Adler-32 trailer is not
// read: a stream is judged by whether it yields the bytes wanted, as libtiff
// reads Deflate strips, so a strip cut after its last block or with a wrong
// checksum still loads.
InflateEnd Inflate(InflateSource& src, InflateOutput& out, InflateMemory& mem);
// The same with memory of its own.
InflateEnd Inflate(InflateSource& src, InflateOutput& out);

}  // namespace img
