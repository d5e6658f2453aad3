// The working state of one library call. Every entry point builds its own
// context on the stack, so calls on different records can run on different
// threads at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "imglib.h"

namespace img {

// An error found at any depth ends the call: it is thrown and caught once at
// the entry point, which does the clean-up and returns the code.
struct Failure {
  ImgResult code;
};
[[noreturn]] void Fail(ImgResult code);

// Limits every page builder checks before allocating.
constexpr uint32_t kMaxOneBitWidth = 32767;           // runs hold at most 32767
constexpr uint32_t kMaxRowStride = 65532;             // RowStride is 16-bit
constexpr uint32_t kMaxHeight = 1u << 20;             // lines of any page
constexpr uint64_t kMaxPixelBytes = 1ull << 30;       // pixel buffer of a colour page
constexpr uint64_t kRunStoreReserve = 1ull << 30;     // address space of a 1-bit page
constexpr uint32_t kRunStoreStep = 32 * 1024;         // commit granularity

constexpr size_t kIoBufferSize = 0x10000;
constexpr size_t kRefillMark = 0xF000;
constexpr size_t kSampleSize = 2080;  // detection's header sample
constexpr uint64_t kInvalidFilePos = ~0ull;

// Tag values of one TIFF directory, shared by detection and the TIFF reader.
struct TiffFields {
  bool bigEndian = false;
  uint32_t width = 0, height = 0;
  uint32_t bitsPerPixel = 1;
  uint32_t bitsPerSampleCount = 1;
  uint32_t bitsPerSampleType = 3;  // SHORT, or LONG from some writers
  uint32_t bitsPerSampleOffset = 0;  // where the values lie when there are more than one
  uint32_t samplesPerPixel = 1;
  uint32_t compression = 1;
  bool hasCompression = false;
  int32_t photometric = -1;  // -1: absent
  uint32_t fillOrder = 1;
  uint32_t orientation = 1;
  uint32_t rowsPerStrip = 0;
  bool hasRowsPerStrip = false;
  uint32_t stripCount = 0, stripType = 0, stripValue = 0;
  bool hasStripOffsets = false;
  uint32_t byteCountCount = 0, byteCountType = 0, byteCountValue = 0;
  bool hasStripByteCounts = false;
  uint32_t xResOffset = 0, yResOffset = 0;
  bool hasXRes = false, hasYRes = false;
  bool resolutionUnitSet = false;  // a ResolutionUnit other than 0 was seen
  uint32_t resolutionUnit = 0;
  uint32_t predictor = 1;
  uint32_t colorMapOffset = 0;
  bool hasColorMap = false;
  uint32_t planarConfig = 1;
  uint32_t t4Options = 0, t6Options = 0;
  bool tiled = false;  // any of the tile tags was seen
  uint32_t tileWidth = 0, tileLength = 0;
  uint32_t tileCount = 0, tileType = 0, tileValue = 0;  // TileOffsets, as the strip fields
  bool hasTileOffsets = false;
  uint32_t extraSamples = 0;
  bool associatedAlpha = false;  // ExtraSamples 1: colours premultiplied by alpha
  uint32_t nextIfd = 0;
  bool cutShort = false;  // the file ends inside the directory's entries
};

// The 64 KB I/O buffer with its marks. A few slack bytes after the end keep
// word-wide readers and writers inside the allocation.
struct IoBuffer {
  uint8_t* start = nullptr;  // owned; freed with the context
  size_t refillMark = kRefillMark;
  size_t lastReadCount = 0;
  uint64_t bufferFilePos = kInvalidFilePos;
  bool bitReverseOnRead = false;
};

// What AppendPackedRow keeps of the row it stored last (lines.cpp), so that
// the same row again costs a copy of its line.
struct PackedRowMemory {
  void* memory = nullptr;              // owned
  uint32_t stored = 0;                 // linesStored just after that row; 0: none
  const uint8_t* lineEnd = nullptr;    // the end of its line
  PackedRowMemory() = default;
  PackedRowMemory(const PackedRowMemory&) = delete;
  PackedRowMemory& operator=(const PackedRowMemory&) = delete;
  ~PackedRowMemory();
};

struct Ctx {
  FileInfo file{};   // working copy of the caller's FileInfo
  PageBitmap page{}; // working copy of the caller's page

  int fd = -1;  // at most one file is open at a time
  uint64_t fileSize = 0;
  IoBuffer io;

  // Save side.
  size_t outPos = 0;
  unsigned bitPos = 0;
  uint64_t outCount = 0;
  int32_t saveType = 0;
  // The save replaces an existing file: what is written goes out to the
  // disk as the save goes on (WriteChunk, WriteRows).
  bool writeBehind = false;
  uint64_t notYetSent = 0;

  // Building a 1-bit page.
  alignas(8) uint8_t lineBuffer[4096 + 16] = {};
  uint32_t lineIndex = 0;
  uint32_t linesStored = 0;
  bool topLineFirst = true;
  uint8_t* runWritePos = nullptr;
  uint8_t* commitEnd = nullptr;
  PackedRowMemory packedRows;

  uint32_t rowBytes = 0, rowStride = 0;

  // Left by detection for its readers.
  uint32_t pcxPlanes = 0;
  TiffFields tiff;
  bool detectedThisCall = false;

  // Options a reader takes from the caller's page record (Photo CD).
  uint32_t requestWord = 0;

  // The caller wants the page's size, depth and resolution only: the load
  // ends where the reader would allocate the page (StopIfDescribing).
  bool describeOnly = false;

  Ctx() = default;
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;
  ~Ctx();
};

}  // namespace img
