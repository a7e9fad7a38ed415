// The floating-point environment of a host program that unmasks exceptions
// before it calls the plug-in: what the plug-in computes must then neither trap
// nor leave the host's masks changed.
#pragma once

#include <cfenv>

#if defined(_WIN32)
#include <float.h>
#endif

namespace tarvers::test {

// Unmasks invalid operation, division by zero and overflow for a scope, as a
// host program may have done before it calls the plug-in.
class HostTraps {
public:
    static bool Possible() {
#if defined(_WIN32) || defined(__GLIBC__)
        return true;
#else
        return false;
#endif
    }
    HostTraps() {
        std::feclearexcept(FE_ALL_EXCEPT);
#if defined(_WIN32)
        _controlfp_s(&old_, 0, 0);
        unsigned int ignored;
        _controlfp_s(&ignored, old_ & ~static_cast<unsigned int>(kTraps), _MCW_EM);
#elif defined(__GLIBC__)
        old_ = fegetexcept();
        feenableexcept(kTraps);
#endif
    }
    ~HostTraps() {
        std::feclearexcept(FE_ALL_EXCEPT);
#if defined(_WIN32)
        unsigned int ignored;
        _controlfp_s(&ignored, old_, _MCW_EM);
#elif defined(__GLIBC__)
        fedisableexcept(FE_ALL_EXCEPT);
        feenableexcept(old_);
#endif
    }
    static bool Unmasked() {
#if defined(_WIN32)
        unsigned int cw;
        _controlfp_s(&cw, 0, 0);
        return (cw & static_cast<unsigned int>(kTraps)) == 0;
#elif defined(__GLIBC__)
        return (fegetexcept() & kTraps) == kTraps;
#else
        return false;
#endif
    }

private:
#if defined(_WIN32)
    static constexpr unsigned int kTraps = _EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW;
    unsigned int old_ = 0;
#elif defined(__GLIBC__)
    static constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
    int old_ = 0;
#endif
};

}  // namespace tarvers::test
