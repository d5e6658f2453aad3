// The code words of ITU-T T.4 (tables 2 and 3: terminating, make-up and
// extended make-up codes; the end-of-line code) and T.6 (table 1: the
// two-dimensional mode codes), shared by the fax decoder and encoder. The
// decoder's lookup tables are built from the same lists at compile time.
#pragma once

#include <array>
#include <cstdint>

namespace img::fax {

struct Code {
  uint16_t bits;  // right-aligned
  uint8_t length;
};

// T.4 table 2, terminating codes for runs 0..63.
inline constexpr Code kWhiteTerminating[64] = {
    {0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0B, 4}, {0x0C, 4}, {0x0E, 4}, {0x0F, 4},
    {0x13, 5}, {0x14, 5}, {0x07, 5}, {0x08, 5}, {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6},
    {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0x0C, 7}, {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7},
    {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8}, {0x03, 8}, {0x1A, 8},
    {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x04, 8}, {0x05, 8}, {0x0A, 8},
    {0x0B, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8}, {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8},
};
inline constexpr Code kBlackTerminating[64] = {
    {0x37, 10}, {0x02, 3},  {0x03, 2},  {0x02, 2},  {0x03, 3},  {0x03, 4},  {0x02, 4},  {0x03, 5},
    {0x05, 6},  {0x04, 6},  {0x04, 7},  {0x05, 7},  {0x07, 7},  {0x04, 8},  {0x07, 8},  {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x08, 10}, {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12}, {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12},
    {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12}, {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12},
    {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12}, {0x67, 12},
};

// T.4 tables 2 and 3, make-up codes indexed by run / 64: entries 1..27 are
// the colour's own (64..1728), 28..40 the extended codes 1792..2560 that both
// colours share. Entry 0 is unused.
inline constexpr Code kWhiteMakeUp[41] = {
    {0, 0},      {0x1B, 5},   {0x12, 5},   {0x17, 6},   {0x37, 7},   {0x36, 8},   {0x37, 8},
    {0x64, 8},   {0x65, 8},   {0x68, 8},   {0x67, 8},   {0xCC, 9},   {0xCD, 9},   {0xD2, 9},
    {0xD3, 9},   {0xD4, 9},   {0xD5, 9},   {0xD6, 9},   {0xD7, 9},   {0xD8, 9},   {0xD9, 9},
    {0xDA, 9},   {0xDB, 9},   {0x98, 9},   {0x99, 9},   {0x9A, 9},   {0x18, 6},   {0x9B, 9},
    {0x08, 11},  {0x0C, 11},  {0x0D, 11},  {0x12, 12},  {0x13, 12},  {0x14, 12},  {0x15, 12},
    {0x16, 12},  {0x17, 12},  {0x1C, 12},  {0x1D, 12},  {0x1E, 12},  {0x1F, 12},
};
inline constexpr Code kBlackMakeUp[41] = {
    {0, 0},      {0x0F, 10},  {0xC8, 12},  {0xC9, 12},  {0x5B, 12},  {0x33, 12},  {0x34, 12},
    {0x35, 12},  {0x6C, 13},  {0x6D, 13},  {0x4A, 13},  {0x4B, 13},  {0x4C, 13},  {0x4D, 13},
    {0x72, 13},  {0x73, 13},  {0x74, 13},  {0x75, 13},  {0x76, 13},  {0x77, 13},  {0x52, 13},
    {0x53, 13},  {0x54, 13},  {0x55, 13},  {0x5A, 13},  {0x5B, 13},  {0x64, 13},  {0x65, 13},
    {0x08, 11},  {0x0C, 11},  {0x0D, 11},  {0x12, 12},  {0x13, 12},  {0x14, 12},  {0x15, 12},
    {0x16, 12},  {0x17, 12},  {0x1C, 12},  {0x1D, 12},  {0x1E, 12},  {0x1F, 12},
};

inline constexpr Code kEol = {0x001, 12};
// T.6 table 1.
inline constexpr Code kPass = {0x1, 4};
inline constexpr Code kHorizontal = {0x1, 3};
// Vertical codes indexed by b1 - a1 + 3: VR3, VR2, VR1, V0, VL1, VL2, VL3.
inline constexpr Code kVertical[7] = {{0x03, 7}, {0x03, 6}, {0x03, 3}, {0x1, 1}, {0x02, 3}, {0x02, 6}, {0x02, 7}};

// ---- Decoder tables ----

// Special run values.
constexpr int16_t kRunEol = -9999;
constexpr int16_t kRunMmrFirstLineEnd = -9998;  // 000000001011, IBM MMR
constexpr int16_t kRunInvalid = -1;

struct RunEntry {
  int16_t length;  // bits, counted from the start of the lookup window
  int16_t value;   // run (>= 64: make-up, another code follows), or a special value
};

struct ModeEntry {
  uint8_t mode;
  uint8_t length;
  int8_t delta;  // vertical modes: a1 = b1 + delta (VR positive, VL negative)
};
enum Mode : uint8_t { kModeError = 0, kModeVertical, kModeHorizontal, kModePass };

// Two terminating codes of up to 12 bits together, a run of each colour (as
// in a one-dimensional line or after the horizontal mode code), indexed by
// the colour of the first run (1: black) and the next 12 bits: the runs and
// the bits of both codes (0: the window does not start with such a pair).
// On text lines twelve bits (24 KB) take half of the pairs that ten would
// leave to the run tables; most of the others start with a make-up code.
struct RunPairEntry {
  uint8_t first;
  uint8_t second;
  uint8_t length;
};
constexpr unsigned kRunPairBits = 12;

// Two vertical codes in a row, the first not V0, indexed by the 13 bits
// after the first code's leading 0 (every such pair fits). An entry holds the
// bits of both codes (0: the window does not start with such a pair) and
// their a1 - b1 values + 3, in a 16-bit word: length | first << 4 | second << 7.
constexpr unsigned kVerticalPairBits = 13;
constexpr unsigned PairLength(uint16_t e) { return e & 15u; }
constexpr int PairFirst(uint16_t e) { return static_cast<int>((e >> 4) & 7u) - 3; }
constexpr int PairSecond(uint16_t e) { return static_cast<int>((e >> 7) & 7u) - 3; }

namespace detail {

// Puts a code into a table indexed by the `bits` bits after `skip` leading
// bits that every code of the table shares; conflicting entries would mean a
// wrong code list, so they stop the compilation.
template <size_t N>
constexpr void Place(std::array<RunEntry, N>& t, unsigned bits, Code code, unsigned skip, int16_t value) {
  unsigned len = code.length - skip;
  if (len > bits) throw "code longer than the table";
  unsigned first = static_cast<unsigned>(code.bits & ((1u << len) - 1)) << (bits - len);
  for (unsigned i = 0; i < (1u << (bits - len)); ++i) {
    RunEntry& e = t[first + i];
    if (e.value != kRunInvalid && !(e.value == value && e.length == code.length)) throw "overlapping codes";
    e = {static_cast<int16_t>(code.length), value};
  }
}

template <size_t N>
constexpr std::array<RunEntry, N> Invalid() {
  std::array<RunEntry, N> t{};
  for (auto& e : t) e = {1, kRunInvalid};  // one bit, so that a search moves on
  return t;
}

constexpr bool BeginsWithZeros(Code c, unsigned zeros) { return c.length >= zeros && (c.bits >> (c.length - zeros)) == 0; }

// White: the next 9 bits, when they do not begin with seven zeros.
constexpr std::array<RunEntry, 512> MakeWhite() {
  auto t = Invalid<512>();
  for (int r = 0; r < 64; ++r) Place(t, 9, kWhiteTerminating[r], 0, static_cast<int16_t>(r));
  for (int m = 1; m <= 27; ++m) Place(t, 9, kWhiteMakeUp[m], 0, static_cast<int16_t>(m * 64));
  return t;
}

// Black: the next 6 bits, when they do not begin with four zeros.
constexpr std::array<RunEntry, 64> MakeBlack() {
  auto t = Invalid<64>();
  for (int r = 0; r < 64; ++r)
    if (!BeginsWithZeros(kBlackTerminating[r], 4)) Place(t, 6, kBlackTerminating[r], 0, static_cast<int16_t>(r));
  return t;
}

// Common: the 9 bits after four zeros, for both colours.
constexpr std::array<RunEntry, 512> MakeCommon() {
  auto t = Invalid<512>();
  for (int r = 0; r < 64; ++r)
    if (BeginsWithZeros(kBlackTerminating[r], 4)) Place(t, 9, kBlackTerminating[r], 4, static_cast<int16_t>(r));
  for (int m = 1; m <= 40; ++m) Place(t, 9, kBlackMakeUp[m], 4, static_cast<int16_t>(m * 64));
  Place(t, 9, kEol, 4, kRunEol);
  Place(t, 9, Code{0x0B, 12}, 4, kRunMmrFirstLineEnd);
  // Twelve or more zeros: one fill bit.
  t[0] = t[1] = {1, 0};
  return t;
}

// The six bits after a leading 0 (a leading 1 is V0).
constexpr std::array<ModeEntry, 64> MakeModes() {
  std::array<ModeEntry, 64> t{};
  auto place = [&](Code c, Mode m, int d) {
    unsigned len = c.length - 1u;
    unsigned first = static_cast<unsigned>(c.bits) << (6 - len);
    for (unsigned i = 0; i < (1u << (6 - len)); ++i) t[first + i] = {m, c.length, static_cast<int8_t>(d)};
  };
  place(kPass, kModePass, 0);
  place(kHorizontal, kModeHorizontal, 0);
  // kVertical is indexed by b1 - a1 + 3; the decoder wants a1 - b1.
  for (int k = 0; k < 7; ++k)
    if (k != 3) place(kVertical[k], kModeVertical, 3 - k);
  return t;
}

constexpr std::array<RunPairEntry, 2u << kRunPairBits> MakeRunPairs() {
  std::array<RunPairEntry, 2u << kRunPairBits> t{};
  for (unsigned black = 0; black < 2; ++black) {
    const Code* firstCodes = black ? kBlackTerminating : kWhiteTerminating;
    const Code* secondCodes = black ? kWhiteTerminating : kBlackTerminating;
    for (unsigned r1 = 0; r1 < 64; ++r1)
      for (unsigned r2 = 0; r2 < 64; ++r2) {
        const Code c1 = firstCodes[r1], c2 = secondCodes[r2];
        const unsigned len = c1.length + c2.length;
        if (len > kRunPairBits) continue;
        const unsigned bits = static_cast<unsigned>(c1.bits) << c2.length | c2.bits;
        const unsigned first = black << kRunPairBits | bits << (kRunPairBits - len);
        for (unsigned i = 0; i < (1u << (kRunPairBits - len)); ++i) {
          if (t[first + i].length != 0) throw "overlapping codes";
          t[first + i] = {static_cast<uint8_t>(r1), static_cast<uint8_t>(r2), static_cast<uint8_t>(len)};
        }
      }
  }
  return t;
}

constexpr std::array<uint16_t, 1u << kVerticalPairBits> MakeVerticalPairs() {
  std::array<uint16_t, 1u << kVerticalPairBits> t{};
  for (int k1 = 0; k1 < 7; ++k1)
    for (int k2 = 0; k2 < 7; ++k2) {
      if (k1 == 3) continue;  // V0 first: the decoder's row of V0 codes
      const Code c1 = kVertical[k1], c2 = kVertical[k2];
      const unsigned len = c1.length - 1u + c2.length;  // after the leading 0
      if (len > kVerticalPairBits) throw "pair longer than the table";
      const unsigned bits = (static_cast<unsigned>(c1.bits) << c2.length | c2.bits) & ((1u << len) - 1);
      const unsigned first = bits << (kVerticalPairBits - len);
      // kVertical is indexed by b1 - a1 + 3; the entry holds a1 - b1 + 3.
      const auto e = static_cast<uint16_t>((len + 1) | (6 - k1) << 4 | (6 - k2) << 7);
      for (unsigned i = 0; i < (1u << (kVerticalPairBits - len)); ++i) {
        if (t[first + i] != 0) throw "overlapping codes";
        t[first + i] = e;
      }
    }
  return t;
}

}  // namespace detail

inline constexpr std::array<RunEntry, 512> kWhiteTable = detail::MakeWhite();
inline constexpr std::array<RunEntry, 64> kBlackTable = detail::MakeBlack();
inline constexpr std::array<RunEntry, 512> kCommonTable = detail::MakeCommon();
inline constexpr std::array<ModeEntry, 64> kModeTable = detail::MakeModes();
inline constexpr std::array<RunPairEntry, 2u << kRunPairBits> kRunPairTable = detail::MakeRunPairs();
inline constexpr std::array<uint16_t, 1u << kVerticalPairBits> kVerticalPairTable = detail::MakeVerticalPairs();

}  // namespace img::fax
