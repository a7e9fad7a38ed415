// Curve arithmetic of version-2 curve sources: the step scale, the function codes
// and their domains, Power, the formula against a plain computation of it, and
// the sampling of formula segments and value tables into a curve block, with the
// windows, counts and coefficients that a damaged part file can carry.  Nothing
// here needs a host: the blocks are the test's own.
#include "formats/v2/curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "base/failure.h"
#include "host_traps.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

// The expected values round each operation as the plug-in does (see curves.cpp).
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace tarvers::v2 {
namespace {

using test::HostTraps;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr double kSampleSentinel = -777.0;  // a slot that sampling must leave alone

// The 1-2-5 scale as the file format defines it, from 0.2 down to 5E-7.
constexpr double kScale[18] = {0.2,    0.1,    0.05,    0.02,    0.01, 0.005, 0.002, 0.001, 0.0005,
                               0.0002, 0.0001, 0.00005, 0.00002, 1E-5, 5E-6,  2E-6,  1E-6,  5E-7};

// The slot of time point k, Round(10k / 9), in integers: 10k / 9 is never a half.
size_t SlotOf(int k) {
    // 10k / 9 = m + 1/2 would need 20k = 18m + 9, an even number equal to an odd one, so flooring
    // (20k + 9) / 18 rounds without ties. k = 4 gives 89 / 18 = 4 and k = 5 gives 109 / 18 = 6, so
    // slot 5 gets no point; the last point, k = 269, lands in slot 299.
    return static_cast<size_t>((20 * k + 9) / 18);
}

// The distance of two finite doubles of the same sign in units in the last place.
uint64_t UlpDistance(double a, double b) {
    // The bit pattern of a positive double, read as an integer, grows by one from each double to
    // the next.
    int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    // Negative doubles are stored as sign and magnitude, so their patterns run the wrong way.
    // Subtracting from the minimum turns the pattern into minus the magnitude, which puts both
    // signs on one rising line and makes -0.0 and 0.0 the same point.
    if (ia < 0) ia = std::numeric_limits<int64_t>::min() - ia;
    if (ib < 0) ib = std::numeric_limits<int64_t>::min() - ib;
    // The subtraction is done unsigned because the difference of two int64_t values can exceed the
    // signed range, which would be undefined behaviour.
    return ia > ib ? static_cast<uint64_t>(ia) - static_cast<uint64_t>(ib)
                   : static_cast<uint64_t>(ib) - static_cast<uint64_t>(ia);
}

// Exact comparison, with two cases that == gets wrong for this purpose: NaN never equals itself,
// and -0.0 equals 0.0. So a NaN is matched by kind, and for other values the sign bit has to agree
// as well.
void ExpectSame(double got, double want) {
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << got;
    } else {
        EXPECT_EQ(got, want);
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << got << " vs " << want;
    }
}

// Every test has a step of its own, new as a process's is: at the first step.
class CurveTest : public ::testing::Test {
protected:
    CurveStep step;
};
// The fixture for parameterized tests. GoogleTest builds a new fixture object for each parameter,
// so a step taken in one case does not carry over into the next.
template <typename Case>
class CurveTable : public ::testing::TestWithParam<Case> {
protected:
    CurveStep step;
};

// A part file and the block made from it, as the builder of curve blocks hands
// them over: ValueCount, Aux and Codes copied.  Both on the heap, so that a write
// outside the block shows under AddressSanitizer.
struct Curve {
    std::unique_ptr<CurvePart> part = std::make_unique<CurvePart>();
    std::unique_ptr<TCurveBlock> block = std::make_unique<TCurveBlock>();

    // Sets up what the curve tests share; ValueCount and the segments are left to each test. The
    // samples and Limit start at the sentinel, so a test can tell a slot that was written from one
    // that was passed over.
    Curve(int32_t mode, int32_t stepIndex) {
        // An easily recognized pattern, so that a test can check that sampling leaves the copied
        // Aux as it was.
        part->Aux = 0x5A5A;
        part->Codes[TARVERS_CURVE_CODE_SIGN] = -1;
        part->Codes[TARVERS_CURVE_CODE_STEP] = stepIndex;
        part->Codes[TARVERS_CURVE_CODE_MODE] = mode;
        std::fill(std::begin(block->Samples), std::end(block->Samples), kSampleSentinel);
        block->Limit = kSampleSentinel;
    }
    // Segment s: coefficients c0..c9 and its three function codes.
    void Segment(int s, const std::vector<double>& c, int32_t f1 = 0, int32_t f2 = 0, int32_t f3 = 0) {
        // Ten values per segment and three codes per segment: segment 2 starts at Values[20] and
        // Codes[6]. The vector's length is not checked, so it must not hold more than ten values,
        // or it runs into the next segment.
        std::copy(c.begin(), c.end(), &part->Values[10 * s]);
        part->Codes[3 * s] = f1;
        part->Codes[3 * s + 1] = f2;
        part->Codes[3 * s + 2] = f3;
    }
    // Copies the header fields first and samples afterwards. The order matters because sampling a
    // formula rewrites the mode in the block's Codes; copying later would put the part's mode
    // back.
    void Sample(int kind, CurveStep& step) {
        block->ValueCount = part->ValueCount;
        block->Aux = part->Aux;
        std::memcpy(block->Codes, part->Codes, sizeof block->Codes);
        SampleCurve(*part, *block, kind, step);
    }
    double At(size_t slot) const { return block->Samples[slot]; }
};

// Coefficients whose value is the constant c7 over the time points [from, to) of step.
std::vector<double> Constant(double c7, double from, double to, double step) {
    // With c6 = 0 the formula is c7 whatever the other coefficients are. There are 27 time points
    // to a step, so point p lies at p * step / 27; at a step of 0.05, point 54 is the time 0.1.
    return {0, 0, 0, 0, 0, 0, 0, c7, from * step / 27, to * step / 27};
}

// ---------------------------------------------------------------------------
// Rounding

struct RoundCase {
    double x;
    double rounded;
};

// Hexadecimal output keeps neighbours of a half apart, such as 2.5 and 2.5000000000000004, which
// the default six digits would both print as 2.5.
void PrintTo(const RoundCase& c, std::ostream* os) {
    *os << std::hexfloat << c.x << " -> " << c.rounded;
}

class RoundHalfEvenRule : public ::testing::TestWithParam<RoundCase> {};

// The result must not depend on the rounding mode of the caller, so each value is rounded under
// all four modes.
TEST_P(RoundHalfEvenRule, HalvesGoToEvenInEveryRoundingMode) {
    const RoundCase& c = GetParam();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const double got = RoundHalfEven(c.x);
        // The mode goes back to nearest before anything is compared or printed, so that only
        // RoundHalfEven runs under the changed mode.
        std::fesetround(FE_TONEAREST);
        SCOPED_TRACE(mode);
        ExpectSame(got, c.rounded);
    }
}

// Several values break the shortcut floor(x + 0.5). 0.49999999999999994 + 0.5 rounds up to 1 in
// double and would give 1 instead of 0, and 4503599627370497 + 0.5 is a tie that moves to the even
// neighbour 4503599627370498. Negative inputs that round to zero keep their sign.
INSTANTIATE_TEST_SUITE_P(Cases, RoundHalfEvenRule,
                         ::testing::Values(RoundCase{0.5, 0}, RoundCase{1.5, 2}, RoundCase{2.5, 2}, RoundCase{3.5, 4},
                                           RoundCase{-0.5, -0.0}, RoundCase{-1.5, -2}, RoundCase{-2.5, -2},
                                           RoundCase{0.49999999999999994, 0}, RoundCase{2.5000000000000004, 3},
                                           RoundCase{2.4999999999999996, 2}, RoundCase{-0.4, -0.0},
                                           RoundCase{269.5, 270}, RoundCase{270.5, 270},
                                           RoundCase{298.8888888888889, 299},
                                           RoundCase{4503599627370497.0, 4503599627370497.0},
                                           RoundCase{2251799813685248.5, 2251799813685248.0},
                                           RoundCase{2251799813685249.5, 2251799813685250.0}, RoundCase{1e300, 1e300},
                                           RoundCase{-1e300, -1e300}, RoundCase{kInf, kInf}, RoundCase{-kInf, -kInf},
                                           RoundCase{kNaN, kNaN}, RoundCase{-0.0, -0.0}));

// ---------------------------------------------------------------------------
// The step

TEST_F(CurveTest, StepTableGivesTheOneTwoFiveScaleAndOtherIndexesKeepTheStep) {
    // Before the first Take the step already equals entry 0 of the scale.
    EXPECT_EQ(step.value(), 0.2);
    for (int32_t i = 0; i < 18; ++i) {
        step.Take(i);
        EXPECT_EQ(step.value(), kScale[i]) << i;
    }
    // Index 7 is 0.001, neither the first nor the last entry, so a rejected index that was clamped
    // to an end or reset to the first step would show.
    step.Take(7);
    for (int32_t outside : {18, -1, 19, 100, kMaxInt, kMinInt}) {
        step.Take(outside);
        EXPECT_EQ(step.value(), 0.001) << outside;
    }
    // An ordinary index is still accepted after the rejected ones.
    step.Take(0);
    EXPECT_EQ(step.value(), 0.2);
}

TEST_F(CurveTest, FirstCurveWithAStepIndexOutsideTheTableSamplesAtTheFirstStep) {
    // y(t) = t: the samples show the step they were taken at.
    Curve curve(kModeFormula, 99);
    // Ten values make exactly one segment.
    curve.part->ValueCount = 10;
    // The numerator is (1t + 0)^1 = t and the denominator (0t + 0)^0 = 1, since a power of zero is
    // one even for base zero. The window ends at ten steps, 2.0.
    curve.Segment(0, {1, 0, 1, 0, 0, 0, 1, 0, 0, 10 * 0.2});
    curve.Sample(6, step);
    EXPECT_EQ(step.value(), 0.2);
    // Points 0 and 269 are left out because they fall into slots 0 and 299, which formula sampling
    // sets to zero. The expected time multiplies before it divides; another order could differ in
    // the last bit and fail the exact comparison.
    for (int k = 1; k < 269; ++k) EXPECT_EQ(curve.At(SlotOf(k)), (0.2 * k) / 27) << k;
}

TEST_F(CurveTest, CurveWithAStepIndexOutsideTheTableKeepsTheStepOfTheCurveBefore) {
    Curve first(kModeTable, 3);
    // Sampling a value table takes the step index as well: index 3 sets 0.02, which the second
    // curve then inherits.
    first.Sample(6, step);
    EXPECT_EQ(step.value(), 0.02);
    Curve second(kModeFormula, 18);
    second.part->ValueCount = 10;
    second.Segment(0, {1, 0, 1, 0, 0, 0, 1, 0, 0, 1});  // cut at 10 steps of 0.02
    second.Sample(7, step);
    EXPECT_EQ(step.value(), 0.02);
    for (int k = 1; k < 269; ++k) EXPECT_EQ(second.At(SlotOf(k)), (0.02 * k) / 27) << k;
}

// ---------------------------------------------------------------------------
// Function codes: each code as the outer function, the numerator's and the
// denominator's, at an argument inside and one outside its domain.

struct CodeCase {
    int32_t code;
    double x;
    std::optional<double> value;  // nothing: outside the domain
};

void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << "code " << c.code << " at " << c.x << " -> ";
    if (c.value) {
        *os << *c.value;
    } else {
        *os << "outside";
    }
}

class FunctionCode : public ::testing::TestWithParam<CodeCase> {};

// Puts the same code in turn in the outer, numerator and denominator position, with the rest of
// the formula reduced to the identity or to 1. A result outside the domain has to come back as
// kNoSample from each of them.
TEST_P(FunctionCode, AppliesInEachPositionOrGivesNoSampleOutsideItsDomain) {
    const CodeCase& c = GetParam();
    // Numerator (0*t + x)^1 and denominator (0*t + 1)^1.
    const double argument[10] = {0, c.x, 1, 0, 1, 1, 1, 0, 0, 0};
    ExpectSame(EvalCurve(c.code, 0, 0, argument, 0.25), c.value ? *c.value : kNoSample);
    ExpectSame(EvalCurve(0, c.code, 0, argument, 0.25), c.value ? *c.value : kNoSample);
    // Numerator 1 over the code applied to x.
    const double below[10] = {0, 1, 1, 0, c.x, 1, 1, 0, 0, 0};
    // In the denominator a value of zero gives no sample either: code 0 at x = 0 yields 0 in the
    // two positions above, but kNoSample here.
    const double quotient = !c.value || *c.value == 0 ? kNoSample : 1 / *c.value;
    ExpectSame(EvalCurve(0, 0, c.code, below, 0.25), quotient);
}

// The logarithms (2, 6, 7) exclude zero while the square root (9) includes it, and a NaN argument
// is outside both kinds of domain. Codes below 0 or above 9 are outside at whatever argument.
// Expected values come from the same C library functions, so they are compared exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, FunctionCode,
    ::testing::Values(CodeCase{0, -3.5, -3.5}, CodeCase{0, 0, 0}, CodeCase{1, -1, std::exp(-1.0)},
                      CodeCase{1, 2.5, std::exp(2.5)}, CodeCase{2, 2, std::log(2.0)},
                      CodeCase{2, 1e-300, std::log(1e-300)}, CodeCase{2, 0, std::nullopt},
                      CodeCase{2, -1, std::nullopt}, CodeCase{2, kNaN, std::nullopt}, CodeCase{3, -2, std::cos(-2.0)},
                      CodeCase{4, 1000, std::sin(1000.0)}, CodeCase{5, -2.5, 2.5},
                      CodeCase{6, 1000, std::log10(1000.0)}, CodeCase{6, 0.5, std::log10(0.5)},
                      CodeCase{6, 0, std::nullopt}, CodeCase{6, -1e-300, std::nullopt}, CodeCase{7, 8, std::log2(8.0)},
                      CodeCase{7, 0.3, std::log2(0.3)}, CodeCase{7, -0.0, std::nullopt}, CodeCase{7, -8, std::nullopt},
                      CodeCase{8, -3, 9}, CodeCase{9, 2, std::sqrt(2.0)}, CodeCase{9, 0, 0},
                      CodeCase{9, -1e-300, std::nullopt}, CodeCase{9, kNaN, std::nullopt},
                      CodeCase{10, 1, std::nullopt}, CodeCase{11, 1, std::nullopt}, CodeCase{-1, 1, std::nullopt},
                      CodeCase{kMaxInt, 1, std::nullopt}, CodeCase{kMinInt, 1, std::nullopt}));

// ---------------------------------------------------------------------------
// EvalCurve's order and shortcuts

struct EvalCase {
    const char* what;
    int32_t f1, f2, f3;
    // c0 to c7 only; the window bounds c8 and c9 play no part in a single evaluation.
    double c[8];
    double t;
    double value;  // NaN: must fail the open
};

void PrintTo(const EvalCase& e, std::ostream* os) {
    *os << e.what;
}

class EvalCurveRule : public ::testing::TestWithParam<EvalCase> {};

TEST_P(EvalCurveRule, GivesTheFormulasValueOrNoSampleOrFails) {
    const EvalCase& e = GetParam();
    SCOPED_TRACE(e.what);
    // EvalCurve is handed a full segment of ten values, so c8 and c9 are filled up with zeros.
    double c[10] = {};
    std::copy(std::begin(e.c), std::end(e.c), c);
    if (std::isnan(e.value)) {
        EXPECT_THROW(EvalCurve(e.f1, e.f2, e.f3, c, e.t), Failure);
    } else {
        ExpectSame(EvalCurve(e.f1, e.f2, e.f3, c, e.t), e.value);
    }
}

// The cases pin the order of evaluation: c6 = 0 first, then the denominator's power and function,
// then the numerator's. So a logarithm outside its domain below the line gives no sample even
// though the numerator would fail. First case traced: 2 * 0.25 + 0.5 = 1, the denominator (0t +
// 0)^0 is 1, and the value is 3 sin(1) - 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvalCurveRule,
    ::testing::Values(
        EvalCase{"sine with a denominator of 1", 4, 0, 0, {2, 0.5, 1, 0, 0, 0, 3, -1}, 0.25, 3 * std::sin(1.0) - 1},
        EvalCase{"c6 = 0 gives c7", 4, 0, 0, {2, 0.5, 1, 0, 0, 0, 0, -1.5}, 0.25, -1.5},
        EvalCase{"c6 = 0 before an unknown code", 10, 10, 10, {1, 1, 1, 1, 1, 1, 0, 7}, 0.25, 7},
        EvalCase{"c6 = 0 before a zero denominator", 0, 0, 0, {1, 1, 1, 0, 0, 1, 0, 7}, 0.25, 7},
        EvalCase{"c6 = 0 before a negative base", 0, 0, 0, {0, -2, 0.5, 0, -2, 0.5, 0, 7}, 0.25, 7},
        EvalCase{"denominator (0t + 0)^1 is zero", 0, 0, 0, {1, 1, 1, 0, 0, 1, 1, 0}, 0.25, kNoSample},
        EvalCase{"denominator (0t - 0)^1 is zero", 0, 0, 0, {1, 1, 1, 0, -0.0, 1, 1, 0}, 0.25, kNoSample},
        EvalCase{"denominator sin(0) is zero", 0, 0, 4, {1, 1, 1, 0, 0, 1, 1, 0}, 0.25, kNoSample},
        EvalCase{"denominator ln of 0", 0, 0, 2, {1, 1, 1, 0, 0, 1, 1, 0}, 0.25, kNoSample},
        EvalCase{"denominator ln of a negative", 0, 0, 2, {1, 1, 1, 1, -1, 1, 1, 0}, 0.25, kNoSample},
        EvalCase{"denominator (0t + 0)^0 is one", 0, 0, 0, {1, 1, 1, 0, 0, 0, 1, 0}, 0.25, 1.25},
        EvalCase{"outer ln of a negative quotient", 2, 0, 0, {1, -1, 1, 0, 1, 1, 1, 0}, 0.25, kNoSample},
        EvalCase{"numerator sqrt of a negative", 0, 9, 0, {1, -1, 1, 0, 1, 1, 1, 0}, 0.25, kNoSample},
        EvalCase{"numerator sqrt of exactly 0", 0, 9, 0, {0, 0, 1, 0, 1, 1, 2, 5}, 0.25, 5},
        EvalCase{"denominator's domain error comes before the numerator's negative base",
                 0,
                 0,
                 2,
                 {0, -2, 0.5, 0, -1, 1, 1, 0},
                 0.25,
                 kNoSample},
        EvalCase{"numerator's negative base to 0.5 fails", 0, 0, 0, {0, -2, 0.5, 0, 1, 1, 1, 0}, 0.25, kNaN},
        EvalCase{"denominator's negative base to 0.5 fails", 2, 0, 0, {0, 1, 1, 0, -2, 0.5, 1, 0}, 0.25, kNaN},
        EvalCase{"negative base to an integral power", 0, 0, 0, {0, -2, 3, 0, 1, 1, 1, 0}, 0.25, -8},
        EvalCase{"overflow of the outer exponential is stored", 1, 0, 0, {0, 1000, 1, 0, 1, 1, 1, 0}, 0.25, kInf},
        EvalCase{"zero base to a negative power is infinite", 0, 0, 0, {0, 0, -1, 0, 1, 1, 2, 0}, 0.25, kInf}));

// ---------------------------------------------------------------------------
// Power

struct PowerCase {
    // Base and exponent.
    double b, e;
    double value;
    uint64_t ulps;  // 0: exactly
};

// Bases and results print in hexadecimal, so a deviation of one unit in the last place can be read
// off; the exponent stays decimal.
void PrintTo(const PowerCase& p, std::ostream* os) {
    *os << std::hexfloat << p.b << " ^ " << std::defaultfloat << p.e << " -> " << std::hexfloat << p.value;
}

class PowerRule : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerRule, GivesTheRulesValue) {
    const PowerCase& p = GetParam();
    const double got = Power(p.b, p.e);
    // Infinities and NaN are compared exactly whatever the tolerance, because a distance in units
    // in the last place means something only for finite values.
    if (p.ulps == 0 || !std::isfinite(p.value)) {
        ExpectSame(got, p.value);
    } else {
        // Has to stop the test on a mismatch, since UlpDistance expects both values to have the
        // same sign.
        ASSERT_EQ(std::signbit(got), std::signbit(p.value)) << got;
        EXPECT_LE(UlpDistance(got, p.value), p.ulps) << std::hexfloat << got << " vs " << p.value;
    }
}

// 2^31 - 1, the largest magnitude at which an exponent still counts as integral here. It is odd,
// so a negative base keeps its sign; kMaxExp - 1 is even and drops it.
constexpr double kMaxExp = 2147483647.0;
// A zero base to a positive exponent gives +0 even for -0.0 cubed, where C's pow gives -0.0, while
// -0.0^-1 is still minus infinity. 3^33 = 5559060566555523 lies below 2^53 and is therefore exact
// in double. 0.5^1074 is the smallest subnormal, and one factor more rounds to zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowerRule,
    ::testing::Values(
        PowerCase{0, 0, 1, 0}, PowerCase{-0.0, 0, 1, 0}, PowerCase{kNaN, 0, 1, 0}, PowerCase{kInf, 0, 1, 0},
        PowerCase{-5, 0, 1, 0}, PowerCase{0, 2, 0, 0}, PowerCase{0, 0.5, 0, 0}, PowerCase{0, kInf, 0, 0},
        PowerCase{-0.0, 3, 0, 0}, PowerCase{0, -1, kInf, 0}, PowerCase{0, -2, kInf, 0}, PowerCase{0, -0.5, kInf, 0},
        PowerCase{0, -kMaxExp, kInf, 0}, PowerCase{-0.0, -1, -kInf, 0}, PowerCase{2, 10, 1024, 0},
        PowerCase{2, -2, 0.25, 0}, PowerCase{-2, 3, -8, 0}, PowerCase{-2, -3, -0.125, 0}, PowerCase{-3, 2, 9, 0},
        PowerCase{3, 20, 3486784401.0, 0}, PowerCase{3, 33, 5559060566555523.0, 0},
        PowerCase{-3, 33, -5559060566555523.0, 0}, PowerCase{-1.5, 33, -5559060566555523.0 / 8589934592.0, 0},
        PowerCase{3, -33, 1 / 5559060566555523.0, 0}, PowerCase{2, 1023, 0x1p1023, 0},
        PowerCase{-2, 1023, -0x1p1023, 0}, PowerCase{2, 1024, kInf, 0}, PowerCase{0.5, 1074, 0x1p-1074, 0},
        PowerCase{0.5, 1075, 0, 0}, PowerCase{1e300, 2, kInf, 0}, PowerCase{10, 400, kInf, 0},
        PowerCase{-10, 401, -kInf, 0}, PowerCase{10, -400, 0, 0}, PowerCase{1, kMaxExp, 1, 0},
        PowerCase{1, -kMaxExp, 1, 0}, PowerCase{-1, kMaxExp, -1, 0}, PowerCase{-1, kMaxExp - 1, 1, 0},
        PowerCase{-1, -kMaxExp, -1, 0}, PowerCase{0.5, kMaxExp, 0, 0}, PowerCase{0.5, -kMaxExp, kInf, 0},
        PowerCase{-0.5, -kMaxExp, -kInf, 0}, PowerCase{2, kMaxExp, kInf, 0}, PowerCase{1, 2147483648.0, 1, 0},
        PowerCase{1, 1e300, 1, 0},
        // The exact powers rounded to double; a chain of 2^31 products, or squares
        // in plain double, would be some 10^-8 away.
        PowerCase{1.0000001, kMaxExp, 0x1.c2d024509add1p+309, 2},
        PowerCase{1.0000001, -kMaxExp, 0x1.22beec72a0775p-310, 2},
        PowerCase{-1.0000001, kMaxExp, -0x1.c2d024509add1p+309, 2},
        PowerCase{0.9999999, kMaxExp, 0x1.22bd57ce7f5c3p-310, 2}, PowerCase{1.1, 1000, 0x1.6aec8cd64aba1p+137, 2},
        PowerCase{1.1, -1000, 0x1.6927cd8545574p-138, 2}, PowerCase{1.0001, 7000001, 0x1.c90aab75f708cp+1009, 2},
        PowerCase{0.999, 700000, 0x1.863b98bac5e73p-1011, 2}, PowerCase{1.0001, 7100000, kInf, 0},
        // Not integral: exp(e ln b).
        PowerCase{4, 0.5, 2, 2}, PowerCase{2, 0.5, std::sqrt(2.0), 2}, PowerCase{10, -1.5, 0.031622776601683793, 4},
        PowerCase{0.25, 2.5, 0.03125, 2}, PowerCase{2, kNaN, kNaN, 0}, PowerCase{kNaN, 0.5, kNaN, 0},
        PowerCase{2, -kInf, 0, 0}, PowerCase{2, kInf, kInf, 0}));

// Demands bit-for-bit equality, so for exponents up to 32 the order of multiplication is part of
// the contract; squaring would round differently. A negative exponent is one division at the end,
// not a chain of reciprocals.
TEST(Power, SmallIntegralExponentsMultiplyOneFactorAfterAnother) {
    for (double b : {1.1, -0.7, 3.3, 1e-5, 1.0000001, -123.456}) {
        double product = 1;
        for (int n = 1; n <= 32; ++n) {
            // After n rounds this holds n factors multiplied from left to right, the reference for
            // both b^n and b^-n.
            product *= b;
            EXPECT_EQ(Power(b, n), product) << b << "^" << n;
            EXPECT_EQ(Power(b, -n), 1 / product) << b << "^-" << n;
        }
    }
}

// The integral range is |e| < 2^31. 2147483648.0 and -2147483648.0 have no fraction, yet with a
// negative base they fail just as 0.5 does. With a positive base such exponents are allowed.
TEST(Power, NegativeBaseToAPowerThatIsNotAnIntegerFailsTheOpen) {
    for (double e : {0.5, -0.5, 2.000001, 2147483648.0, -2147483648.0, 1e300, kInf, -kInf, kNaN}) {
        EXPECT_THROW(Power(-2, e), Failure) << e;
        EXPECT_THROW(Power(-1, e), Failure) << e;
    }
    // An infinite negative base is no exception to the rule.
    EXPECT_THROW(Power(-kInf, 0.5), Failure);
}

TEST(Power, IntegralExponentsUpToTwoToTheThirtyFirstFinishInBoundedTime) {
    // Two billion multiplications take seconds each; the whole batch must not.
    const auto start = std::chrono::steady_clock::now();
    // Using each result in a sum keeps the compiler from dropping the calls. The infinities that
    // occur are all positive, so the sum cannot turn into NaN.
    double sink = 0;
    for (double b : {1.0, -1.0, 0.5, 1.0000001, 0.9999999, -1.0000001})
        for (double e : {kMaxExp, -kMaxExp, kMaxExp - 1, 1073741825.0}) sink += Power(b, e);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 1000);
    EXPECT_TRUE(std::isinf(sink));  // 0.5^-(2^31 - 1) is among them
}

// ---------------------------------------------------------------------------
// EvalCurve against the formula written out plainly with the C library,
// y(t) = c6 * f1( f2((c0 t + c1)^c2) / f3((c3 t + c4)^c5) ) + c7, over a
// deterministic spread of codes, coefficients and times.

class Spread {
public:
    // A SplitMix64 generator. Equal seeds give equal sequences, and it does not depend on the
    // standard library's distributions, whose output differs between implementations.
    explicit Spread(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        // The state only advances by a constant; the shifts and multiplications below mix a copy
        // of it into the output.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits of the draw, scaled by 2^-53, give an evenly spaced fraction from 0 up to
    // but not including 1, which is then stretched over lo to hi.
    double Uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(Next() >> 11) * 0x1p-53; }
    // A number from 0 to n - 1; n must be positive. The slight bias of the modulo is far too small
    // to matter for ranges of a few hundred.
    int Pick(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

private:
    uint64_t state_;
};

// The outcome of the plain formula: a failure, no sample, or a value. As value starts at
// kNoSample, each early return in PlainFormula that leaves fails unset means no sample.
struct Plain {
    bool fails = false;
    double value = kNoSample;
};

// Returns nothing outside the domain. The comparisons are written so that a NaN argument makes
// them false and ends up outside too.
std::optional<double> PlainFunction(int code, double x) {
    switch (code) {
        case 0:
            return x;
        case 1:
            return std::exp(x);
        case 2:
            return x > 0 ? std::optional<double>(std::log(x)) : std::nullopt;
        case 3:
            return std::cos(x);
        case 4:
            return std::sin(x);
        case 5:
            return std::abs(x);
        case 6:
            return x > 0 ? std::optional<double>(std::log10(x)) : std::nullopt;
        case 7:
            return x > 0 ? std::optional<double>(std::log2(x)) : std::nullopt;
        case 8:
            return std::pow(x, 2);
        case 9:
            return x >= 0 ? std::optional<double>(std::sqrt(x)) : std::nullopt;
    }
    // Unknown codes have no domain at all.
    return std::nullopt;
}

Plain PlainFormula(int f1, int f2, int f3, const double c[10], double t) {
    // Comes before a code or a power is looked at, so a segment with c6 = 0 yields c7 even with
    // unknown codes or a negative base.
    if (c[6] == 0) return {false, c[7]};
    auto power = [](double b, double e, bool& fails) {
        // Covers the rules in which Power departs from C's pow or must not fail: exponent zero is
        // 1 for whatever base, and a zero base to a positive exponent is +0. A negative base is
        // reported through the flag, and the value returned then goes unused.
        if (e == 0) return 1.0;
        if (b == 0 && e > 0) return 0.0;
        if (b < 0 && !(std::floor(e) == e && std::fabs(e) < 2147483648.0)) fails = true;
        return std::pow(b, e);
    };
    Plain p;
    // The denominator goes first because the first obstacle decides the outcome: if it is outside
    // its domain the result is no sample, even where the numerator would have failed.
    const double lower = power(c[3] * t + c[4], c[5], p.fails);
    if (p.fails) return p;
    const std::optional<double> den = PlainFunction(f3, lower);
    if (!den) return p;
    const double upper = power(c[0] * t + c[1], c[2], p.fails);
    if (p.fails) return p;
    const std::optional<double> num = PlainFunction(f2, upper);
    // A zero denominator is tested only after the numerator has been worked out, so a failing
    // numerator over a zero denominator still counts as a failure.
    if (!num || *den == 0) return p;
    const std::optional<double> outer = PlainFunction(f1, *num / *den);
    if (outer) p.value = c[6] * *outer + c[7];
    return p;
}

struct SpreadCase {
    int f1, f2, f3;
    double c[10];
    double t;
};

// The seed is fixed, so the case number in a failure message finds the same case again on the next
// run. A shorter spread is the beginning of a longer one.
std::vector<SpreadCase> MakeSpread(int count) {
    Spread r(20240611);
    std::vector<SpreadCase> cases;
    // Half of the exponents are integers from -4 to 4 and half are real numbers between -2.5 and
    // 2.5. The real ones make negative bases fail; the integers keep them usable.
    auto exponent = [&r]() { return r.Pick(2) ? r.Pick(9) - 4.0 : r.Uniform(-2.5, 2.5); };
    for (int i = 0; i < count; ++i) {
        // Initializers in braces are evaluated from left to right, so the three codes are drawn in
        // the order f1, f2, f3.
        SpreadCase s{r.Pick(10), r.Pick(10), r.Pick(10), {}, 0};
        s.c[0] = r.Uniform(-4, 4);
        s.c[1] = r.Uniform(-1, 4);
        s.c[2] = exponent();
        // About one case in eight has the denominator base 0t + 0 = 0. Depending on the exponent
        // its power is then 0, 1 or infinity, outcomes that random coefficients would hardly ever
        // hit.
        const bool constantBelow = r.Pick(8) == 0;
        s.c[3] = constantBelow ? 0 : r.Uniform(-4, 4);
        s.c[4] = constantBelow ? 0 : r.Uniform(-1, 4);
        s.c[5] = exponent();
        s.c[6] = r.Pick(16) == 0 ? 0 : r.Uniform(-5, 5);
        s.c[7] = r.Uniform(-5, 5);
        // Half of the times are real numbers from 0 to 2; the other half are times at which a
        // curve is really sampled, point 0 to 269 of some step of the scale.
        s.t = r.Pick(2) ? r.Uniform(0, 2) : kScale[r.Pick(18)] * r.Pick(270) / 27;
        cases.push_back(s);
    }
    return cases;
}

TEST(EvalCurveSpread, AgreesWithThePlainFormula) {
    int values = 0, noSample = 0, failures = 0;
    const std::vector<SpreadCase> cases = MakeSpread(400);
    for (size_t i = 0; i < cases.size(); ++i) {
        const SpreadCase& s = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i << ": codes " << s.f1 << s.f2 << s.f3 << ", t " << s.t);
        // The reference decides which of the four checks applies: a throw, no sample, an exact
        // infinity or NaN, or a value within the tolerance.
        const Plain want = PlainFormula(s.f1, s.f2, s.f3, s.c, s.t);
        if (want.fails) {
            ++failures;
            EXPECT_THROW(EvalCurve(s.f1, s.f2, s.f3, s.c, s.t), Failure);
            continue;
        }
        const double got = EvalCurve(s.f1, s.f2, s.f3, s.c, s.t);
        if (want.value == kNoSample) {
            ++noSample;
            EXPECT_EQ(got, kNoSample);
        } else if (!std::isfinite(want.value)) {
            ExpectSame(got, want.value);
        } else {
            ++values;
            // Square-and-multiply and exp(e ln b) may differ from pow in the last bits.
            const double tolerance = 1e-9 * (std::fabs(want.value) + std::fabs(s.c[6]) + std::fabs(s.c[7]));
            EXPECT_NEAR(got, want.value, tolerance);
        }
    }
    // The spread reaches every outcome.
    EXPECT_GE(values, 200);
    EXPECT_GE(noSample, 40);
    EXPECT_GE(failures, 10);
}

// ---------------------------------------------------------------------------
// Sampling windows of one segment

struct WindowCase {
    const char* what;
    double from, to;           // c8 and c9 in time points: multiplied by step / 27
    int firstPoint, endPoint;  // the time points written, [first, end)
};

void PrintTo(const WindowCase& w, std::ostream* os) {
    *os << w.what;
}

class SegmentWindow : public CurveTable<WindowCase> {};

// Calls SampleSegment directly, without the finishing work of SampleCurve, so slots 0 and 299 hold
// what the segment wrote there and can be checked too.
TEST_P(SegmentWindow, WritesOnlyTheSlotsOfItsTimePoints) {
    const WindowCase& w = GetParam();
    // The largest, a middle and the smallest step. The window is given in time points, so the same
    // slots must come out for each of them.
    for (int32_t stepIndex : {0, 7, 17}) {
        SCOPED_TRACE(::testing::Message() << w.what << ", step " << kScale[stepIndex]);
        step.Take(stepIndex);
        auto block = std::make_unique<TCurveBlock>();
        // Gives the fields behind Samples a known pattern, so that a write past the last slot is
        // visible in the comparison at the end.
        std::memset(block.get(), 0xA5, sizeof *block);
        std::fill(std::begin(block->Samples), std::end(block->Samples), kSampleSentinel);
        const TCurveBlock before = *block;
        const std::vector<double> c = Constant(42, w.from, w.to, kScale[stepIndex]);
        SampleSegment(*block, c.data(), 0, 0, 0, step.value());
        std::vector<double> want(TARVERS_CURVE_SAMPLES, kSampleSentinel);
        // The end point is exclusive: the window 27 to 54 writes points 27 to 53.
        for (int k = w.firstPoint; k < w.endPoint; ++k) want[SlotOf(k)] = 42;
        for (size_t s = 0; s < want.size(); ++s) EXPECT_EQ(block->Samples[s], want[s]) << "slot " << s;
        // Compares everything from ValueCount to the end of the block. The length relies on
        // Samples being the first member with ValueCount directly behind it.
        EXPECT_EQ(std::memcmp(&block->ValueCount, &before.ValueCount, sizeof *block - sizeof block->Samples), 0)
            << "a field behind Samples changed";
    }
}

// Negative starts begin at point 0 and ends are cut at point 270, ten steps. A NaN bound writes
// nothing. Bounds such as 1e300 do not fit an integer, so they have to be limited while they are
// still doubles.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentWindow,
    ::testing::Values(WindowCase{"ten steps", 0, 270, 0, 270}, WindowCase{"one step", 27, 54, 27, 54},
                      WindowCase{"end above ten steps is cut", 0, 540, 0, 270},
                      WindowCase{"start inside, end far behind", 135, 1e6, 135, 270},
                      WindowCase{"start behind the cut", 324, 540, 0, 0}, WindowCase{"start at the end", 81, 81, 0, 0},
                      WindowCase{"start after the end", 100, 50, 0, 0}, WindowCase{"start below 0", -135, 54, 0, 54},
                      WindowCase{"all below 0", -100, -10, 0, 0}, WindowCase{"NaN start", kNaN, 100, 0, 0},
                      WindowCase{"NaN end", 0, kNaN, 0, 0}, WindowCase{"start minus infinity", -kInf, 54, 0, 54},
                      WindowCase{"end infinity", 10, kInf, 10, 270}, WindowCase{"both infinite", -kInf, kInf, 0, 270},
                      WindowCase{"start infinity", kInf, kInf, 0, 0}, WindowCase{"end minus infinity", 0, -kInf, 0, 0},
                      WindowCase{"huge bounds", -1e300, 1e300, 0, 270}, WindowCase{"huge start", 1e300, 1e301, 0, 0},
                      WindowCase{"start beyond double range once scaled", -1.7e308, 27, 0, 27}));

// c with c * 27 / step exactly `point`, so that the window bound is a half.
double ExactTime(double point, double step) {
    // Only a first guess: the multiplication and divisions round, so converting back may miss the
    // point by a few units in the last place.
    double c = point * step / 27;
    // Moves to the neighbouring double on the side of the target until the conversion back is
    // exact, giving up after 64 steps. The direction assumes a positive step.
    for (int nudge = 0; nudge < 64 && c * 27 / step != point; ++nudge)
        c = std::nextafter(c, c * 27 / step < point ? kInf : -kInf);
    return c;
}

TEST_F(CurveTest, WindowBoundsOnAHalfRoundToEven) {
    struct HalfCase {
        double from, to;
        std::vector<size_t> slots;
    };
    // Points 2..5 and 4..7; point k is slot Round(10k / 9).
    for (const HalfCase& h : {HalfCase{2.5, 6.5, {2, 3, 4, 6}}, HalfCase{3.5, 7.5, {4, 6, 7, 8}}}) {
        // The first window tells ties to even from rounding halves up, which would give points 3
        // to 6; the second tells it from rounding halves down, which would give the same 3 to 6.
        const double c8 = ExactTime(h.from, 0.2), c9 = ExactTime(h.to, 0.2);
        // If the bound missed the half by a single bit, ordinary rounding would decide and the
        // test would prove nothing about ties.
        ASSERT_EQ(c8 * 27 / 0.2, h.from);
        ASSERT_EQ(c9 * 27 / 0.2, h.to);
        TCurveBlock block{};
        std::fill(std::begin(block.Samples), std::end(block.Samples), kSampleSentinel);
        const double c[10] = {0, 0, 0, 0, 0, 0, 0, 1, c8, c9};
        SampleSegment(block, c, 0, 0, 0, step.value());
        std::vector<size_t> written;
        for (size_t s = 0; s < TARVERS_CURVE_SAMPLES; ++s)
            if (block.Samples[s] != kSampleSentinel) written.push_back(s);
        EXPECT_EQ(written, h.slots) << h.from << ".." << h.to;
    }
}

// Outer absolute value, squared numerator and cosine below. At point 0 the numerator is ((-1)^2)^2
// = 1 and the denominator cos(1 / 0.5) = -0.416, so the value is 2 * 2.403 + 0.25 = 5.056.
TEST_F(CurveTest, SegmentSamplesTheFormulaAtItsTimePoints) {
    step.Take(4);
    TCurveBlock block{};
    const double c[10] = {3, -1, 2, 1, 0.5, -1, 2, 0.25, 0, 10 * 0.01};
    SampleSegment(block, c, 5, 8, 3, step.value());
    for (int k = 0; k < 270; ++k) {
        const double t = (0.01 * k) / 27;
        const double want = 2 * std::abs(std::pow(std::pow(3 * t - 1, 2), 2) / std::cos(1 / (t + 0.5))) + 0.25;
        // A relative tolerance, since the expected value uses pow where the sampling may multiply,
        // and the two can differ in the last bits.
        EXPECT_NEAR(block.Samples[SlotOf(k)], want, 1e-12 * std::fabs(want)) << k;
    }
}

// ---------------------------------------------------------------------------
// Formula mode

struct FormulaCase {
    int kind;
    int32_t stepIndex;
};

void PrintTo(const FormulaCase& f, std::ostream* os) {
    *os << "kind " << f.kind << ", StepIndex " << f.stepIndex;
}

class FormulaMode : public CurveTable<FormulaCase> {};

TEST_P(FormulaMode, OneSegmentOverTenStepsFillsEverySlotButTheFivesAndEnds) {
    const FormulaCase& f = GetParam();
    const double length = kScale[f.stepIndex];
    Curve curve(kModeFormula, f.stepIndex);
    curve.part->ValueCount = 10;
    curve.Segment(0, {400, 0.5, 1, 0, 0, 0, 2, -1, 0, 10 * length}, 4, 0, 0);  // 2 sin(400t + 0.5) - 1
    curve.Sample(f.kind, step);
    // The inverse of SlotOf. The 270 points leave 30 of the 300 slots at -1, the ones whose number
    // ends in 5.
    std::vector<int> pointOfSlot(TARVERS_CURVE_SAMPLES, -1);
    for (int k = 0; k < 270; ++k) pointOfSlot[SlotOf(k)] = k;
    // The segment covers points 0 and 269, which belong to these slots, and the formula gives 2
    // sin(0.5) - 1 = -0.041 at point 0. The zeros therefore show that the ends are set after the
    // segments have been sampled.
    EXPECT_EQ(curve.At(0), 0);
    EXPECT_EQ(curve.At(299), 0);
    for (size_t s = 1; s < 299; ++s) {
        if (s % 10 == 5) {
            EXPECT_EQ(pointOfSlot[s], -1);
            EXPECT_EQ(curve.At(s), kNoSample) << "slot " << s;
        } else {
            ASSERT_GE(pointOfSlot[s], 0) << "slot " << s;
            // The same order of operations as the sampling, so that the values can be compared
            // exactly.
            const double t = (length * pointOfSlot[s]) / 27;
            EXPECT_EQ(curve.At(s), 2 * std::sin(400 * t + 0.5) - 1) << "slot " << s;
        }
    }
    // After sampling the block holds plain samples, so its mode changes from formula to table. The
    // sign, the step index, ValueCount and Aux stay as copied.
    EXPECT_EQ(curve.block->Codes[TARVERS_CURVE_CODE_MODE], kModeTable);
    // The limit depends on the kind of curve alone: 1E20 for kind 6 and 0.01 for kind 7, in
    // formula mode as in table mode.
    EXPECT_EQ(curve.block->Limit, f.kind == 6 ? 1E20 : 0.01);
    EXPECT_EQ(curve.block->Codes[TARVERS_CURVE_CODE_SIGN], -1);
    EXPECT_EQ(curve.block->Codes[TARVERS_CURVE_CODE_STEP], f.stepIndex);
    EXPECT_EQ(curve.block->ValueCount, 10);
    EXPECT_EQ(curve.block->Aux, 0x5A5A);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormulaMode,
                         ::testing::Values(FormulaCase{6, 7}, FormulaCase{7, 7}, FormulaCase{6, 0},
                                           FormulaCase{7, 17}));

TEST_F(CurveTest, LaterSegmentsOverwriteEarlierOnes) {
    Curve curve(kModeFormula, 2);
    curve.part->ValueCount = 30;
    curve.Segment(0, Constant(1, 0, 270, 0.05));
    curve.Segment(1, Constant(2, 100, 200, 0.05));
    curve.Segment(2, Constant(3, 150, 160, 0.05));
    curve.Sample(6, step);
    for (int k = 1; k < 269; ++k) {
        // The innermost window is asked first because the last segment wins: point 155 lies in all
        // three windows and holds 3, point 180 lies in two and holds 2.
        const double want = k >= 150 && k < 160 ? 3 : k >= 100 && k < 200 ? 2 : 1;
        EXPECT_EQ(curve.At(SlotOf(k)), want) << k;
    }
}

TEST_F(CurveTest, SegmentWithAnUnknownCodeHoldsNoValuesAndOneWithC6ZeroHoldsC7) {
    // Puts the unknown code 10 in the outer, numerator and denominator position in turn; one is
    // enough to leave the whole segment without values.
    for (int position = 0; position < 3; ++position) {
        Curve curve(kModeFormula, 0);
        curve.part->ValueCount = 20;
        int32_t codes[3] = {0, 0, 0};
        codes[position] = 10;
        curve.Segment(0, {1, 1, 1, 0, 1, 1, 1, 0, 0, 1}, codes[0], codes[1], codes[2]);
        // The time 1 is five steps of 0.2, or point 135, where this segment takes over from the
        // first.
        curve.Segment(1, {1, 1, 1, 0, 1, 1, 0, -4.5, 1, 2}, 10, 10, 10);  // c6 = 0 from 5 steps on
        curve.Sample(7, step);
        for (int k = 1; k < 269; ++k) EXPECT_EQ(curve.At(SlotOf(k)), k < 135 ? kNoSample : -4.5) << k;
    }
}

TEST_F(CurveTest, FailingFormulaEndsTheCurveWithFailure) {
    Curve curve(kModeFormula, 0);
    curve.part->ValueCount = 10;
    // At t = 0 the base is -3 and the exponent is not integral, so Power fails, and the failure
    // has to pass through SampleCurve to the caller.
    curve.Segment(0, {1, -3, 0.5, 0, 1, 1, 1, 0, 0, 2});  // (t - 3)^0.5 with t < 3
    EXPECT_THROW(curve.Sample(6, step), Failure);
}

// Counts of values that a part file may carry, against a part whose 27 segments
// each write their own number over their ten time points.  The codes behind the
// values are laid out as an 28th segment that would write 777 everywhere: a
// sampling that reads behind Values shows it.
struct CountCase {
    int32_t valueCount;
    int segments;
};

void PrintTo(const CountCase& v, std::ostream* os) {
    *os << "ValueCount " << v.valueCount;
}

class ValueCountRule : public CurveTable<CountCase> {};

// A started segment counts as a whole one: 11 values give 2 segments, 261 give 27 and 260 give 26.
// Counts above 270 stop at 27 segments, and zero or a negative count gives none.
TEST_P(ValueCountRule, SamplesOnlySegmentsWithinTheValues) {
    const CountCase& v = GetParam();
    Curve curve(kModeFormula, 5);
    curve.part->ValueCount = v.valueCount;
    for (int s = 0; s < 27; ++s) curve.Segment(s, Constant(100 + s, 10 * s, 10 * s + 10, 0.005));
    const double behind[10] = {0, 0, 0, 0, 0, 0, 0, 777, 0, 1e9};
    // This overwrites the function codes of the first segments. That does no harm here, as those
    // segments have c6 = 0 and yield c7 without regard to their codes.
    std::memcpy(curve.part->Codes, behind, sizeof behind);
    curve.Sample(6, step);
    EXPECT_EQ(curve.At(0), 0);
    EXPECT_EQ(curve.At(299), 0);
    for (int k = 1; k < 269; ++k) {
        // Segment s covers points 10s to 10s + 9, so k / 10 is its number: point 57 belongs to
        // segment 5 and holds 105 if the count reaches that far.
        const double want = k / 10 < v.segments ? 100 + k / 10 : kNoSample;
        EXPECT_EQ(curve.At(SlotOf(k)), want) << "point " << k;
    }
    EXPECT_EQ(curve.block->Codes[TARVERS_CURVE_CODE_MODE], kModeTable);
    // The count is limited for the sampling only; the block keeps the number it was given.
    EXPECT_EQ(curve.block->ValueCount, v.valueCount);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueCountRule,
                         ::testing::Values(CountCase{280, 27}, CountCase{kMaxInt, 27}, CountCase{270, 27},
                                           CountCase{261, 27}, CountCase{260, 26}, CountCase{11, 2}, CountCase{10, 1},
                                           CountCase{1, 1}, CountCase{0, 0}, CountCase{-5, 0}, CountCase{kMinInt, 0}));

// ---------------------------------------------------------------------------
// Table mode, and what is no curve at all

struct TableCase {
    int kind;
    int32_t mode;
    int32_t valueCount;
};

void PrintTo(const TableCase& m, std::ostream* os) {
    *os << "kind " << m.kind << ", Mode " << m.mode << ", ValueCount " << m.valueCount;
}

class TableMode : public CurveTable<TableCase> {};

// ValueCount has no influence in table mode: with 0, a negative number or the largest integer, all
// 270 values are placed.
TEST_P(TableMode, PlacesValueVInSlotRoundOfTenVNinthsAndZerosTheLastThirty) {
    const TableCase& m = GetParam();
    Curve curve(m.mode, 9);
    curve.part->ValueCount = m.valueCount;
    for (size_t v = 0; v < kCurveValues; ++v) curve.part->Values[v] = 1000 + static_cast<double>(v);
    curve.Sample(m.kind, step);
    // Two slots written out by hand, so that the rule is also checked without SlotOf: 50 / 9 =
    // 5.56 rounds to 6, and slot 5 is left without a value.
    EXPECT_EQ(curve.At(6), curve.part->Values[5]);
    EXPECT_EQ(curve.At(5), kNoSample);
    std::vector<double> want(TARVERS_CURVE_SAMPLES, kNoSample);
    for (int v = 0; v < 270; ++v) want[SlotOf(v)] = 1000 + v;
    // Value 243 is the first to reach slot 270, so the last 27 values are lost under these zeros.
    // Slot 0 keeps its value here, unlike in formula mode.
    std::fill(want.begin() + 270, want.end(), 0.0);
    for (size_t s = 0; s < want.size(); ++s) EXPECT_EQ(curve.At(s), want[s]) << "slot " << s;
    EXPECT_EQ(curve.block->Codes[TARVERS_CURVE_CODE_MODE], m.mode);
    EXPECT_EQ(curve.block->Limit, m.kind == 6 ? 1E20 : 0.01);
    // The step of index 9 has been taken, although the placing of table values does not depend on
    // it; a later curve may inherit it.
    EXPECT_EQ(step.value(), 0.0002);
}

// Kind 7 treats modes 2, 3 and -1 as tables just like mode 1. For kind 6, modes 3 and -1 are no
// curve, as the cases of NotACurve show.
INSTANTIATE_TEST_SUITE_P(Cases, TableMode,
                         ::testing::Values(TableCase{6, 1, 0}, TableCase{7, 1, 10}, TableCase{7, 3, -5},
                                           TableCase{7, -1, kMaxInt}, TableCase{7, 2, 280}));

struct NotACurveCase {
    int kind;
    int32_t mode;
};

void PrintTo(const NotACurveCase& n, std::ostream* os) {
    *os << "kind " << n.kind << ", Mode " << n.mode;
}

class NotACurve : public CurveTable<NotACurveCase> {};

TEST_P(NotACurve, LeavesTheBlockAndTheStepAlone) {
    const NotACurveCase& n = GetParam();
    Curve curve(n.mode, 5);
    curve.part->ValueCount = 10;
    curve.Segment(0, Constant(1, 0, 270, 0.005));
    // A step other than the 0.005 that the curve's own index 5 would set, so that a Take shows.
    step.Take(3);
    auto before = std::make_unique<TCurveBlock>(*curve.block);
    // Calls SampleCurve itself, because the helper Sample would first copy fields into the block
    // and so change it.
    SampleCurve(*curve.part, *curve.block, n.kind, step);
    EXPECT_EQ(std::memcmp(curve.block.get(), before.get(), sizeof(TCurveBlock)), 0);
    EXPECT_EQ(step.value(), 0.02);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotACurve,
                         ::testing::Values(NotACurveCase{6, kModeReference}, NotACurveCase{6, 3}, NotACurveCase{6, -1},
                                           NotACurveCase{5, 0}, NotACurveCase{8, 1}, NotACurveCase{0, 0}));

// ---------------------------------------------------------------------------
// The host's floating-point environment

TEST_F(CurveTest, HostWithUnmaskedExceptionsGetsInfinitiesAndNoTrap) {
    if (!HostTraps::Possible()) GTEST_SKIP() << "no way to unmask exceptions here";
    const double overflow[10] = {0, 1000, 1, 0, 1, 1, 1, 0, 0, 0};    // exp(1000)
    const double invalid[10] = {0, 1000, 1, 0, 1000, 1, 1, 0, 0, 0};  // exp(1000) / exp(1000)
    const double cosOfInf[10] = {0, 1e300, 2, 0, 1, 1, 1, 0, 0, 0};   // cos((1e300)^2)
    const double zeroBase[10] = {0, 0, -1, 0, 1, 1, 1, 0, 0, 1};      // 0^-1 over five steps
    Curve curve(kModeFormula, 0);
    curve.part->ValueCount = 20;
    // The first segment puts 0^-1, an infinity, into points 0 to 134; the second takes the cosine
    // of an infinite square, a NaN, from point 135 on.
    curve.Segment(0, {0, 0, -1, 0, 1, 1, 1, 0, 0, 1});
    curve.Segment(1, {0, 1e300, 2, 0, 1, 1, 1, 0, 1, 2}, 3, 0, 0);
    // Results are collected while the exceptions are unmasked and checked only after the block has
    // closed, so that the comparisons themselves run in the normal environment.
    double results[10];
    bool unmaskedInside = false;
    {
        HostTraps traps;
        results[0] = Power(0, -1);
        results[1] = Power(1e300, 2);
        results[2] = Power(10, 400);
        results[3] = Power(0, -0.5);
        results[4] = Power(1.0001, 7100000);
        results[5] = EvalCurve(1, 0, 0, overflow, 0);
        results[6] = EvalCurve(1, 1, 1, invalid, 0);
        results[7] = EvalCurve(3, 0, 0, cosOfInf, 0);
        results[8] = EvalCurve(0, 0, 0, zeroBase, 0);
        curve.Sample(6, step);
        TCurveBlock block{};
        SampleSegment(block, zeroBase, 0, 0, 0, step.value());
        results[9] = block.Samples[0];
        // Read while the traps object is still alive: it shows that the calls above restored the
        // host's masks and did not leave exceptions switched off.
        unmaskedInside = HostTraps::Unmasked();
    }
    EXPECT_TRUE(unmaskedInside) << "the host's exception masks were not given back";
    for (int i : {0, 1, 2, 3, 4, 5, 8, 9}) EXPECT_EQ(results[i], kInf) << i;
    EXPECT_TRUE(std::isnan(results[6]));
    EXPECT_TRUE(std::isnan(results[7]));
    EXPECT_EQ(curve.At(SlotOf(1)), kInf);
    EXPECT_TRUE(std::isnan(curve.At(SlotOf(200))));
}

TEST_F(CurveTest, HostRoundingModeChangesNoResultAndIsGivenBack) {
    const std::vector<SpreadCase> cases = MakeSpread(120);
    const double halfPoint = ExactTime(2.5, 0.0001);
    // Gathers single evaluations, powers and a whole sampled curve into one list, so that each
    // rounding mode can be compared with the first run entry by entry.
    auto evaluate = [&cases, halfPoint]() {
        std::vector<double> out;
        for (const SpreadCase& s : cases) {
            try {
                out.push_back(EvalCurve(s.f1, s.f2, s.f3, s.c, s.t));
            } catch (const Failure&) {
                // A failing case still takes up an entry, which keeps the indexes of all runs
                // aligned.
                out.push_back(-1);
            }
        }
        for (double b : {1.0000001, 1.1, 3.0})
            for (double e : {7.0, 33.0, -1000.0, kMaxExp, 0.3}) out.push_back(Power(b, e));
        Curve curve(kModeFormula, 11);
        curve.part->ValueCount = 10;
        curve.Segment(0, {3, 0.1, 1.5, 2, 1, -2, 1.7, 0.3, halfPoint, 1}, 4, 9, 1);
        // A step of its own for each run, so that no run depends on what an earlier one took.
        CurveStep fresh;
        curve.Sample(7, fresh);
        out.insert(out.end(), std::begin(curve.block->Samples), std::end(curve.block->Samples));
        return out;
    };
    const std::vector<double> nearest = evaluate();
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const std::vector<double> got = evaluate();
        // The mode is read before it is set back to nearest; the other way round, the check below
        // could not see a mode that was not restored.
        const int after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(after, mode);
        ASSERT_EQ(got.size(), nearest.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ", result " << i);
            ExpectSame(got[i], nearest[i]);
        }
    }
}

// The way out by exception has to restore the environment as well, not just the ordinary return.
TEST_F(CurveTest, FailureGivesTheHostsRoundingModeBack) {
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    bool failed = false;
    try {
        Power(-2, 0.5);
    } catch (const Failure&) {
        failed = true;
    }
    const int after = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(failed);
    EXPECT_EQ(after, FE_UPWARD);
}

#if defined(__x86_64__) || defined(_M_X64)
TEST_F(CurveTest, HostFlushingSubnormalsToZeroChangesNoResult) {
    const unsigned int host = _mm_getcsr();
    // With these two bits set, the processor replaces subnormal results and operands with zero, so
    // both powers below would come out as 0 if the calculation ran under the host's setting.
    _mm_setcsr(host | 0x8040u);  // flush to zero, denormals are zero
    const double smallest = Power(0.5, 1074);
    // About 3E-309, below the smallest normal double of about 2.2E-308.
    const double subnormal = Power(0.999, 710000);
    const unsigned int after = _mm_getcsr();
    // Has to come before the checks: while denormals count as zero, comparing the subnormal
    // results with 0 or with each other would tell nothing.
    _mm_setcsr(host);
    EXPECT_EQ(smallest, 0x1p-1074);
    EXPECT_EQ(subnormal, Power(0.999, 710000));
    EXPECT_GT(subnormal, 0);
    EXPECT_EQ(after & 0x8040u, 0x8040u);
}
#endif

}  // namespace
}  // namespace tarvers::v2
