#pragma once
// Saturating 16/32-bit fixed-point operators of the front end and the
// detector, named as in the ITU-T basic-operator set, and the few
// arithmetic helpers built on them. Every saturation sets Overflow.
#include <cstdint>

namespace easr {

using Word16 = int16_t;
using Word32 = int32_t;

constexpr Word16 MAX_16 = 0x7FFF;
constexpr Word16 MIN_16 = -0x8000;
constexpr Word32 MAX_32 = 0x7FFFFFFF;
constexpr Word32 MIN_32 = INT32_MIN;

extern bool Overflow;
// Set by divide_s and div_s_i on arguments they cannot divide (the caller
// checks and clears it; nothing ends the process).
extern bool ArithmeticFault;

Word16 saturate(Word32 x);
Word16 add(Word16 a, Word16 b);
Word16 sub(Word16 a, Word16 b);
Word16 shl(Word16 a, Word16 n);
Word16 shr(Word16 a, Word16 n);
Word16 mult(Word16 a, Word16 b);
Word16 mult_r(Word16 a, Word16 b);
Word32 L_mult(Word16 a, Word16 b);
Word32 L_add(Word32 a, Word32 b);
Word32 L_sub(Word32 a, Word32 b);
Word32 L_shl(Word32 a, Word16 n);
Word32 L_shr(Word32 a, Word16 n);
Word32 L_mac(Word32 acc, Word16 a, Word16 b);
Word32 L_msu(Word32 acc, Word16 a, Word16 b);
Word16 norm_s(Word16 a);
Word16 norm_l(Word32 a);
Word16 abs_s(Word16 a);
Word32 L_abs(Word32 a);
Word16 extract_h(Word32 a);
Word16 extract_l(Word32 a);
Word32 L_deposit_h(Word16 a);
Word16 round(Word32 a);
// 32-bit value times a 16-bit one, >> 15.
Word32 Mpy_32_16(Word32 a, Word16 b);
// (a × b) << (qout - qa - qb + 16) >> 16, saturated to 16 bits.
Word16 MultQ(Word16 a, Word16 b, int qa, int qb, int qout);
// num/den as a Q15 fraction for 0 <= num <= den (num = den gives 32767).
Word16 divide_s(Word16 num, Word16 den);
// num/den for positive values: integer part in the upper 16 bits (at most
// 32767), fraction in the lower 16.
Word32 div_s_i(Word32 num, Word32 den);
// Integer square root and cube root, bit by bit (floor).
uint32_t ISqrt32(uint32_t x);
uint32_t ICbrt32(uint32_t x);
// log2(x) × 512 (Q9) of a positive value; a value below 1 gives back the
// previous result.
Word32 Log2Q9(Word32 x);
// Square root of a in Q format q, in the same format (0 for 0 and below).
Word16 Sqrt16(Word16 a, int q);
// log2 of a positive value as exponent and 15-bit fraction (0, 0 below 1).
void Log2Norm(Word32 x, Word16* exponent, Word16* fraction);
// Shifts a buffer so its largest magnitude fills the word; the shift (0 for
// an all-zero buffer).
Word16 BlockNorm16(Word16* x, int n);
Word16 BlockNorm32(Word32* x, int n);

}  // namespace easr
