// The Z80 core's plain data: the register record, the flag bits, the
// origins of the value tracking, register names, and the flag tables
// (S, Z, bits 5 and 3, parity) of every byte value.
#pragma once

#include <bit>
#include <cstdint>

namespace tolvane::machine {

// The register file, a plain record.  Pairs are the two bytes (b,c), (d,e),
// (h,l), (a,f); z80 has accessors bc(), setBc(v), ... for them.
struct z80Registers {
    uint8_t a, f, b, c, d, e, h, l;
    uint8_t a_, f_, b_, c_, d_, e_, h_, l_;  // alternate set
    uint16_t ix, iy, sp, pc;
    uint8_t i, r;   // r: bits 0-6 count M1 fetches, bit 7 stays as loaded (LD R,A)
    bool iff1, iff2;
    uint8_t im;     // 0, 1, 2
    bool halted;    // HALT executed, pc is the address after it; cleared by an interrupt
    uint16_t memptr;  // WZ: bits 3 and 5 of BIT n,(HL) come from its high byte
};

// Flag bits of F.
namespace flag {
inline constexpr uint8_t C = 0x01, N = 0x02, PV = 0x04, X = 0x08, H = 0x10, Y = 0x20, Z = 0x40, S = 0x80;
}

using origin = uint32_t;
inline constexpr origin noOrigin = 0xFFFFFFFFu;
inline constexpr origin sumOrigin = 0x10000u;
inline constexpr origin highHalf = 0x20000u;

// Registers by name, for origin() / setOrigin().
enum class reg8 : uint8_t { a, f, b, c, d, e, h, l, a_, f_, b_, c_, d_, e_, h_, l_, ixl, ixh, iyl, iyh };

namespace detail {
template <class Bus>
concept busTracksValues = requires { requires Bus::tracksValues; };

struct flagTables {
    uint8_t sz53[256];    // S, Z, and bits 5 and 3 of a result
    uint8_t sz53p[256];   // the same with P/V as parity (even: set)
};
constexpr flagTables makeFlagTables() {
    flagTables t{};
    for (int v = 0; v < 256; ++v) {
        uint8_t f = uint8_t(v & (flag::S | flag::Y | flag::X));
        if (v == 0) f |= flag::Z;
        t.sz53[v] = f;
        t.sz53p[v] = uint8_t(f | ((std::popcount(unsigned(v)) & 1) ? 0 : flag::PV));
    }
    return t;
}
inline constexpr flagTables flags = makeFlagTables();
}  // namespace detail

static_assert(std::endian::native == std::endian::little, "the core addresses IXH/IXL as the bytes of ix");

}  // namespace tolvane::machine
