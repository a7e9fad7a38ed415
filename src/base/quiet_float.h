// The plug-in's own floating-point arithmetic runs in the default environment of
// the processor: every exception masked, rounding to nearest, no flush of tiny
// values to zero.  Hosts often run with some exceptions unmasked, and a value of
// a file (a zero denominator, an overflow, a signalling NaN) must never trap; a
// rounding mode the host chose must not change a sample.  The host's control
// state and status flags are put back when the scope ends, so the host's setting
// is never changed behind its back and no flag of the plug-in's arithmetic
// reaches it.  Take it only around arithmetic that calls neither the host nor a
// module; scopes may nest.
#pragma once

#if defined(_WIN32) && defined(__GNUC__) && defined(__x86_64__)
#include <xmmintrin.h>

#include <cstdint>
#define TARVERS_QUIET_FLOAT_X86_64 1
#else
#include <cfenv>
#endif

namespace tarvers {

#if defined(TARVERS_QUIET_FLOAT_X86_64)

// Both units of the processor, on the instructions themselves: the C runtime of
// mingw-w64 holds and restores only the x87 unit with its fenv functions, and
// leaves MXCSR, where double arithmetic runs, as it was.  The x87 unit counts too:
// some of the runtime's mathematical functions compute on it.
class QuietFloatingPoint {
public:
    QuietFloatingPoint() {
        mxcsr_ = _mm_getcsr();
        __asm__ volatile("fnstenv %0" : "=m"(x87_));
        const uint16_t control = kX87Default;
        __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(control));
        _mm_setcsr(kMxcsrDefault);
    }
    ~QuietFloatingPoint() {
        __asm__ volatile("fldenv %0" : : "m"(x87_));
        _mm_setcsr(mxcsr_);
    }
    QuietFloatingPoint(const QuietFloatingPoint&) = delete;
    QuietFloatingPoint& operator=(const QuietFloatingPoint&) = delete;

private:
    // Every exception masked, no flag set, rounding to nearest, no flush to zero.
    static constexpr unsigned kMxcsrDefault = 0x1F80;
    // Every exception masked, rounding to nearest, 64-bit precision.
    static constexpr uint16_t kX87Default = 0x037F;
    struct X87Environment {
        uint8_t bytes[28];  // control word, status word, tags and the last instruction, as fnstenv stores them
    };
    X87Environment x87_;
    unsigned mxcsr_;
};

#else

// The C library's environment covers the x87 unit and MXCSR alike (glibc on x86-64).
class QuietFloatingPoint {
public:
    QuietFloatingPoint() {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
    }
    ~QuietFloatingPoint() { std::fesetenv(&saved_); }
    QuietFloatingPoint(const QuietFloatingPoint&) = delete;
    QuietFloatingPoint& operator=(const QuietFloatingPoint&) = delete;

private:
    std::fenv_t saved_;
};

#endif

}  // namespace tarvers
