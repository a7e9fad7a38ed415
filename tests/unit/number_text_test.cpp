// The number texts of the version-2 translation: the general form G, the exponent
// form E and the integer form I, to the last digit.  Every expected text was
// worked out from the exact binary value of its case, not taken from the code.
#include "formats/v2/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tarvers::v2 {
namespace {

using Limits = std::numeric_limits<double>;
using F32Limits = std::numeric_limits<float>;

// Each f32 value has an exact f64 equal, so the cast adds no rounding and a case carries the f32's
// own binary value. 0.1f becomes 0.100000001490116..., which 15 digits show and 7 digits hide, so
// the two forms expect different-looking texts for it.
constexpr double Widened(float v) {
    return static_cast<double>(v);
}

// Shared by the G and E tables, since both take an f64 and give UTF-16 text. The separator is no
// part of a case: both tests pass a point, and the comma has its own table further down.
struct NumberCase {
    const char* what;
    // The literal is rounded to the nearest f64 before any function sees it, so the expected text
    // belongs to that f64. Near 1E15 neighbouring values lie 0.125 apart, so 999999999999999.375
    // and 999999999999999.5 are held exactly and the second is a true tie.
    double value;
    std::u16string expected;
};

class NumberTextG : public ::testing::TestWithParam<NumberCase> {};

// Rounding to 15 significant digits comes first, then the choice of notation, then the removal of
// trailing zeros. A negative zero and a negative NaN lose their sign, while negative infinity
// keeps it.
TEST_P(NumberTextG, GivesTheGeneralForm) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(TextGeneral(c.value, u'.'), c.expected) << c.what;
}

// Fixed notation runs from 0.0001 to 999999999999999 after rounding; outside that the text turns
// scientific. 999999999999999.5 lies midway between two 15-digit results, goes to the even one and
// reads 1E15, though the value itself is below the limit. The smallest normal double shows only 14
// digits because its 15th is a zero, which is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberTextG,
    ::testing::Values(
        NumberCase{"zero", 0.0, u"0"}, NumberCase{"negative zero has no sign", -0.0, u"0"},
        NumberCase{"one", 1.0, u"1"}, NumberCase{"minus one", -1.0, u"-1"},
        NumberCase{"zeros of the integer part stay", 100.0, u"100"},
        NumberCase{"trailing zeros of the fraction go", 1234.5678, u"1234.5678"}, NumberCase{"a half", 0.5, u"0.5"},
        NumberCase{"negative fraction", -2.25, u"-2.25"}, NumberCase{"double 0.1", 0.1, u"0.1"},
        NumberCase{"a third cut at 15 digits", 1.0 / 3.0, u"0.333333333333333"},
        NumberCase{"two thirds rounded up", 2.0 / 3.0, u"0.666666666666667"},
        NumberCase{"minus two thirds", -2.0 / 3.0, u"-0.666666666666667"},
        NumberCase{"15 integer digits", 123456789012345.0, u"123456789012345"},
        NumberCase{"15 digits with a fraction", 12345678901234.5, u"12345678901234.5"},
        NumberCase{"16 integer digits round into scientific", 1234567890123456.0, u"1.23456789012346E15"},
        NumberCase{"18 integer digits", 123456789012345678.0, u"1.23456789012346E17"},
        // The notation is chosen after rounding.
        NumberCase{"largest 15-digit integer stays fixed", 999999999999999.0, u"999999999999999"},
        NumberCase{"just below the tie at 1E15 rounds down", 999999999999999.375, u"999999999999999"},
        NumberCase{"rounds up to 1E15 and turns scientific", 999999999999999.5, u"1E15"},
        NumberCase{"negative rounding to -1E15", -999999999999999.5, u"-1E15"}, NumberCase{"1E15", 1e15, u"1E15"},
        NumberCase{"0.0001 is fixed", 0.0001, u"0.0001"}, NumberCase{"-0.0001 is fixed", -0.0001, u"-0.0001"},
        NumberCase{"rounds up to 0.0001 and turns fixed", 0.00009999999999999995, u"0.0001"},
        NumberCase{"15 nines below 0.0001 stay scientific", 0.0000999999999999999, u"9.99999999999999E-5"},
        NumberCase{"14 nines below 0.0001", 9.9999999999999E-5, u"9.9999999999999E-5"},
        NumberCase{"fixed with leading zeros", 0.00012345, u"0.00012345"},
        NumberCase{"fixed with leading zeros rounded", 0.000123456789012345678, u"0.000123456789012346"},
        // Scientific: separator after the first digit, trailing zeros and a lone separator removed.
        NumberCase{"1E20", 1e20, u"1E20"}, NumberCase{"1.5E20", 1.5e20, u"1.5E20"},
        NumberCase{"1.5E15", 1.5e15, u"1.5E15"}, NumberCase{"2.5E-5", 2.5e-5, u"2.5E-5"},
        NumberCase{"1E-5", 1e-5, u"1E-5"}, NumberCase{"-1.25E-7", -1.25e-7, u"-1.25E-7"},
        NumberCase{"three-digit exponent", 1e100, u"1E100"},
        NumberCase{"negative three-digit exponent", 1e-100, u"1E-100"},
        // Exact binary ties go to the even digit.
        NumberCase{"tie in the fraction to even, down", 100000000000000.5, u"100000000000000"},
        NumberCase{"tie in the fraction to even, up", 100000000000001.5, u"100000000000002"},
        NumberCase{"tie in scientific to even, down", 1000000000000005.0, u"1E15"},
        NumberCase{"tie in scientific to even, up", 1000000000000015.0, u"1.00000000000002E15"},
        // f32 values widened exactly.
        NumberCase{"f32 0.1 shows its widening", Widened(0.1f), u"0.100000001490116"},
        NumberCase{"f32 3 is exact", Widened(3.0f), u"3"},
        NumberCase{"f32 4.7E-6", Widened(4.7e-6f), u"4.69999986307812E-6"},
        NumberCase{"largest f32", Widened(F32Limits::max()), u"3.40282346638529E38"},
        NumberCase{"smallest f32 denormal", Widened(F32Limits::denorm_min()), u"1.40129846432482E-45"},
        // Extremes of f64.
        NumberCase{"largest double", Limits::max(), u"1.79769313486232E308"},
        NumberCase{"lowest double", Limits::lowest(), u"-1.79769313486232E308"},
        NumberCase{"smallest normal double", Limits::min(), u"2.2250738585072E-308"},
        NumberCase{"smallest denormal", Limits::denorm_min(), u"4.94065645841247E-324"},
        NumberCase{"negative smallest denormal", -Limits::denorm_min(), u"-4.94065645841247E-324"},
        // Values without digits.
        NumberCase{"NaN", Limits::quiet_NaN(), u"NAN"}, NumberCase{"negative NaN", -Limits::quiet_NaN(), u"NAN"},
        NumberCase{"infinity", Limits::infinity(), u"INF"},
        NumberCase{"negative infinity", -Limits::infinity(), u"-INF"}));

// A separate fixture class although the parameter type is the same: GoogleTest runs each TEST_P of
// a fixture with every table instantiated for it, and the G and E texts of one value differ.
class NumberTextE : public ::testing::TestWithParam<NumberCase> {};

// Unlike G, this form keeps its zeros: a finite value gives one digit, the separator and six more
// digits, then E with a sign even for a zero or positive exponent. The exponent is not padded, so
// 1.0 gives E+0 and 1e100 gives E+100.
TEST_P(NumberTextE, GivesTheExponentForm) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(TextExponent(c.value, u'.'), c.expected) << c.what;
}

// The carry cases need the exponent settled after rounding. 9999999.5 is 9.9999995E+6, a tie at
// the seventh digit; the 9 there is odd, so it rounds up through all the nines to 1.000000E+7. For
// the ties below, 1234567.5 goes up from 7 to 8 and 1234568.5 stays at 8, so both give
// 1.234568E+6.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberTextE,
    ::testing::Values(NumberCase{"zero", 0.0, u"0.000000E+0"},
                      NumberCase{"negative zero has no sign", -0.0, u"0.000000E+0"},
                      NumberCase{"one", 1.0, u"1.000000E+0"}, NumberCase{"a half", 0.5, u"5.000000E-1"},
                      NumberCase{"rounded to 7 digits", 1234.5678, u"1.234568E+3"},
                      NumberCase{"negative", -1234.5678, u"-1.234568E+3"}, NumberCase{"1000", 1000.0, u"1.000000E+3"},
                      NumberCase{"0.001", 0.001, u"1.000000E-3"}, NumberCase{"2.5E-5", 2.5e-5, u"2.500000E-5"},
                      NumberCase{"1E15", 1e15, u"1.000000E+15"},
                      NumberCase{"rounding carries into the exponent", 9999999.5, u"1.000000E+7"},
                      NumberCase{"just below the carry", 9999999.4, u"9.999999E+6"},
                      NumberCase{"rounding carries into the first digit", 1.9999996, u"2.000000E+0"},
                      // Exact binary ties go to the even digit.
                      NumberCase{"tie in the fraction to even, up", 1234567.5, u"1.234568E+6"},
                      NumberCase{"tie in the fraction to even, down", 1234568.5, u"1.234568E+6"},
                      NumberCase{"integer tie to even, up", 12345675.0, u"1.234568E+7"},
                      NumberCase{"integer tie to even, down", 12345685.0, u"1.234568E+7"},
                      // f32 values widened exactly: 7 digits hide the widening.
                      NumberCase{"f32 0.1", Widened(0.1f), u"1.000000E-1"},
                      NumberCase{"f32 4.7E-6", Widened(4.7e-6f), u"4.700000E-6"},
                      NumberCase{"largest f32", Widened(F32Limits::max()), u"3.402823E+38"},
                      // Extremes and three-digit exponents.
                      NumberCase{"1E100", 1e100, u"1.000000E+100"}, NumberCase{"1E-100", 1e-100, u"1.000000E-100"},
                      NumberCase{"largest double", Limits::max(), u"1.797693E+308"},
                      NumberCase{"lowest double", Limits::lowest(), u"-1.797693E+308"},
                      NumberCase{"smallest normal double", Limits::min(), u"2.225074E-308"},
                      NumberCase{"smallest denormal", Limits::denorm_min(), u"4.940656E-324"},
                      // Values without digits.
                      NumberCase{"NaN", Limits::quiet_NaN(), u"NAN"},
                      NumberCase{"negative NaN", -Limits::quiet_NaN(), u"NAN"},
                      NumberCase{"infinity", Limits::infinity(), u"INF"},
                      NumberCase{"negative infinity", -Limits::infinity(), u"-INF"}));

// The f32 overload widens exactly: its texts are those of the widened value, not
// of the decimal that was written for the f32.
TEST(NumberTextG, F32ArgumentIsWidenedExactly) {
    // The f suffix selects the f32 overload; without it the argument would be the f64 0.1, whose
    // text is 0.1.
    EXPECT_EQ(TextGeneral(0.1f, u'.'), u"0.100000001490116");
    EXPECT_EQ(TextGeneral(4.7e-6f, u'.'), u"4.69999986307812E-6");
    // Neighbouring f32 values here lie 2^44 apart, about 1.8E13, so the nearest one to 1.5E20 is
    // about 3.0E12 above it. That shows from the ninth digit on.
    EXPECT_EQ(TextGeneral(1.5e20f, u'.'), u"1.50000003006132E20");
    // Widening keeps the sign of a zero, so the text form still has to drop it.
    EXPECT_EQ(TextGeneral(-0.0f, u'.'), u"0");
}

// No label here, as the value itself names the case in a failure message.
struct IntegerCase {
    int64_t value;
    std::u16string expected;
};

class NumberTextI : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(NumberTextI, GivesTheDecimalInteger) {
    const IntegerCase& c = GetParam();
    EXPECT_EQ(TextInteger(c.value), c.expected) << c.value;
}

// The minimum of int64_t is the case to keep: its magnitude, 9223372036854775808, is one more than
// the maximum, so negating it in int64_t before taking the digits would overflow. The int32_t
// limits check the same edge for 32-bit arithmetic.
INSTANTIATE_TEST_SUITE_P(Cases, NumberTextI,
                         ::testing::Values(IntegerCase{0, u"0"}, IntegerCase{1, u"1"}, IntegerCase{-1, u"-1"},
                                           IntegerCase{-2, u"-2"}, IntegerCase{1000, u"1000"}, IntegerCase{-5, u"-5"},
                                           IntegerCase{std::numeric_limits<int32_t>::min(), u"-2147483648"},
                                           IntegerCase{std::numeric_limits<int32_t>::max(), u"2147483647"},
                                           IntegerCase{std::numeric_limits<int64_t>::min(), u"-9223372036854775808"},
                                           IntegerCase{std::numeric_limits<int64_t>::max(), u"9223372036854775807"}));

// Lets one table mix both text functions.
enum class Form { G, E };

struct SeparatorCase {
    Form form;
    double value;
    std::u16string expected;
};

class NumberTextComma : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(NumberTextComma, RegionalSeparatorTakesThePlaceOfThePoint) {
    const SeparatorCase& c = GetParam();
    // Whatever is not G goes to TextExponent, so a new enumerator needs its own branch here or its
    // cases would be run as E.
    EXPECT_EQ(c.form == Form::G ? TextGeneral(c.value, u',') : TextExponent(c.value, u','), c.expected) << c.value;
}

// The comma changes nothing but the separator: 1.5e20 gives 1,5E20 with the same digits and
// exponent as with a point. 100.0 in G has no fraction and so shows no comma, while 0.0 in E keeps
// its six zeros and the comma before them.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberTextComma,
    ::testing::Values(SeparatorCase{Form::G, Widened(0.1f), u"0,100000001490116"},
                      SeparatorCase{Form::E, 1000.0, u"1,000000E+3"}, SeparatorCase{Form::G, -2.25, u"-2,25"},
                      SeparatorCase{Form::G, 0.0001, u"0,0001"}, SeparatorCase{Form::G, 1.5e20, u"1,5E20"},
                      SeparatorCase{Form::G, 100.0, u"100"}, SeparatorCase{Form::E, 0.0, u"0,000000E+0"},
                      SeparatorCase{Form::E, -2.5e-5, u"-2,500000E-5"}));

}  // namespace
}  // namespace tarvers::v2
