// The arithmetic of the curve sources of a version-2 circuit (kinds 6 and 7): the
// time step of the 1-2-5 scale, the formula of one segment, and the sampling of
// formula segments or of a value table into the 300 samples of a curve block.
// Nothing here talks to the host or reads a file.
//
// Every function that computes in floating point runs in the default environment
// of the platform (all exceptions masked, rounding to nearest, no flush to zero)
// and gives the host's environment back on return: a host that unmasks overflow
// or division by zero sees infinities stored, never a trap.
#pragma once

#include <cstdint>

#include "layout/v2.h"
#include "tarvers/layout.h"

namespace tarvers::v2 {

// Marks a slot without a value; also the value of a formula that cannot be evaluated.
inline constexpr double kNoSample = 10000.0;
// The time points of one curve: 27 a step over at most 10 steps.
inline constexpr int32_t kTimePoints = 270;
inline constexpr int32_t kStepCount = 18;

// Round to the nearest integer, halves to even, whatever rounding mode is set.
// NaN and infinities come back as they are.
double RoundHalfEven(double x);

// The step of the curves: the 1-2-5 scale from 0.2 down to 5E-7, picked by the
// StepIndex of each curve and carried to the next curve, for which an index
// outside the scale keeps it.  A new step starts at 0.2, the first of the scale,
// so that an index outside 0..17 on the first curve never reads an unset value.
class CurveStep {
public:
    // 0..17 -> 0.2, 0.1, 0.05, ..., 5E-7; any other index keeps the step.
    void Take(int32_t stepIndex);
    constexpr double value() const { return step_; }

private:
    double step_ = 0.2;
};

// The step of the process: version-2 curves carry it from one open to the next
// (one version-2 open at a time).
CurveStep& ProcessCurveStep();

// b to the power e.  e = 0 gives 1 (also 0^0); b = 0 with e > 0 gives 0; an
// integral e up to 2^31 - 1 in size multiplies (a negative e gives the
// reciprocal; overflow and 0 to a negative power give infinity); otherwise
// exp(e * ln b), where a negative b throws Failure: that ends the whole open.
double Power(double b, double e);

// y(t) = c6 * f1( f2((c0*t + c1)^c2) / f3((c3*t + c4)^c5) ) + c7, with function
// codes 0..9; kNoSample outside a code's domain, for any other code and for a zero
// denominator.  c6 = 0 gives c7 without evaluating anything.
double EvalCurve(int32_t f1, int32_t f2, int32_t f3, const double c[10], double t);

// Writes the samples of one segment with coefficients c (c[8] start, c[9] end) at
// the given step.  Time points outside 0..269 and windows with a NaN bound
// write nothing.
void SampleSegment(TCurveBlock& block, const double c[10], int32_t f1, int32_t f2, int32_t f3, double step);

// Fills the samples of a curve block from its part file, kind 6 in modes 0 and 1
// and kind 7 in any mode (the part file's Mode): the step of the block's
// StepIndex, the formula segments of the part file (the block's Mode becomes 1)
// or its value table, then Limit.  `step` takes the block's StepIndex first.  The block's ValueCount, Aux and Codes are
// already copied from the part file (and Sign set for kind 6).  Any other kind or
// mode leaves the block, and `step`, as they are.  A formula that raises a
// negative number to a power that is not an integer throws Failure.
void SampleCurve(const CurvePart& part, TCurveBlock& block, int kind, CurveStep& step);

}  // namespace tarvers::v2
