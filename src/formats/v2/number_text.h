// The number texts that the version-2 translation and the curve sources write
// into a record's Texts: the general form (G in the format's tables), the
// exponent form (E) and the integer form (I).  The decimal separator is the caller's (the user's regional one).  The
// texts are whole; the caller cuts them to the field when it stores them.
// Rounding is that of std::to_chars on the exact binary value, the same on every
// platform: an exact tie goes to the even digit.  A zero never has a sign; NaN
// gives "NAN" and the infinities "INF" and "-INF" in G and E.
#pragma once

#include <cstdint>
#include <string>

namespace tarvers::v2 {

// General form: at most 15 significant digits, rounded; fixed notation when
// 0.0001 <= |v| < 1E15 after rounding, else scientific (1.5E20, 2.5E-5);
// trailing zeros and a trailing separator removed; 0 gives "0".
std::u16string TextGeneral(double v, char16_t separator);
// f32 values are widened exactly to f64 first.
inline std::u16string TextGeneral(float v, char16_t separator) {
    return TextGeneral(static_cast<double>(v), separator);
}
// Exponent form: 7 significant digits, d.dddddd, then "E", "+" or "-", the exponent without leading zeros:
// 1234.5678 -> 1.234568E+3, 0.001 -> 1.000000E-3, 0 -> 0.000000E+0.
std::u16string TextExponent(double v, char16_t separator);
// The decimal integer with a leading "-" when negative.
std::u16string TextInteger(int64_t n);

}  // namespace tarvers::v2
