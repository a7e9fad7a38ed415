// The arithmetic of the curve sources: step, formula, sampling.  Indexes that come
// from coefficients of the file are computed and range-checked in double before
// any conversion to an integer, so that no coefficient can address memory outside
// Samples or loop more than the 270 time points.
#include "formats/v2/curves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "base/failure.h"
#include "platform/quiet_float.h"

// Each operation of the formula rounds on its own, as written, with every
// compiler: no fused multiply-add changes a sample in its last bits.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace tarvers::v2 {

namespace {

constexpr double kSteps[kStepCount] = {0.2,    0.1,    0.05,    0.02,    0.01,    0.005, 0.002, 0.001, 0.0005,
                                       0.0002, 0.0001, 0.00005, 0.00002, 0.00001, 5E-6,  2E-6,  1E-6,  5E-7};

static_assert(kSteps[0] == CurveStep{}.value(), "a new step starts at the first of the scale");

// Exponents up to this size multiply one factor after another, as the program
// that wrote these files did, so that ordinary formulas sample to the same bits.
// Larger ones square and multiply in double-double precision: bounded time, and
// within an ulp of the exact power where a plain chain of products would drift.
constexpr uint32_t kPlainProductLimit = 32;
constexpr double kLargestIntegralExponent = 2147483647.0;

// A value as an unevaluated sum hi + lo with |lo| at most half an ulp of hi.
struct DoubleDouble {
    double hi;
    double lo;
};

DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
    const double p = a.hi * b.hi;
    // Past overflow or underflow the low part means nothing and would turn into NaN.
    if (!std::isfinite(p) || p == 0) return {p, 0};
    const double e = std::fma(a.hi, b.hi, -p) + (a.hi * b.lo + a.lo * b.hi);
    const double hi = p + e;
    if (!std::isfinite(hi)) return {hi, 0};
    return {hi, e - (hi - p)};
}

double Reciprocal(DoubleDouble a) {
    const double q = 1.0 / a.hi;
    if (!std::isfinite(q) || q == 0) return q;
    const double residual = std::fma(-a.hi, q, 1.0) - a.lo * q;
    return q + q * residual;
}

double IntegralPower(double b, double e) {
    const bool negative = e < 0;
    const auto n = static_cast<uint32_t>(std::fabs(e));  // in range: |e| <= 2^31 - 1, checked by the caller
    if (n <= kPlainProductLimit) {
        double product = 1;
        for (uint32_t i = 0; i < n; ++i) product *= b;
        return negative ? 1 / product : product;
    }
    DoubleDouble result{1, 0};
    DoubleDouble square{b, 0};
    for (uint32_t rest = n;;) {
        if (rest & 1u) result = Multiply(result, square);
        rest >>= 1;
        if (rest == 0) break;
        square = Multiply(square, square);
    }
    return negative ? Reciprocal(result) : result.hi;
}

double PowerOf(double b, double e) {
    if (e == 0) return 1;
    if (b == 0 && e > 0) return 0;
    if (std::fabs(e) <= kLargestIntegralExponent && e == std::trunc(e)) return IntegralPower(b, e);
    if (b < 0) Fail("a curve formula raises a negative number to a power that is not an integer");
    return std::exp(e * std::log(b));
}

// Function code `code` applied to x; nothing outside the code's domain.  The
// domains are written as "x > 0" and "x >= 0" so that a NaN falls outside them.
std::optional<double> Apply(int32_t code, double x) {
    switch (code) {
        case 0:
            return x;
        case 1:
            return std::exp(x);
        case 2:
            if (!(x > 0)) return std::nullopt;
            return std::log(x);
        case 3:
            return std::cos(x);
        case 4:
            return std::sin(x);
        case 5:
            return std::fabs(x);
        case 6:
            if (!(x > 0)) return std::nullopt;
            return std::log10(x);
        case 7:
            if (!(x > 0)) return std::nullopt;
            return std::log2(x);
        case 8:
            return x * x;
        case 9:
            if (!(x >= 0)) return std::nullopt;
            return std::sqrt(x);
        default:
            return std::nullopt;
    }
}

double Evaluate(int32_t f1, int32_t f2, int32_t f3, const double c[10], double t) {
    if (c[6] == 0) return c[7];
    // The denominator first: its domain error ends the evaluation before the
    // numerator's power could fail the open.
    const std::optional<double> den = Apply(f3, PowerOf(c[3] * t + c[4], c[5]));
    if (!den) return kNoSample;
    const std::optional<double> num = Apply(f2, PowerOf(c[0] * t + c[1], c[2]));
    if (!num) return kNoSample;
    if (*den == 0) return kNoSample;
    const std::optional<double> v = Apply(f1, *num / *den);
    if (!v) return kNoSample;
    return c[6] * *v + c[7];
}

// A time point from a rounded window bound, limited to 0..270: the points below 0
// have no slot, those from 270 on lie behind the last step.
int32_t TimePoint(double rounded) {
    return static_cast<int32_t>(std::clamp(rounded, 0.0, static_cast<double>(kTimePoints)));
}

void Sample(TCurveBlock& block, const double c[10], int32_t f1, int32_t f2, int32_t f3, double step) {
    double end = c[9];
    if (end > 10 * step) end = 10 * step;
    if (c[8] > end) end = c[8];
    const double first = RoundHalfEven(c[8] * 27 / step);
    const double last = RoundHalfEven(end * 27 / step);
    if (std::isnan(first) || std::isnan(last)) return;
    const int32_t to = TimePoint(last);
    for (int32_t k = TimePoint(first); k < to; ++k) {
        const double t = (step * k) / 27;
        // k <= 269 gives a slot of at most Round(298.9) = 299.
        const auto slot = static_cast<size_t>(RoundHalfEven((k * 30.0) / 27));
        block.Samples[slot] = Evaluate(f1, f2, f3, c, t);
    }
}

void SampleFormula(const CurvePart& part, TCurveBlock& block, double step) {
    const int32_t used = std::min(part.ValueCount, static_cast<int32_t>(kCurveValues));
    // Each segment takes ten values: V + 9 < 270 holds for every V below 270
    // that is a multiple of ten, so no segment reads behind Values.
    for (int32_t v = 0; v < used && v + 9 < static_cast<int32_t>(kCurveValues); v += 10) {
        const int32_t s = v / 10;
        Sample(block, &part.Values[v], part.Codes[3 * s], part.Codes[3 * s + 1], part.Codes[3 * s + 2], step);
    }
    block.Samples[0] = 0;
    block.Samples[TARVERS_CURVE_SAMPLES - 1] = 0;
    block.Codes[TARVERS_CURVE_CODE_MODE] = kModeTable;
}

void SampleTable(const CurvePart& part, TCurveBlock& block) {
    for (size_t v = 0; v < kCurveValues; ++v) {
        const auto slot = static_cast<size_t>(RoundHalfEven((static_cast<double>(v) * 30) / 27));
        block.Samples[slot] = part.Values[v];
    }
    // Also replaces what the values from 243 on placed there.
    std::fill(block.Samples + kTimePoints, block.Samples + TARVERS_CURVE_SAMPLES, 0.0);
}

}  // namespace

double RoundHalfEven(double x) {
    if (!std::isfinite(x)) return x;
    // floor, the difference and the increment are exact, so no rounding mode enters;
    // a zero takes the sign of x, which -1 + 1 would give only in some modes.
    const double below = std::floor(x);
    const double fraction = x - below;
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0)) rounded = below + 1;
    return rounded == 0 ? std::copysign(0.0, x) : rounded;
}

void CurveStep::Take(int32_t stepIndex) {
    if (stepIndex >= 0 && stepIndex < kStepCount) step_ = kSteps[stepIndex];
}

CurveStep& ProcessCurveStep() {
    static CurveStep step;
    return step;
}

double Power(double b, double e) {
    platform::QuietFloatingPoint fp;
    return PowerOf(b, e);
}

double EvalCurve(int32_t f1, int32_t f2, int32_t f3, const double c[10], double t) {
    platform::QuietFloatingPoint fp;
    return Evaluate(f1, f2, f3, c, t);
}

void SampleSegment(TCurveBlock& block, const double c[10], int32_t f1, int32_t f2, int32_t f3, double step) {
    platform::QuietFloatingPoint fp;
    Sample(block, c, f1, f2, f3, step);
}

void SampleCurve(const CurvePart& part, TCurveBlock& block, int kind, CurveStep& step) {
    const int32_t mode = part.Codes[TARVERS_CURVE_CODE_MODE];
    const bool formula = (kind == 6 || kind == 7) && mode == kModeFormula;
    const bool table = (kind == 6 && mode == kModeTable) || (kind == 7 && mode != kModeFormula);
    if (!formula && !table) return;

    platform::QuietFloatingPoint fp;
    step.Take(block.Codes[TARVERS_CURVE_CODE_STEP]);
    block.Samples[0] = 0;
    std::fill(block.Samples + 1, block.Samples + TARVERS_CURVE_SAMPLES - 1, kNoSample);
    block.Samples[TARVERS_CURVE_SAMPLES - 1] = 0;
    if (formula) {
        SampleFormula(part, block, step.value());
    } else {
        SampleTable(part, block);
    }
    block.Limit = kind == 6 ? layout::kCurveLimitOfKind6 : layout::kCurveLimitOfKind7;
}

}  // namespace tarvers::v2
