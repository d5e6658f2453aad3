// The zlib stream decoder against streams Python's zlib writes (every level
// and strategy, small windows, data that does and does not compress), fed
// whole and a byte at a time; hand-made bad streams; the output limit and
// the trailer that is not checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/lines.h"
#include "readers/inflate.h"
#include "testkit.h"

namespace {

using img::InflateEnd;

struct Result {
  InflateEnd end;
  std::vector<uint8_t> out;
};

struct Feed {
  const std::vector<uint8_t>* data;
  size_t at;
  size_t step;
};

// Inflates `in` with at most `limit` bytes out, the source handing over
// `step` bytes per refill.
Result RunInflate(const std::vector<uint8_t>& in, uint64_t limit, size_t step = 0) {
  Result r;
  Feed feed{&in, 0, step ? step : in.size() + 1};
  img::InflateSource src;
  src.owner = &feed;
  src.refill = [](img::InflateSource& s) {
    Feed& f = *static_cast<Feed*>(s.owner);
    const size_t n = std::min(f.step, f.data->size() - f.at);
    s.cur = f.data->data() + f.at;
    s.end = s.cur + n;
    f.at += n;
    return n > 0;
  };
  img::InflateOutput out;
  out.owner = &r.out;
  out.limit = limit;
  out.put = [](img::InflateOutput& o, const uint8_t* d, size_t n) {
    static_cast<std::vector<uint8_t>*>(o.owner)->insert(static_cast<std::vector<uint8_t>*>(o.owner)->end(), d, d + n);
  };
  r.end = img::Inflate(src, out);
  EXPECT_LE(r.out.size(), limit);
  return r;
}

// Writes deflate fields least significant bit first; Huffman codes go
// most significant bit first.
struct LsbWriter {
  std::vector<uint8_t> out{0x78, 0x01};
  uint32_t used = 8;  // bits used of the last byte
  void Bits(uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      if (used == 8) out.push_back(0), used = 0;
      out.back() |= static_cast<uint8_t>(((v >> i) & 1) << used++);
    }
  }
  void Code(uint32_t code, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) Bits((code >> i) & 1, 1);
  }
  // A literal of the fixed code.
  void Literal(uint8_t v) { v < 144 ? Code(0x30 + v, 8) : Code(0x190 + v - 144, 9); }
};

// Python writes the fixtures: one stream per case, with the data it packs.
class PythonStreams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!kt::HaveTool(kt::kPython)) return;
    dir_ = kt::TempDir();
    const std::string script = R"PY(
import random, sys, zlib
d = sys.argv[1]
r = random.Random(7)
text = b"".join(b"row %d of a page with some words; " % i for i in range(3000))
noise = bytes(r.getrandbits(8) for _ in range(200000))
runs = b"\0" * 100000 + b"\xff" * 70000 + bytes(range(256)) * 40
mixed = b"".join(bytes([r.getrandbits(8)]) * r.randint(1, 300) + text[:r.randint(0, 600)] for _ in range(2000))
cases = {
  "empty": b"", "one": b"a", "tiny": b"abcabcabcabc",
  "text": text, "noise": noise, "runs": runs, "mixed": mixed,
}
strategies = {"default": zlib.Z_DEFAULT_STRATEGY, "fixed": zlib.Z_FIXED, "huffman": zlib.Z_HUFFMAN_ONLY,
              "rle": zlib.Z_RLE, "filtered": zlib.Z_FILTERED}
for name, data in cases.items():
  open("%s/%s.raw" % (d, name), "wb").write(data)
  for level in (0, 1, 6, 9):
    open("%s/%s.%d.z" % (d, name, level), "wb").write(zlib.compress(data, level))
  for sname, s in strategies.items():
    for wbits in (9, 15):
      c = zlib.compressobj(6, zlib.DEFLATED, wbits, 9, s)
      open("%s/%s.%s%d.z" % (d, name, sname, wbits), "wb").write(c.compress(data) + c.flush())
  # Flushes put empty stored blocks and block ends in the middle.
  c = zlib.compressobj(6)
  out = b""
  for i in range(0, len(data), 5000):
    out += c.compress(data[i:i + 5000]) + c.flush(zlib.Z_FULL_FLUSH if i % 2 else zlib.Z_SYNC_FLUSH)
  open("%s/%s.flushed.z" % (d, name), "wb").write(out + c.flush())
)PY";
    kt::WriteBytes(dir_ + "/make.py", std::vector<uint8_t>(script.begin(), script.end()));
    ok_ = kt::Run(std::string(kt::kPython) + " " + kt::Q(dir_ + "/make.py") + " " + kt::Q(dir_)) == 0;
  }
  void SetUp() override {
    KT_REQUIRE_TOOL(kt::kPython);
    ASSERT_TRUE(ok_);
  }
  static std::vector<uint8_t> File(const std::string& name) { return kt::ReadBytes(dir_ + "/" + name); }
  static std::string dir_;
  static bool ok_;
};
std::string PythonStreams::dir_;
bool PythonStreams::ok_ = false;

// On both symbol loops: the one with the processor's shifts, where it has
// them, and the portable one.
TEST_F(PythonStreams, DecodeToTheSameBytes) {
  const char* data[] = {"empty", "one", "tiny", "text", "noise", "runs", "mixed"};
  const char* forms[] = {"0",        "1",         "6",    "9",     "default9",  "default15",  "fixed9", "fixed15",
                         "huffman9", "huffman15", "rle9", "rle15", "filtered9", "filtered15", "flushed"};
  struct Restore {
    ~Restore() { img::testing::UsePortablePaths(false); }
  } restore;
  for (bool portable : {false, true}) {
    img::testing::UsePortablePaths(portable);
    SCOPED_TRACE(portable ? "portable loop" : "processor's loop");
    for (const char* d : data) {
      const std::vector<uint8_t> raw = File(std::string(d) + ".raw");
      for (const char* f : forms) {
        const std::string name = std::string(d) + "." + f + ".z";
        const std::vector<uint8_t> z = File(name);
        ASSERT_FALSE(z.empty()) << name;
        // Asked for more than there is: the stream ends by itself.
        Result all = RunInflate(z, raw.size() + 100);
        EXPECT_EQ(all.end, InflateEnd::kStreamEnd) << name;
        EXPECT_TRUE(all.out == raw) << name << ": " << all.out.size() << " of " << raw.size() << " bytes";
        // Asked for exactly what there is, with the data in small pieces.
        if (raw.size() < 20000 || std::string(f) == "6" || std::string(f) == "0") {
          Result bytewise = RunInflate(z, raw.size(), 1);
          EXPECT_EQ(bytewise.end, InflateEnd::kLimit) << name;
          EXPECT_TRUE(bytewise.out == raw) << name << " fed bytewise";
        }
      }
    }
  }
}

TEST_F(PythonStreams, StopsAtTheLimitWithTheBytesBeforeIt) {
  for (const char* name : {"text.9.z", "noise.0.z", "runs.rle15.z", "mixed.6.z"}) {
    const std::vector<uint8_t> z = File(name);
    const std::string rawName = std::string(name).substr(0, std::string(name).find('.')) + ".raw";
    const std::vector<uint8_t> raw = File(rawName);
    for (uint64_t limit : {uint64_t{1}, uint64_t{257}, uint64_t{32768}, uint64_t{100001}}) {
      Result r = RunInflate(z, limit, 777);
      EXPECT_EQ(r.end, InflateEnd::kLimit) << name << " " << limit;
      ASSERT_EQ(r.out.size(), limit) << name;
      EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), raw.begin())) << name << " " << limit;
    }
  }
}

TEST_F(PythonStreams, TruncatedStreamsEndShortWithTheirBytes) {
  const std::vector<uint8_t> raw = File("mixed.raw");
  for (const char* name : {"mixed.0.z", "mixed.1.z", "mixed.9.z", "mixed.fixed15.z"}) {
    const std::vector<uint8_t> z = File(name);
    for (size_t keep : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, z.size() / 2, z.size() - 5}) {
      const std::vector<uint8_t> cut(z.begin(), z.begin() + static_cast<ptrdiff_t>(keep));
      Result r = RunInflate(cut, raw.size() + 1, 3);
      EXPECT_EQ(r.end, InflateEnd::kDataEnd) << name << " cut to " << keep;
      EXPECT_LE(r.out.size(), raw.size());
      EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), raw.begin())) << name << " cut to " << keep;
    }
  }
}

// The Adler-32 trailer is never read: data that decoded to the bytes wanted
// is taken with a missing or wrong checksum, as libtiff takes such strips.
TEST_F(PythonStreams, TheChecksumIsNotRequired) {
  const std::vector<uint8_t> raw = File("text.raw");
  const std::vector<uint8_t> z = File("text.6.z");
  std::vector<uint8_t> wrong = z;
  wrong.back() ^= 0x5A;
  std::vector<uint8_t> none(z.begin(), z.end() - 4);
  for (std::vector<uint8_t>* s : {&wrong, &none}) {
    Result r = RunInflate(*s, raw.size() + 1);
    EXPECT_EQ(r.end, InflateEnd::kStreamEnd);
    EXPECT_TRUE(r.out == raw);
  }
}

struct BadCase {
  const char* name;
  std::vector<uint8_t> stream;
  InflateEnd end;
};

std::vector<BadCase> BadStreams() {
  std::vector<BadCase> cases;
  cases.push_back({"method 9", {0x79, 0xDA, 0x03, 0x00}, InflateEnd::kBad});
  cases.push_back({"64 KB window", {0x88, 0x1C, 0x03, 0x00}, InflateEnd::kBad});
  cases.push_back({"check bits", {0x78, 0x9D, 0x03, 0x00}, InflateEnd::kBad});
  cases.push_back({"preset dictionary", {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00}, InflateEnd::kBad});
  cases.push_back({"header only", {0x78, 0x9C}, InflateEnd::kDataEnd});
  cases.push_back({"one byte", {0x78}, InflateEnd::kDataEnd});
  cases.push_back({"nothing", {}, InflateEnd::kDataEnd});
  {
    LsbWriter w;  // final block of type 3
    w.Bits(1, 1), w.Bits(3, 2), w.Bits(0, 13);
    cases.push_back({"block type 3", w.out, InflateEnd::kBad});
  }
  {
    LsbWriter w;  // stored block whose length check does not match
    w.Bits(1, 1), w.Bits(0, 2), w.Bits(0, 5), w.Bits(3, 16), w.Bits(0xFFFF, 16), w.Bits(0x616161, 24);
    cases.push_back({"stored length check", w.out, InflateEnd::kBad});
  }
  {
    LsbWriter w;  // stored block with fewer bytes than it claims
    w.Bits(1, 1), w.Bits(0, 2), w.Bits(0, 5), w.Bits(3, 16), w.Bits(0xFFFC, 16), w.Bits(0x6161, 16);
    cases.push_back({"stored block cut", w.out, InflateEnd::kDataEnd});
  }
  {
    LsbWriter w;  // 'a', then 3 bytes from 2 back: before the output start
    w.Bits(1, 1), w.Bits(1, 2), w.Literal('a'), w.Code(1, 7), w.Code(1, 5), w.Code(0, 7);
    cases.push_back({"distance too far", w.out, InflateEnd::kBad});
  }
  {
    LsbWriter w;  // a match before any output
    w.Bits(1, 1), w.Bits(1, 2), w.Code(1, 7), w.Code(0, 5), w.Code(0, 7);
    cases.push_back({"distance at the start", w.out, InflateEnd::kBad});
  }
  {
    LsbWriter w;  // fixed distance code 30
    w.Bits(1, 1), w.Bits(1, 2), w.Literal('a'), w.Code(1, 7), w.Code(30, 5), w.Code(0, 7);
    cases.push_back({"distance code 30", w.out, InflateEnd::kBad});
  }
  {
    LsbWriter w;  // fixed length symbol 286
    w.Bits(1, 1), w.Bits(1, 2), w.Literal('a'), w.Code(0xC6, 8), w.Code(0, 7);
    cases.push_back({"length symbol 286", w.out, InflateEnd::kBad});
  }
  {
    LsbWriter w;  // code length codes: 19 of one bit
    w.Bits(1, 1), w.Bits(2, 2), w.Bits(0, 5), w.Bits(0, 5), w.Bits(15, 4);
    for (int i = 0; i < 19; ++i) w.Bits(1, 3);
    w.Bits(0, 16);
    cases.push_back({"over-subscribed code length codes", w.out, InflateEnd::kBad});
  }
  // Dynamic blocks whose code length codes are lengths 1 (symbol 1) and
  // 2 (symbols 0 and 18: 0 = "10", 18 = "11", 1 = "0"), code order
  // 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
  auto dynamicHead = [](LsbWriter& w, uint32_t hlit, uint32_t hdist) {
    w.Bits(1, 1), w.Bits(2, 2), w.Bits(hlit, 5), w.Bits(hdist, 5), w.Bits(14, 4);
    const uint32_t order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (uint32_t s : order) w.Bits(s == 1 ? 1 : (s == 0 || s == 18) ? 2 : 0, 3);
  };
  {
    LsbWriter w;  // literal/length lengths all 1: 258 one-bit codes
    dynamicHead(w, 1, 0);
    for (int i = 0; i < 259; ++i) w.Code(0, 1);
    w.Bits(0, 16);
    cases.push_back({"over-subscribed literal codes", w.out, InflateEnd::kBad});
  }
  {
    LsbWriter w;  // no code for the end of the block
    dynamicHead(w, 0, 0);
    w.Code(0, 1), w.Code(0, 1);                                  // symbols 0, 1: one bit each
    w.Code(3, 2), w.Bits(127, 7), w.Code(3, 2), w.Bits(106, 7);  // 138 + 117 zeros, 256 among them
    w.Code(0, 1);                                                // one distance code
    w.Bits(0, 16);
    cases.push_back({"no end of block code", w.out, InflateEnd::kBad});
  }
  {
    LsbWriter w;  // lengths running past HLIT + HDIST
    dynamicHead(w, 0, 0);
    w.Code(3, 2), w.Bits(127, 7), w.Code(3, 2), w.Bits(127, 7);
    w.Bits(0, 16);
    cases.push_back({"lengths past the end", w.out, InflateEnd::kBad});
  }
  {
    LsbWriter w;  // literals 0 and end of block of one bit each, a lone distance code
    dynamicHead(w, 0, 0);
    w.Code(0, 1);                                                // symbol 0: 1 bit
    w.Code(3, 2), w.Bits(127, 7), w.Code(3, 2), w.Bits(106, 7);  // 255 zeros
    w.Code(0, 1), w.Code(0, 1);                                  // 256 and distance 0: 1 bit
    w.Code(0, 1), w.Code(1, 1);                                  // a zero byte, the end
    w.Bits(0, 16);
    cases.push_back({"one-bit codes and a lone distance code", w.out, InflateEnd::kStreamEnd});
  }
  return cases;
}

TEST(InflateBad, EachFaultEndsWithItsOwnResult) {
  for (const BadCase& b : BadStreams()) {
    for (size_t step : {size_t{0}, size_t{1}}) {
      Result r = RunInflate(b.stream, 1000, step);
      EXPECT_EQ(static_cast<int>(r.end), static_cast<int>(b.end)) << b.name;
    }
  }
}

// Corrupted streams never read or write out of bounds nor run on: every
// byte of a real stream flipped in turn.
TEST(InflateBad, FlippedBytesEndWithinTheLimit) {
  kt::Lcg rng(5);
  std::vector<uint8_t> z;
  {
    LsbWriter w;  // a fixed block: "abc" then long runs far back
    w.Bits(1, 1), w.Bits(1, 2);
    for (uint8_t c : {'a', 'b', 'c', 'd', 'e'}) w.Literal(c);
    for (int i = 0; i < 40; ++i) w.Code(0xC5, 8), w.Code(3, 5);  // 258 bytes from 4 back
    w.Code(0, 7);
    z = w.out;
  }
  Result good = RunInflate(z, 1u << 20);
  ASSERT_EQ(good.end, InflateEnd::kStreamEnd);
  ASSERT_EQ(good.out.size(), 5u + 40 * 258);
  for (size_t i = 0; i < z.size(); ++i) {
    for (int k = 0; k < 4; ++k) {
      std::vector<uint8_t> bad = z;
      bad[i] ^= static_cast<uint8_t>(1 + rng.Next() % 255);
      RunInflate(bad, 4000, k % 2 ? 1 : 0);
    }
  }
}

// Blocks of the fixed code and dynamic blocks in one stream, in any order:
// each block decodes with its own code, whatever the block before used (the
// fixed tables are shared by every stream, the dynamic ones built in the
// stream's memory). F is a fixed block of the literal 'f', E an empty fixed
// block, D a dynamic block of one zero byte whose literal 0 and end of block
// take one bit each.
TEST(InflateBlocks, FixedAndDynamicBlocksInTurn) {
  auto block = [](LsbWriter& w, char kind, bool last) {
    w.Bits(last ? 1 : 0, 1);
    if (kind != 'D') {
      w.Bits(1, 2);
      if (kind == 'F') w.Literal('f');
      w.Code(0, 7);
      return;
    }
    w.Bits(2, 2), w.Bits(0, 5), w.Bits(0, 5), w.Bits(14, 4);
    const uint32_t order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (uint32_t s : order) w.Bits(s == 1 ? 1 : (s == 0 || s == 18) ? 2 : 0, 3);
    w.Code(0, 1);                                                // symbol 0: 1 bit
    w.Code(3, 2), w.Bits(127, 7), w.Code(3, 2), w.Bits(106, 7);  // 255 zeros
    w.Code(0, 1), w.Code(0, 1);                                  // 256 and distance 0: 1 bit
    w.Code(0, 1), w.Code(1, 1);                                  // a zero byte, the end
  };
  const struct {
    const char* what;
    std::string blocks;
    std::vector<uint8_t> want;
  } cases[] = {
      {"fixed, dynamic, fixed", "FDF", {'f', 0, 'f'}},
      {"dynamic, fixed, dynamic", "DFD", {0, 'f', 0}},
      {"empty fixed blocks around a dynamic one", "EEDEE", {0}},
      {"thousands of empty fixed blocks", std::string(5000, 'E') + "FDF", {'f', 0, 'f'}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    LsbWriter w;
    for (size_t i = 0; i < k.blocks.size(); ++i) block(w, k.blocks[i], i + 1 == k.blocks.size());
    w.Bits(0, 16);
    for (size_t step : {size_t{0}, size_t{1}}) {
      Result r = RunInflate(w.out, 1000, step);
      EXPECT_EQ(r.end, InflateEnd::kStreamEnd);
      EXPECT_EQ(r.out, k.want);
    }
  }
}

}  // namespace
