#include "values/crc32c.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "values/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZOVIX_HAVE_CRC_INSTRUCTIONS 1
#endif

namespace zovix {
namespace {

// The reflected polynomial: bit 31 holds the coefficient of x^0, bit 0 that
// of x^31, as the checksum register holds them.
constexpr uint32_t kPolynomial = 0x82F63B78u;

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kByteTable = MakeTable();

// The register after n bytes from p, starting from register c (no
// inversions: callers invert before and after).
uint32_t CrcTable(const unsigned char* p, size_t n, uint32_t c) {
  for (size_t i = 0; i < n; ++i) c = kByteTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

#if defined(ZOVIX_HAVE_CRC_INSTRUCTIONS)

// a * b mod P for polynomials in the register's reflected form.
constexpr uint32_t MultiplyMod(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (int i = 0; i < 32; ++i) {
    if ((a & (0x80000000u >> i)) != 0) product ^= b;  // the term x^i of a
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;    // b * x
  }
  return product;
}

// x^n mod P, reflected.
constexpr uint32_t PowerOfX(uint64_t n) {
  uint32_t result = 0x80000000u;  // x^0
  uint32_t square = 0x40000000u;  // x^1
  for (; n != 0; n >>= 1) {
    if ((n & 1) != 0) result = MultiplyMod(result, square);
    square = MultiplyMod(square, square);
  }
  return result;
}

// Moving a register past n zero bytes multiplies it by x^(8n). The
// carry-less product of two reflected 32-bit values is the product times x,
// and the crc32 instruction over that 64-bit product multiplies by x^32 and
// reduces: so the constant for n bytes is x^(8n - 33).
struct LaneShape {
  size_t bytes;       // one lane; three lanes make a round
  uint32_t skip_one;  // past one lane
  uint32_t skip_two;  // past two lanes
};
constexpr LaneShape MakeLane(size_t bytes) {
  return {bytes, PowerOfX(8 * bytes - 33), PowerOfX(16 * bytes - 33)};
}
// Long lanes make the fold's own cost (two multiplications and one crc32 a
// round) vanish; short ones still split a few hundred bytes three ways.
constexpr LaneShape kLongLane = MakeLane(2048);
constexpr LaneShape kShortLane = MakeLane(128);

inline uint64_t Load64(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

__attribute__((target("sse4.2"))) uint32_t CrcSse42(const unsigned char* p, size_t n, uint32_t c) {
  uint64_t c64 = c;
  for (; n >= 8; p += 8, n -= 8) c64 = _mm_crc32_u64(c64, Load64(p));
  c = static_cast<uint32_t>(c64);
  for (; n > 0; --n) c = _mm_crc32_u8(c, *p++);
  return c;
}

// Three independent checksums at once: the crc32 instruction has a latency
// of three cycles but accepts a new input every cycle, so three chains run
// in the time of one.
__attribute__((target("sse4.2"))) void CrcSse42Three(const std::string_view* in, uint32_t* out) {
  const auto* p0 = reinterpret_cast<const unsigned char*>(in[0].data());
  const auto* p1 = reinterpret_cast<const unsigned char*>(in[1].data());
  const auto* p2 = reinterpret_cast<const unsigned char*>(in[2].data());
  const size_t common = std::min({in[0].size(), in[1].size(), in[2].size()}) & ~size_t{7};
  uint64_t c0 = 0xFFFFFFFFu, c1 = 0xFFFFFFFFu, c2 = 0xFFFFFFFFu;
  for (size_t i = 0; i < common; i += 8) {
    c0 = _mm_crc32_u64(c0, Load64(p0 + i));
    c1 = _mm_crc32_u64(c1, Load64(p1 + i));
    c2 = _mm_crc32_u64(c2, Load64(p2 + i));
  }
  out[0] = ~CrcSse42(p0 + common, in[0].size() - common, static_cast<uint32_t>(c0));
  out[1] = ~CrcSse42(p1 + common, in[1].size() - common, static_cast<uint32_t>(c1));
  out[2] = ~CrcSse42(p2 + common, in[2].size() - common, static_cast<uint32_t>(c2));
}

__attribute__((target("sse4.2,pclmul"))) inline __m128i CarrylessProduct(uint64_t a, uint32_t b) {
  return _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)),
                              _mm_cvtsi32_si128(static_cast<int>(b)), 0);
}

// Rounds of three lanes while a whole round fits: the first lane goes on
// from c, the other two from zero, and the three registers are folded into
// one as if the lanes had been read in a row.
__attribute__((target("sse4.2,pclmul"))) uint32_t FoldRounds(const unsigned char*& p, size_t& n,
                                                             uint32_t c, const LaneShape& lane) {
  const size_t len = lane.bytes;
  for (; n >= 3 * len; p += 3 * len, n -= 3 * len) {
    uint64_t a = c, b = 0, d = 0;
    const unsigned char* pb = p + len;
    const unsigned char* pd = p + 2 * len;
    for (size_t i = 0; i < len; i += 8) {
      a = _mm_crc32_u64(a, Load64(p + i));
      b = _mm_crc32_u64(b, Load64(pb + i));
      d = _mm_crc32_u64(d, Load64(pd + i));
    }
    const __m128i moved =
        _mm_xor_si128(CarrylessProduct(a, lane.skip_two), CarrylessProduct(b, lane.skip_one));
    c = static_cast<uint32_t>(_mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(moved)))) ^
        static_cast<uint32_t>(d);
  }
  return c;
}

__attribute__((target("sse4.2,pclmul"))) uint32_t CrcFolded(const unsigned char* p, size_t n,
                                                            uint32_t c) {
  c = FoldRounds(p, n, c, kLongLane);
  c = FoldRounds(p, n, c, kShortLane);
  return CrcSse42(p, n, c);
}

#endif  // ZOVIX_HAVE_CRC_INSTRUCTIONS

// What the active path can use on this processor.
enum class Engine { kByTable, kInstruction, kFolded };

Engine ActiveEngine() {
#if defined(ZOVIX_HAVE_CRC_INSTRUCTIONS)
  const cpu::Features& f = cpu::Detected();
  switch (cpu::ActivePath()) {
    case cpu::Path::kAvx2:
      if (f.sse42 && f.pclmul) return Engine::kFolded;
      [[fallthrough]];
    case cpu::Path::kSse:
      if (f.sse42) return Engine::kInstruction;
      [[fallthrough]];
    case cpu::Path::kPortable:
      break;
  }
#endif
  return Engine::kByTable;
}

}  // namespace

uint32_t Crc32c(std::string_view bytes, uint32_t crc) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint32_t c = ~crc;
  switch (ActiveEngine()) {
#if defined(ZOVIX_HAVE_CRC_INSTRUCTIONS)
    case Engine::kFolded:
      return ~CrcFolded(p, bytes.size(), c);
    case Engine::kInstruction:
      return ~CrcSse42(p, bytes.size(), c);
#endif
    default:
      return ~CrcTable(p, bytes.size(), c);
  }
}

void Crc32cBatch(const std::string_view* spans, uint32_t* crcs, size_t n) {
  size_t i = 0;
#if defined(ZOVIX_HAVE_CRC_INSTRUCTIONS)
  if (ActiveEngine() != Engine::kByTable) {
    for (; i + 3 <= n; i += 3) CrcSse42Three(spans + i, crcs + i);
  }
#endif
  for (; i < n; ++i) crcs[i] = Crc32c(spans[i]);
}

}  // namespace zovix
