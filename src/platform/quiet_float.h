// The plug-in's own floating-point arithmetic runs in the default environment of
// the processor: every exception masked, rounding to nearest, no flush of tiny
// values to zero.  Hosts often run with some exceptions unmasked, and a value of
// a file (a zero denominator, an overflow, a signalling NaN) must never trap; a
// rounding mode the host chose must not change a sample.  The host's control
// state and status flags are put back when the scope ends, so the host's setting
// is never changed behind its back and no flag of the plug-in's arithmetic
// reaches it.  Take it only around arithmetic that calls neither the host nor a
// module; scopes may nest.
//
// How the environment is saved and set is the platform's: win32/quiet_float.cpp
// works on both units of the processor directly, posix/quiet_float.cpp through
// the C library.
#pragma once

namespace tarvers::platform {

class QuietFloatingPoint {
public:
    QuietFloatingPoint();
    ~QuietFloatingPoint();
    QuietFloatingPoint(const QuietFloatingPoint&) = delete;
    QuietFloatingPoint& operator=(const QuietFloatingPoint&) = delete;

    // Room for the host's environment as the platform saves it; each
    // implementation checks at compile time that its state fits.
    static constexpr unsigned kSavedBytes = 64;

private:
    alignas(16) unsigned char saved_[kSavedBytes];
};

}  // namespace tarvers::platform
