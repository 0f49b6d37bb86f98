/*
 * Fixed-point arithmetic that clamps instead of wrapping. Most operators compute in a wider type
 * and pass the result through saturate or Sat32, which raise Overflow when they clamp; the flag
 * stays up until a caller clears it. The division helpers report bad arguments and raise
 * ArithmeticFault in the same lasting way. Roots, logarithms and block normalisation build on
 * these and on plain integer loops. Log2Q9 also remembers its last result between calls.
 */
#include "asr/BasicOp.h"

#include "asr/ReportError.h"

namespace easr {

bool Overflow = false;
bool ArithmeticFault = false;

Word16 saturate(Word32 x) {
    if (x > MAX_16) {
        Overflow = true;
        return MAX_16;
    }
    if (x < MIN_16) {
        Overflow = true;
        return MIN_16;
    }
    return static_cast<Word16>(x);
}

static Word32 Sat32(int64_t x) {
    if (x > MAX_32) {
        Overflow = true;
        return MAX_32;
    }
    if (x < MIN_32) {
        Overflow = true;
        return MIN_32;
    }
    return static_cast<Word32>(x);
}

Word16 add(Word16 a, Word16 b) { return saturate(static_cast<Word32>(a) + b); }
Word16 sub(Word16 a, Word16 b) { return saturate(static_cast<Word32>(a) - b); }

Word16 shl(Word16 a, Word16 n) {
    // A negative count shifts the other way. It is bounded at 16 before the sign change, since
    // 32768 does not fit a Word16.
    if (n < 0) return shr(a, static_cast<Word16>(n < -16 ? 16 : -n));
    // Twenty places already saturate any non-zero value, so a larger count changes nothing. The
    // product can pass 32 bits and is clamped before the narrowing cast.
    const int64_t v = static_cast<int64_t>(a) * (int64_t{1} << (n > 20 ? 20 : n));
    return saturate(static_cast<Word32>(v > MAX_32 ? MAX_32 : v < MIN_32 ? MIN_32 : v));
}

Word16 shr(Word16 a, Word16 n) {
    if (n < 0) return shl(a, static_cast<Word16>(n < -16 ? 16 : -n));
    if (n >= 15) return a < 0 ? -1 : 0;
    return static_cast<Word16>(a >> n);
}

// Only -32768 x -32768 saturates: it gives 32768, one above the largest Word16.
Word16 mult(Word16 a, Word16 b) { return saturate((static_cast<Word32>(a) * b) >> 15); }

Word16 mult_r(Word16 a, Word16 b) { return saturate((static_cast<Word32>(a) * b + 0x4000) >> 15); }

Word32 L_mult(Word16 a, Word16 b) {
    const Word32 p = static_cast<Word32>(a) * b;
    // The product of -32768 with itself is the one whose double does not fit 32 bits.
    if (p == 0x40000000) {
        Overflow = true;
        return MAX_32;
    }
    return p * 2;
}

Word32 L_add(Word32 a, Word32 b) { return Sat32(static_cast<int64_t>(a) + b); }
Word32 L_sub(Word32 a, Word32 b) { return Sat32(static_cast<int64_t>(a) - b); }

Word32 L_shl(Word32 a, Word16 n) {
    if (n < 0) return L_shr(a, static_cast<Word16>(n < -32 ? 32 : -n));
    // Zero stays zero; any other value is out of range by now, and its sign picks the limit.
    if (n > 31) return a == 0 ? 0 : Sat32(a > 0 ? INT64_MAX : INT64_MIN);
    return Sat32(static_cast<int64_t>(a) * (int64_t{1} << n));
}

Word32 L_shr(Word32 a, Word16 n) {
    if (n < 0) return L_shl(a, static_cast<Word16>(n < -32 ? 32 : -n));
    if (n >= 31) return a < 0 ? -1 : 0;
    return a >> n;
}

Word32 L_mac(Word32 acc, Word16 a, Word16 b) { return L_add(acc, L_mult(a, b)); }
Word32 L_msu(Word32 acc, Word16 a, Word16 b) { return L_sub(acc, L_mult(a, b)); }

Word16 norm_s(Word16 a) {
    if (a == 0) return 0;
    // The complement of -1 is 0, which the loop below would shift without end.
    if (a == -1) return 15;
    Word32 v = a < 0 ? ~a : a;
    Word16 n = 0;
    while (v < 0x4000) {
        v <<= 1;
        ++n;
    }
    return n;
}

Word16 norm_l(Word32 a) {
    if (a == 0) return 0;
    if (a == -1) return 31;
    uint32_t v = static_cast<uint32_t>(a < 0 ? ~a : a);
    Word16 n = 0;
    while (v < 0x40000000u) {
        v <<= 1;
        ++n;
    }
    return n;
}

Word16 abs_s(Word16 a) {
    // Negating -32768 does not fit, so the largest value stands in; Overflow is left alone.
    if (a == MIN_16) return MAX_16;
    return a < 0 ? static_cast<Word16>(-a) : a;
}

Word32 L_abs(Word32 a) {
    if (a == MIN_32) return MAX_32;
    return a < 0 ? -a : a;
}

Word16 extract_h(Word32 a) { return static_cast<Word16>(a >> 16); }
Word16 extract_l(Word32 a) { return static_cast<Word16>(a & 0xFFFF); }
Word32 L_deposit_h(Word16 a) { return static_cast<Word32>(static_cast<uint32_t>(static_cast<uint16_t>(a)) << 16); }
// Adding half of the upper word's unit rounds: 0x18000 becomes 0x20000, giving 2.
Word16 round(Word32 a) { return extract_h(L_add(a, 0x8000)); }

Word32 Mpy_32_16(Word32 a, Word16 b) {
    const Word16 hi = extract_h(a);
    const Word32 lo = a & 0xFFFF;
    // The low half is taken as unsigned, and its product with b still fits 32 bits. For a = 1 <<
    // 20 and b = 16384, hi is 16 and the result 1 << 19.
    return L_mac(static_cast<Word32>((lo * b) >> 15), hi, b);
}

Word16 MultQ(Word16 a, Word16 b, int qa, int qb, int qout) {
    int64_t p = static_cast<int64_t>(a) * b;
    // For 3277 (Q15) times 5120 (Q9) to Q9, s is 1: 16778240 doubled and shifted down 16 gives
    // 512.
    const int s = qout - qa - qb + 16;
    if (s >= 0)
        p *= int64_t{1} << (s > 40 ? 40 : s);
    else
        p >>= (-s > 62 ? 62 : -s);
    return saturate(static_cast<Word32>(p >> 16 > MAX_32 ? MAX_32 : p >> 16 < MIN_32 ? MIN_32 : p >> 16));
}

Word16 divide_s(Word16 num, Word16 den) {
    if (num < 0 || den < 0) {
        ReportError(HORRIBLE, "Division Error in divide_s() : num or denom is below zero!");
        ArithmeticFault = true;
        return 0;
    }
    if (den == 0) {
        ReportError(HORRIBLE, "Division by 0 in divide_s(), Fatal error ");
        ArithmeticFault = true;
        return 0;
    }
    if (num > den) {
        // Not a fraction: the largest one stands for it.
        ArithmeticFault = true;
        return MAX_16;
    }
    if (num == 0) return 0;
    if (num == den) return MAX_16;
    Word32 n = num, d = den;
    Word16 q = 0;
    // Long division, one quotient bit per round: 1/2 sets the first of 15 bits, giving 16384.
    for (int i = 0; i < 15; ++i) {
        q = static_cast<Word16>(q << 1);
        n <<= 1;
        if (n >= d) {
            n -= d;
            q = static_cast<Word16>(q + 1);
        }
    }
    return q;
}

Word32 div_s_i(Word32 num, Word32 den) {
    if (num < 0 || den < 0) {
        ReportError(HORRIBLE, "Division Error in div_s_i() : num or denom is below zero!");
        ArithmeticFault = true;
        return 0;
    }
    if (den == 0) {
        ReportError(HORRIBLE, "Division by 0 in div_s_i(), Fatal error ");
        ArithmeticFault = true;
        return 0;
    }
    // 7/2 becomes 458752 / 2 = 0x38000, that is 3 and a half. A quotient too large is capped
    // without raising a flag.
    const int64_t q = (static_cast<int64_t>(num) << 16) / den;
    return q > MAX_32 ? MAX_32 : static_cast<Word32>(q);
}

uint32_t ISqrt32(uint32_t x) {
    uint32_t root = 0;
    for (int b = 15; b >= 0; --b) {
        // Tries each bit from the top and keeps it if the square still fits under x; 64 bits hold
        // the square.
        const uint32_t t = root | (1u << b);
        if (static_cast<uint64_t>(t) * t <= x) root = t;
    }
    return root;
}

uint32_t ICbrt32(uint32_t x) {
    uint32_t root = 0;
    // Bit 10 is enough to start from, as the largest root is 1625.
    for (int b = 10; b >= 0; --b) {
        const uint64_t t = root | (1u << b);
        if (t * t * t <= x) root = static_cast<uint32_t>(t);
    }
    return root;
}

namespace {
// log2 of x >= 1 with `bits` fraction bits, by repeated squaring of the
// normalised mantissa (each square doubles the logarithm).
void Log2Bits(uint32_t x, int bits, int* integer, int* fraction) {
    int e = 31;
    // Needs x of at least 1: zero has no top bit to find, so both callers turn it away first.
    while (!(x & 0x80000000u)) {
        x <<= 1;
        --e;
    }
    uint64_t m = x;  // mantissa in [1, 2) as Q31
    int f = 0;
    for (int i = 0; i < bits; ++i) {
        // A square of 2 or more yields a 1 bit and is halved. For x = 3 the mantissa 1.5 squares
        // to 2.25: bit 1, then on with 1.125.
        m = (m * m) >> 31;
        f <<= 1;
        if (m >= (uint64_t{1} << 32)) {
            m >>= 1;
            f |= 1;
        }
    }
    *integer = e;
    *fraction = f;
}
Word32 g_lastLog2 = 0;
}  // namespace

Word32 Log2Q9(Word32 x) {
    if (x < 1) return g_lastLog2;
    int e = 0, f = 0;
    Log2Bits(static_cast<uint32_t>(x), 9, &e, &f);
    g_lastLog2 = e * 512 + f;
    return g_lastLog2;
}

Word16 Sqrt16(Word16 a, int q) {
    if (a <= 0) return 0;
    // Shifting by q before the root keeps the format: 576 in Q6 is 9.0, and the root of 36864 is
    // 192, or 3.0.
    return saturate(static_cast<Word32>(ISqrt32(static_cast<uint32_t>(a) << q)));
}

void Log2Norm(Word32 x, Word16* exponent, Word16* fraction) {
    if (x < 1) {
        *exponent = 0;
        *fraction = 0;
        return;
    }
    int e = 0, f = 0;
    Log2Bits(static_cast<uint32_t>(x), 15, &e, &f);
    *exponent = static_cast<Word16>(e);
    *fraction = static_cast<Word16>(f);
}

Word16 BlockNorm16(Word16* x, int n) {
    Word16 peak = 0;
    // The OR has the same top bit as the largest magnitude. Complementing instead of negating
    // keeps -32768 in range, and makes -1 count as 0.
    for (int i = 0; i < n; ++i) peak = static_cast<Word16>(peak | (x[i] < 0 ? ~x[i] : x[i]));
    if (peak == 0) return 0;
    const Word16 s = norm_s(peak);
    for (int i = 0; i < n; ++i) x[i] = static_cast<Word16>(x[i] * (1 << s));
    return s;
}

Word16 BlockNorm32(Word32* x, int n) {
    Word32 peak = 0;
    for (int i = 0; i < n; ++i) peak |= x[i] < 0 ? ~x[i] : x[i];
    if (peak == 0) return 0;
    const Word16 s = norm_l(peak);
    // Shifted as unsigned, since the value may be negative.
    for (int i = 0; i < n; ++i) x[i] = static_cast<Word32>(static_cast<uint32_t>(x[i]) << s);
    return s;
}

}  // namespace easr
