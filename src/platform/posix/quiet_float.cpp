// The floating-point guard on Linux: the C library's environment covers the x87
// unit and MXCSR alike (glibc on x86-64).
#include "platform/quiet_float.h"

#include <cfenv>
#include <cstring>

namespace tarvers::platform {

static_assert(sizeof(std::fenv_t) <= QuietFloatingPoint::kSavedBytes);

QuietFloatingPoint::QuietFloatingPoint() {
    std::fenv_t saved;
    std::fegetenv(&saved);
    std::fesetenv(FE_DFL_ENV);
    std::memcpy(saved_, &saved, sizeof saved);
}

QuietFloatingPoint::~QuietFloatingPoint() {
    std::fenv_t saved;
    std::memcpy(&saved, saved_, sizeof saved);
    std::fesetenv(&saved);
}

}  // namespace tarvers::platform
