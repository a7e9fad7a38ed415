// The plug-in's own floating-point arithmetic runs with every floating-point
// exception masked: hosts often run with some of them unmasked, and a value of a
// file (a zero denominator, an overflow) must never trap.  The host's control
// state and status flags are put back when the scope ends, so the host's setting
// is never changed behind its back.  Take it only around arithmetic that calls
// neither the host nor a module.
#pragma once

#include <cfenv>

namespace tarvers {

class QuietFloatingPoint {
public:
    QuietFloatingPoint() { std::feholdexcept(&saved_); }
    ~QuietFloatingPoint() { std::fesetenv(&saved_); }
    QuietFloatingPoint(const QuietFloatingPoint&) = delete;
    QuietFloatingPoint& operator=(const QuietFloatingPoint&) = delete;

private:
    std::fenv_t saved_;
};

}  // namespace tarvers
