// The plug-in's own floating-point arithmetic runs with every floating-point
// exception masked: hosts often run with some of them unmasked, and a value of a
// file (a zero denominator, an overflow, a signalling NaN) must never trap.  The
// host's control state and status flags are put back when the scope ends, so the
// host's setting is never changed behind its back and no flag of the plug-in's
// arithmetic reaches it.  Take it only around arithmetic that calls neither the
// host nor a module.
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
// mingw-w64 holds and restores only the x87 unit with feholdexcept and fesetenv,
// and leaves MXCSR, where double arithmetic runs, unmasked and changed.
class QuietFloatingPoint {
public:
    QuietFloatingPoint() {
        mxcsr_ = _mm_getcsr();
        // fnstenv masks every x87 exception once it has stored the environment.
        __asm__ volatile("fnstenv %0\n\tfnclex" : "=m"(x87_));
        _mm_setcsr((mxcsr_ | kMxcsrMasks) & ~kMxcsrFlags);
    }
    ~QuietFloatingPoint() {
        __asm__ volatile("fldenv %0" : : "m"(x87_));
        _mm_setcsr(mxcsr_);
    }
    QuietFloatingPoint(const QuietFloatingPoint&) = delete;
    QuietFloatingPoint& operator=(const QuietFloatingPoint&) = delete;

private:
    static constexpr unsigned kMxcsrFlags = 0x003F;  // invalid, denormal, zero divide, overflow, underflow, precision
    static constexpr unsigned kMxcsrMasks = 0x1F80;  // their masks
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
    QuietFloatingPoint() { std::feholdexcept(&saved_); }
    ~QuietFloatingPoint() { std::fesetenv(&saved_); }
    QuietFloatingPoint(const QuietFloatingPoint&) = delete;
    QuietFloatingPoint& operator=(const QuietFloatingPoint&) = delete;

private:
    std::fenv_t saved_;
};

#endif

}  // namespace tarvers
