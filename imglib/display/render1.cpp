#include "render1.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "core/lines.h"
#include "rowbits.h"
#include "widen.h"

namespace img {

namespace {

constexpr std::array<uint8_t, 256> MakeGrayFold() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int left = ((i >> 7) & 1) + ((i >> 6) & 1) + ((i >> 3) & 1) + ((i >> 2) & 1);
    int right = ((i >> 5) & 1) + ((i >> 4) & 1) + ((i >> 1) & 1) + (i & 1);
    t[i] = static_cast<uint8_t>(kGrayLevels[left] << 4 | kGrayLevels[right]);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kGrayFoldTable = MakeGrayFold();

// floor(n / d) for n, d below 2^32 by one multiplication (Lemire, Kaser and
// Kurz, "Faster remainder by direct computation", 2019): with
// m = floor(2^64 / d) + 1 the high word of n * m is exact.
struct Divider {
  uint64_t m = 0;
  uint32_t d = 1;
  explicit Divider(uint32_t divisor) : m(divisor > 1 ? ~uint64_t{0} / divisor + 1 : 0), d(divisor) {}
  uint32_t operator()(uint32_t n) const {
    if (d <= 1) return n;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(m) * n) >> 64);
  }
};

// Destination column of every page offset 0 .. limit (offset * 256 / zoom),
// so that each run end is one load instead of a division.
class ColumnMap {
 public:
  ColumnMap(uint32_t limit, const Divider& div) : size_(size_t{limit} + 1) {
    if (size_ > kLocal) {
      heap_.reset(new (std::nothrow) uint32_t[size_]);
      if (!heap_) return;
    }
    uint32_t* m = heap_ ? heap_.get() : local_;
    for (uint32_t x = 0; x <= limit; ++x) m[x] = div(x << 8);
    map_ = m;
  }
  // nullptr when no memory could be had for a very wide page.
  const uint32_t* get() const { return map_; }

 private:
  static constexpr size_t kLocal = 4097;
  size_t size_;
  uint32_t local_[kLocal];
  std::unique_ptr<uint32_t[]> heap_;
  const uint32_t* map_ = nullptr;
};

// Destination columns as (offset * m) >> (16 + shift) with a 16-bit m, for
// views where that equals the column table at every offset (m is 0 where it
// does not), so that eight columns take one multiply-high.
struct ColumnMultiply {
  uint32_t m = 0;
  int shift = 0;
};

ColumnMultiply FindColumnMultiply(const uint32_t* map, uint32_t limit, uint32_t zoom) {
  if (!map || limit >= 32768 || zoom <= 256) return {};
  int s = 31;
  while (s > 16 && ((uint64_t{256} << s) + zoom - 1) / zoom >= 65536) --s;
  const uint64_t m = ((uint64_t{256} << s) + zoom - 1) / zoom;  // the most precise that fits
  if (m >= 65536) return {};
  for (uint32_t p = 0; p <= limit; ++p)
    if (((p * m) >> s) != map[p]) return {};
  return {static_cast<uint32_t>(m), s - 16};
}

#if defined(__SSE2__)
// The changes of a reduced line into change bytes, as DrawScaledLine makes
// them, with the columns, the one-pixel minimum and the start after the run
// before worked out for eight runs at once wherever sixteen run bytes lie
// wholly inside the view (where no run is empty). Returns the column after
// the last run.
template <bool kCount>
uint32_t ReducedChanges(const uint8_t* line, uint32_t scrollX, uint32_t limit, const uint32_t* map,
                        ColumnMultiply mul, uint8_t* bytes) {
  // A run's first column and the column after it: flipped, or counted up
  // and down.
  auto first = [bytes](uint32_t c) { bytes[c] = static_cast<uint8_t>(kCount ? bytes[c] + 1 : bytes[c] ^ 1); };
  auto after = [bytes](uint32_t c) { bytes[c] = static_cast<uint8_t>(kCount ? bytes[c] - 1 : bytes[c] ^ 1); };
  int32_t x = -static_cast<int32_t>(scrollX);
  const int32_t lim = static_cast<int32_t>(limit);
  uint32_t previousEnd = 0;
  auto run = [&](uint32_t s, uint32_t e) {
    const uint32_t d0 = map[s];
    const uint32_t d1 = std::max(map[e], d0 + 1);
    first(std::max(d0, previousEnd));
    after(d1);
    previousEnd = d1;
  };
  auto clamp = [lim](int32_t v) { return static_cast<uint32_t>(std::min(std::max(v, 0), lim)); };
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(lim));
  const __m128i m = _mm_set1_epi16(static_cast<int16_t>(mul.m));
  const __m128i shift = _mm_cvtsi32_si128(mul.shift);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i odd = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
  alignas(16) uint16_t ends[16];
  for (;;) {
    __m128i v;
    if (x < 30000 && LoadSixteen(line, v) && ShortRunsOnly(v)) {
      line += 16;
      if (x < 0) {
        const int32_t next = x + ByteSum(v);
        if (next <= 0) {
          x = next;
          continue;
        }
      }
      const bool inside = x >= 0;
      __m128i a, b;
      x = ClampedRunEnds(v, x, top, a, b);
      if (inside && x <= lim) {
        // Lanes: start and end of four runs each; columns of each.
        const __m128i ca = _mm_srl_epi16(_mm_mulhi_epu16(a, m), shift);
        const __m128i cb = _mm_srl_epi16(_mm_mulhi_epu16(b, m), shift);
        // End columns at least one after the start (odd lanes).
        const __m128i ea = _mm_max_epi16(ca, _mm_slli_si128(_mm_add_epi16(ca, one), 2));
        const __m128i eb = _mm_max_epi16(cb, _mm_slli_si128(_mm_add_epi16(cb, one), 2));
        // Start columns not before the end of the run before (even lanes).
        const __m128i pa = _mm_insert_epi16(_mm_slli_si128(ea, 2), static_cast<int>(previousEnd), 0);
        const __m128i pb = _mm_or_si128(_mm_slli_si128(eb, 2), _mm_srli_si128(ea, 14));
        const __m128i sa = _mm_max_epi16(ca, pa), sb = _mm_max_epi16(cb, pb);
        _mm_store_si128(reinterpret_cast<__m128i*>(ends), _mm_or_si128(_mm_and_si128(odd, ea), _mm_andnot_si128(odd, sa)));
        _mm_store_si128(reinterpret_cast<__m128i*>(ends + 8), _mm_or_si128(_mm_and_si128(odd, eb), _mm_andnot_si128(odd, sb)));
        for (int k = 0; k < 16; k += 2) {
          first(ends[k]);
          after(ends[k + 1]);
        }
        previousEnd = ends[15];
      } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(ends), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(ends + 8), b);
        for (int k = 0; k < 16; k += 2) {
          if (ends[k + 1] > ends[k]) run(ends[k], ends[k + 1]);
        }
      }
      if (x >= lim) break;
      continue;
    }
    uint32_t white, black;
    if (!ReadRunPair(line, white, black)) break;
    const int32_t start = x + static_cast<int32_t>(white);
    x = start + static_cast<int32_t>(black);
    const uint32_t s0 = clamp(start), e0 = clamp(x);
    if (e0 > s0) run(s0, e0);
    if (x >= lim) break;
  }
  return previousEnd;
}
#endif

// Draws the black runs of one page line, shifted left by scrollX and clipped
// to `limit` page pixels, into a packed row at the column scale of `div`
// (destination column = page offset * 256 / zoom). A run keeps at least one
// pixel; when that pixel is also where the next run starts, the next run
// starts after it, so the runs handed to ToggleRow never overlap (their union
// is the same).
void DrawScaledLine(const uint8_t* line, uint32_t scrollX, uint32_t limit, const Divider& div, const uint32_t* map,
                    uint64_t* toggles, uint8_t* changeBytes, ColumnMultiply mul, uint8_t* row, size_t rowBytes) {
  if (!map || !toggles) {  // no scratch memory: one run at a time
    RowBits bits(row, rowBytes);
    ForEachVisibleRun(line, scrollX, limit, [&](uint32_t s, uint32_t e) {
      uint32_t d0 = div(s << 8);
      uint32_t d1 = div(e << 8);
      bits.Clear(d0, d1 > d0 ? d1 - d0 : 1);
    });
    return;
  }
  ToggleRow runs(toggles);
  if (div.d <= 256) {  // 100% or enlarging: every run keeps its length
    const uint32_t end = FlipRunEnds(line, scrollX, limit, [map](uint32_t p) { return map[p]; }, runs);
    if (end > 0) runs.ApplyTo(row, rowBytes, end);
    return;
  }
  uint32_t previousEnd = 0;
  auto changes = [&](auto&& change) {
    ForEachClampedRun(line, scrollX, limit, [&](uint32_t s, uint32_t e) {
      const uint32_t d0 = map[s];
      const uint32_t d1 = std::max(map[e], d0 + 1);
      change(std::max(d0, previousEnd));
      change(d1);
      previousEnd = d1;
    });
  };
  if (changeBytes) {
#if defined(__SSE2__)
    if (mul.m) {
      previousEnd = ReducedChanges<false>(line, scrollX, limit, map, mul, changeBytes);
    } else
#endif
      changes([changeBytes](uint32_t c) { changeBytes[c] ^= 1; });
    if (previousEnd > 0) PackChanges(changeBytes, previousEnd, toggles);
  } else {
    changes([&runs](uint32_t c) { runs.Flip(c); });
  }
  if (previousEnd > 0) runs.ApplyTo(row, rowBytes, previousEnd);
}

// The runs of a reduced line counted into change bytes (see ResolveCounts),
// to be added to those of the other lines of the row; returns the column
// after the last run.
uint32_t CountScaledLine(const uint8_t* line, uint32_t scrollX, uint32_t limit, const uint32_t* map,
                         ColumnMultiply mul, uint8_t* counts) {
#if defined(__SSE2__)
  if (mul.m) return ReducedChanges<true>(line, scrollX, limit, map, mul, counts);
#else
  static_cast<void>(mul);
#endif
  uint32_t previousEnd = 0;
  ForEachClampedRun(line, scrollX, limit, [&](uint32_t s, uint32_t e) {
    const uint32_t d0 = map[s];
    const uint32_t d1 = std::max(map[e], d0 + 1);
    ++counts[d0];
    --counts[d1];
    previousEnd = std::max(previousEnd, d1);
  });
  return previousEnd;
}

// Draws page line i into a packed row (the row's earlier black pixels stay).
struct LineDrawer {
  uint8_t* const* table;
  uint32_t scrollX, limit;
  Divider div;
  const uint32_t* map = nullptr;
  uint64_t* toggles = nullptr;
  uint8_t* changeBytes = nullptr;  // when several changes fall into one byte of a row
  ColumnMultiply mul{};
  // Reducing with several lines drawn into most rows: the lines of a row are
  // counted into changeBytes and drawn together by Settle.
  bool count = false;
  mutable uint32_t counted = 0;
  void operator()(int64_t i, uint8_t* row, size_t rowBytes) const {
    if (count) {
      counted = std::max(counted, CountScaledLine(table[i], scrollX, limit, map, mul, changeBytes));
      return;
    }
    DrawScaledLine(table[i], scrollX, limit, div, map, toggles, changeBytes, mul, row, rowBytes);
  }
  void Settle(uint8_t* row, size_t rowBytes) const {
    if (counted) ResolveCounts(changeBytes, counted, row, rowBytes);
    counted = 0;
  }
};

// The destination of the plain path: rows of the bitmap, top row first.
struct PlainLines {
  uint8_t* dest;
  size_t stride;
  uint32_t rows;
  uint32_t row = 0;
  bool white = true;       // all rows set to white before; else each as it is reached
  int64_t previous = -1;  // page line of the previous row when enlarging
  uint8_t* Line() const { return dest + (rows - 1 - row) * stride; }
  size_t LineBytes() const { return stride; }
  // Enlarging: one page line (or -1 for none) per destination line. A row
  // showing the same page line as the one above is a copy of it.
  void Enlarged(int64_t i, const LineDrawer& draw) {
    if (i >= 0 && i == previous && row > 0) {
      std::memcpy(Line(), Line() + stride, stride);
    } else {
      if (!white) std::memset(Line(), 0xFF, stride);
      if (i >= 0) draw(i, Line(), stride);
    }
    previous = i;
  }
  bool Next() { return ++row < rows; }
  void Finish(bool) {}
};

#if defined(__SSE2__)
// kGrayFold for sixteen bytes of each line at once (32 gray bytes), counting
// instead of looking up: the white pixels of each 2 x 2 block are summed in
// 2-bit and then 4-bit fields, and a count n becomes its gray level as
// 4n, less 5 for three and 1 for four (kGrayLevels: 0, 4, 8, 7, 15).
inline void FoldSixteen(const uint8_t* upper, const uint8_t* lower, uint8_t* out) {
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper));
  const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower));
  const __m128i ones = _mm_set1_epi8(-1);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(u, l), ones)) == 0xFFFF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), ones);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), ones);
    return;
  }
  const __m128i m55 = _mm_set1_epi8(0x55), m33 = _mm_set1_epi8(0x33), m0f = _mm_set1_epi8(0x0F);
  // Shifts cross into the neighbouring byte only with bits the masks drop.
  const __m128i pu = _mm_add_epi8(_mm_and_si128(u, m55), _mm_and_si128(_mm_srli_epi16(u, 1), m55));
  const __m128i pl = _mm_add_epi8(_mm_and_si128(l, m55), _mm_and_si128(_mm_srli_epi16(l, 1), m55));
  // Per byte, gray pixels 0 and 2 (high and low nibble), and 1 and 3.
  const __m128i even = _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(pu, 2), m33), _mm_and_si128(_mm_srli_epi16(pl, 2), m33));
  const __m128i odd = _mm_add_epi8(_mm_and_si128(pu, m33), _mm_and_si128(pl, m33));
  auto level = [](__m128i n) {  // n: 0 .. 4 in each byte
    const __m128i four = _mm_add_epi8(_mm_add_epi8(n, n), _mm_add_epi8(n, n));
    const __m128i three = _mm_and_si128(_mm_cmpeq_epi8(n, _mm_set1_epi8(3)), _mm_set1_epi8(5));
    const __m128i all = _mm_and_si128(_mm_cmpeq_epi8(n, _mm_set1_epi8(4)), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_sub_epi8(four, three), all);
  };
  auto high = [m0f](__m128i v) { return _mm_and_si128(_mm_srli_epi16(v, 4), m0f); };
  auto low = [m0f](__m128i v) { return _mm_and_si128(v, m0f); };
  // Gray byte 2k holds pixels 0 and 1 of line byte k, gray byte 2k + 1 pixels 2 and 3.
  const __m128i first = _mm_or_si128(_mm_slli_epi16(level(high(even)), 4), level(high(odd)));
  const __m128i second = _mm_or_si128(_mm_slli_epi16(level(low(even)), 4), level(low(odd)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(first, second));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(first, second));
}
#endif

// Two gray pixels for every byte pair (upper line byte << 8 | lower line
// byte): the fold table applied to both nibble pairs at once.
const uint16_t* PairFoldTable() {
  static const std::array<uint16_t, 65536> table = [] {
    std::array<uint16_t, 65536> t{};
    for (uint32_t u = 0; u < 256; ++u)
      for (uint32_t l = 0; l < 256; ++l) {
        uint8_t left = kGrayFoldTable[(u & 0xF0) | (l >> 4)];
        uint8_t right = kGrayFoldTable[((u & 0x0F) << 4) | (l & 0x0F)];
        t[u << 8 | l] = static_cast<uint16_t>(right << 8 | left);  // memory order: left first
      }
    return t;
  }();
  return table.data();
}

// PairFoldTable()[u << 8 | u]: two gray pixels for a byte over an equal byte.
const uint16_t* SameLineFoldTable() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t u = 0; u < 256; ++u) t[u] = PairFoldTable()[u << 8 | u];
    return t;
  }();
  return table.data();
}

// The destination of the gray path: two virtual lines, folded in pairs into
// 4-bit rows, top row first.
struct GrayLines {
  uint8_t* dest;
  size_t stride;  // of the 4-bit destination; also the distance of the two lines
  uint32_t rows;
  uint8_t* lines;
  const LineDrawer* draw;
  const uint16_t* pairFold = PairFoldTable();
  const uint16_t* sameFold = SameLineFoldTable();
  uint32_t row = 0;
  int half = 0;  // 0: first virtual line, 1: second
  // Enlarging draws lazily: the page lines of the pair, and of the pair before.
  bool deferred = false;
  int64_t pending[2] = {-1, -1}, previous[2] = {-1, -1};

  uint8_t* Line() const { return lines + half * stride; }
  size_t LineBytes() const { return stride; }
  uint8_t* Out() const { return dest + (rows - 1 - row) * stride; }
  void Reset() { std::memset(lines, 0xFF, 2 * stride); }
  void Enlarged(int64_t i, const LineDrawer&) {
    deferred = true;
    pending[half] = i;
  }
  // Output byte 2k and 2k + 1 come from byte k of the two lines (the fold
  // table for its high and its low nibbles); white stretches go by words.
  void FoldLines() {
    const uint8_t* u = lines;
    const uint8_t* l = lines + stride;
    uint8_t* out = Out();
    const size_t half = stride / 2;
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= half; k += 16) FoldSixteen(u + k, l + k, out + 2 * k);
#endif
    for (; k + 8 <= half; k += 8) {
      uint64_t a, b;
      std::memcpy(&a, u + k, 8);
      std::memcpy(&b, l + k, 8);
      if ((a & b) == ~uint64_t{0}) {
        std::memset(out + 2 * k, 0xFF, 16);
        continue;
      }
      for (size_t j = k; j < k + 8; ++j) {
        uint16_t v = pairFold[u[j] << 8 | l[j]];
        std::memcpy(out + 2 * j, &v, 2);
      }
    }
    for (; k < half; ++k) {
      uint16_t v = pairFold[u[k] << 8 | l[k]];
      std::memcpy(out + 2 * k, &v, 2);
    }
  }
  // FoldLines for a pair of two equal lines (the first), by a table that
  // stays in the first-level cache.
  void FoldSameLine() {
    const uint8_t* u = lines;
    uint8_t* out = Out();
    const size_t half = stride / 2;
    size_t k = 0;
    for (; k + 8 <= half; k += 8) {
      uint64_t a;
      std::memcpy(&a, u + k, 8);
      if (a == ~uint64_t{0}) {
        std::memset(out + 2 * k, 0xFF, 16);
        continue;
      }
      for (size_t j = k; j < k + 8; ++j) std::memcpy(out + 2 * j, &sameFold[u[j]], 2);
    }
    for (; k < half; ++k) std::memcpy(out + 2 * k, &sameFold[u[k]], 2);
  }
  void Fold() {
    if (!deferred) {
      FoldLines();
      Reset();
    } else if (row > 0 && pending[0] == previous[0] && pending[1] == previous[1]) {
      std::memcpy(Out(), Out() + stride, stride);  // the same pair as the row above
    } else {
      if (pending[0] >= 0) (*draw)(pending[0], lines, stride);
      if (pending[1] >= 0 && pending[1] == pending[0]) {
        FoldSameLine();  // both lines of the pair show one page line
        std::memset(lines, 0xFF, stride);
      } else {
        if (pending[1] >= 0) (*draw)(pending[1], lines + stride, stride);
        FoldLines();
        Reset();
      }
    }
    previous[0] = pending[0];
    previous[1] = pending[1];
    pending[0] = pending[1] = -1;
    ++row;
  }
  bool Next() {
    if (half == 0) {
      half = 1;
      return true;
    }
    half = 0;
    Fold();
    return row < rows;
  }
  // A pair left half drawn when the page ends is folded with white below.
  void Finish(bool onLine) {
    if ((half == 1 || onLine) && row < rows) Fold();
  }
};

// The scaled path: one iteration per destination line when enlarging, one per
// page line when reducing; a 32-bit accumulator decides when the other one
// moves on.
template <typename Lines>
void ScaledPath(const PageBitmap& page, uint32_t scrollX, uint32_t scrollY, uint32_t zoomX, uint32_t zoomY,
                uint8_t mask, uint64_t width, uint64_t height, Lines& out, LineDrawer& draw,
                LineStep lineStep = LineStep::kView) {
  const uint32_t w = page.Width, h = page.Height;
  if (scrollX >= w || scrollY >= h || height == 0 || w > kMaxOneBitWidth) return;
  const bool enlarging = zoomY < 256;
  // NOTE: 2^40 / 256 does not fit 32 bits; OR 1 makes it 2^40 / 257, so at
  // zoom 256 one page line in 257 is merged into its neighbour.
  // The exact step of 2^32 at zoom 256 needs the 64-bit accumulator below.
  const uint64_t step = enlarging ? uint64_t{zoomY} << 24
                                  : (uint64_t{1} << 40) / (lineStep == LineStep::kExact ? zoomY : zoomY | 1);
  using Wide = unsigned __int128;
  const Wide covered = Wide{width} * zoomX / 256;
  draw.table = PageLines(page);
  draw.scrollX = scrollX;
  draw.limit = static_cast<uint32_t>(std::min<Wide>(covered, w - scrollX));
  draw.div = Divider(zoomX);
  const ColumnMap map(draw.limit, draw.div);
  const ToggleWords toggles(out.LineBytes());
  draw.map = map.get();
  draw.toggles = toggles.get();
  // From about four page pixels in three columns on, most changes of a text
  // line share a byte of the change row with the change before them: they
  // go into bytes of their own first (measured: slower below, at 300).
  const bool byBytes = zoomX >= 342;
  const ChangeBytes changeBytes(byBytes ? out.LineBytes() * 8 : 0);
  if (byBytes) draw.changeBytes = changeBytes.get();
  if (byBytes) draw.mul = FindColumnMultiply(draw.map, draw.limit, zoomX);
  // Two or more lines drawn into the fullest rows: the rows' lines are
  // counted together. A count byte holds the runs of a row's lines over one
  // column (at most zoomY / 256 + 1 lines with at most zoomX / 512 + 1 runs
  // each) without wrapping.
  uint32_t drawnPerRow = 0;
  const uint64_t fullest = std::min<uint64_t>((uint64_t{zoomY} + 255) / 256, 16);  // the mask repeats every eight
  for (uint64_t k = 0; k < fullest; ++k) drawnPerRow += (mask >> (7 - k % 8)) & 1;
  draw.count = std::is_same_v<Lines, PlainLines> && draw.changeBytes && draw.map && draw.toggles && !enlarging &&
               drawnPerRow >= 2 && (uint64_t{zoomY} / 256 + 1) * (uint64_t{zoomX} / 512 + 1) < 256;
  const uint64_t linesLeft = h - scrollY;
  const uint64_t n = enlarging ? std::min(linesLeft * 256 / zoomY, height)
                               : static_cast<uint64_t>(std::min<Wide>(linesLeft, Wide{height} * zoomY / 256));

  if constexpr (std::is_same_v<Lines, PlainLines>) {
    if (enlarging) {
      // Page line by page line: view row k shows line k * zoomY / 256 below
      // the scroll position; the first row of a line is drawn (the first of
      // a group of eight, so the mask's top bit decides) and the others are
      // copies of it.
      for (uint64_t j = 0, r = 0; r < n; ++j) {
        const uint64_t next = std::min<uint64_t>(n, ((j + 1) * 256 + zoomY - 1) / zoomY);
        out.row = static_cast<uint32_t>(r);
        uint8_t* first = out.Line();
        std::memset(first, 0xFF, out.stride);
        if (mask & 0x80) draw(int64_t{h} - 1 - scrollY - static_cast<int64_t>(j), first, out.stride);
        for (uint8_t* row = first; ++r < next;) {
          row -= out.stride;
          std::memcpy(row, row + out.stride, out.stride);
        }
      }
      out.row = static_cast<uint32_t>(n);
      return;
    }
  }
  int64_t i = int64_t{h} - 1 - scrollY;
  uint64_t acc = 0;  // carries out of 32 bits
  uint8_t bit = 0x01;
  bool onLine = false;
  for (uint64_t k = 0; k < n; ++k) {
    bit = static_cast<uint8_t>(bit >> 1 | bit << 7);
    onLine = true;
    const bool drawn = i >= 0 && i < int64_t{h} && (bit & mask);
    acc += step;
    const bool carry = acc >> 32;
    acc &= 0xFFFFFFFFu;
    if (enlarging) {
      out.Enlarged(drawn ? i : -1, draw);
      bit = 0x01;
      if (carry) --i;
      onLine = false;
      if (!out.Next()) return;
    } else {
      if (drawn) draw(i, out.Line(), out.LineBytes());
      if (carry) {
        draw.Settle(out.Line(), out.LineBytes());
        bit = 0x01;
        onLine = false;
        if (!out.Next()) return;
      }
      --i;
    }
  }
  if (onLine) draw.Settle(out.Line(), out.LineBytes());
  out.Finish(onLine);
}

}  // namespace

const uint8_t kGrayFold[256] = {
#define G(i) kGrayFoldTable[i]
#define G4(i) G(i), G(i + 1), G(i + 2), G(i + 3)
#define G16(i) G4(i), G4(i + 4), G4(i + 8), G4(i + 12)
#define G64(i) G16(i), G16(i + 16), G16(i + 32), G16(i + 48)
    G64(0), G64(64), G64(128), G64(192)
#undef G64
#undef G16
#undef G4
#undef G
};

void RenderOneBitScaled(const PageBitmap& page, uint32_t scrollX, uint32_t scrollY, uint32_t zoomX, uint32_t zoomY,
                        uint8_t lineMask, uint8_t* dest, uint32_t destWidth, uint32_t destHeight, size_t destStride,
                        LineStep lineStep) {
  if (destStride < (uint64_t{destWidth} + 7) / 8 || destHeight == 0) return;
  // An enlarged view copies most rows from the row above, so rows are set to
  // white one by one as they are drawn, and the rows below the page at the end.
  const bool enlarging = zoomX != 0 && zoomY != 0 && zoomY < 256;
  if (enlarging && zoomX == zoomY &&
      RenderOneBitWhole(page, scrollX, scrollY, zoomY, lineMask, dest, destWidth, destHeight, destStride))
    return;
  if (!enlarging) std::memset(dest, 0xFF, destStride * destHeight);
  if (zoomX == 0 || zoomY == 0) return;
  PlainLines out{dest, destStride, destHeight};
  out.white = !enlarging;
  LineDrawer draw{nullptr, 0, 0, Divider(1)};
  ScaledPath(page, scrollX, scrollY, zoomX, zoomY, lineMask, destWidth, destHeight, out, draw, lineStep);
  if (enlarging) std::memset(dest, 0xFF, (destHeight - std::min(out.row, destHeight)) * destStride);
}

namespace {

// Scale to gray when 256 / half is even (half zoom 128, 64, ... 1: 100% and
// the enlargements by a power of two): every 2 x 2 block of the virtual
// lines then shows one page pixel, so every gray pixel is that pixel, black
// or white, and a gray row is the page line drawn as a 1-bit row at zoom
// 2 * half with each bit widened to a nibble. The rows and columns written
// are those of the virtual-line path. False (nothing written) when no scratch
// memory could be had for a very wide view.
bool RenderGrayUnmixed(const PageBitmap& page, uint32_t scrollX, uint32_t scrollY, uint32_t half, uint8_t* dest,
                       uint32_t destWidth, uint32_t destHeight, size_t stride, uint8_t* lines) {
  const uint32_t w = page.Width, h = page.Height;
  if (scrollX >= w || scrollY >= h || destHeight == 0 || w > kMaxOneBitWidth) return true;
  const uint32_t factor = 128 / half;  // view pixels per page pixel
  const size_t bitsBytes = (stride / 4 + 3) & ~size_t{3};  // the 1-bit row, within the 2 * stride of `lines`
  const ToggleWords toggles(bitsBytes);
  if (!toggles.get()) return false;
  const uint32_t limit = std::min(destWidth / factor, w - scrollX);
  const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{h - scrollY} * factor, destHeight));
  auto* const* table = PageLines(page);
  const size_t bytes = stride / 4;  // of the 1-bit row that are widened
  for (uint32_t r = 0; r < rows; r += factor) {
    // The rows showing one page line, the first at `out`: bottom-up, so the
    // others lie just below it in memory.
    const uint32_t copies = std::min(factor, rows - r);
    uint8_t* out = dest + size_t{destHeight - 1 - r} * stride;
    ToggleRow runs(toggles.get());
    const uint8_t* line = table[h - 1 - scrollY - r / factor];
    const uint32_t end = FlipRunEnds(line, scrollX, limit, [factor](uint32_t p) { return p * factor; }, runs);
    if (end == 0) {  // nothing black in view
      std::memset(out - size_t{copies - 1} * stride, 0xFF, size_t{copies} * stride);
      continue;
    }
    std::memset(lines, 0xFF, bitsBytes);
    runs.ApplyTo(lines, bitsBytes, end);
    WidenBytes<4>(lines, bytes, out);
    CopyRowDown(out, stride, copies);
  }
  return true;
}

}  // namespace

void RenderOneBitGray(const PageBitmap& page, uint32_t scrollX, uint32_t scrollY, uint32_t zoom, uint8_t* dest,
                      uint32_t destWidth, uint32_t destHeight, uint8_t* lines) {
  const size_t stride = ((size_t{destWidth} + 7) / 2) & ~size_t{3};
  const uint32_t half0 = std::max<uint32_t>(zoom / 2, 1);
  if (half0 <= 128 && 128 % half0 == 0 &&
      RenderGrayUnmixed(page, scrollX, scrollY, half0, dest, destWidth, destHeight, stride, lines))
    return;
  LineDrawer draw{nullptr, 0, 0, Divider(1)};
  GrayLines out{dest, stride, destHeight, lines, &draw};
  out.Reset();
  uint32_t half = std::max<uint32_t>(zoom / 2, 1);
  ScaledPath(page, scrollX, scrollY, half, half, 0xFF, uint64_t{destWidth} * 2, uint64_t{destHeight} * 2, out, draw);
}

}  // namespace img
