// The guard of the plug-in's own floating-point arithmetic: inside it every
// exception is masked, and the host's control state and flags come back after it.
#include "platform/quiet_float.h"

#include <gtest/gtest.h>

#include <cfenv>

namespace tarvers {
namespace {

constexpr int kUnmasked = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

TEST(QuietFloatingPoint, MasksEveryExceptionInsideAndGivesTheHostItsStateBack) {
    std::fenv_t mine;
    std::fegetenv(&mine);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT);  // a flag the host had raised, masked
    feenableexcept(kUnmasked);
    int unmaskedInside = -1;
    int flagsInside = -1;
    {
        platform::QuietFloatingPoint quiet;
        unmaskedInside = fegetexcept();
        flagsInside = std::fetestexcept(FE_ALL_EXCEPT);
        // Only when masked: unmasked, each of these would trap.
        if (unmaskedInside == 0) {
            volatile double zero = 0, one = 1, huge = 1e308;
            volatile double r = one / zero;
            r = zero / zero;
            r = huge * huge;
            volatile long double lzero = 0, lone = 1;
            volatile long double lr = lone / lzero;  // the x87 unit
            (void)r;
            (void)lr;
        }
    }
    const int unmaskedAfter = fegetexcept();
    const int flagsAfter = std::fetestexcept(FE_ALL_EXCEPT);
    std::fesetenv(&mine);
    EXPECT_EQ(unmaskedInside, 0);
    EXPECT_EQ(flagsInside, 0);
    EXPECT_EQ(unmaskedAfter, kUnmasked);
    EXPECT_EQ(flagsAfter, FE_INEXACT);
}

}  // namespace
}  // namespace tarvers
