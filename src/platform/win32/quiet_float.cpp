// The floating-point guard on Windows x64: both units of the processor, on the
// instructions themselves.  The C runtime of mingw-w64 holds and restores only the
// x87 unit with its fenv functions, and leaves MXCSR, where double arithmetic
// runs, as it was.  The x87 unit counts too: some of the runtime's mathematical
// functions compute on it.
#include "platform/quiet_float.h"

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#if !defined(__GNUC__) || !defined(__x86_64__)
#error "the floating-point guard is written for x86-64 with the GNU compilers"
#endif

namespace tarvers::platform {

namespace {

// Every exception masked, no flag set, rounding to nearest, no flush to zero.
constexpr unsigned kMxcsrDefault = 0x1F80;
// Every exception masked, rounding to nearest, 64-bit precision.
constexpr uint16_t kX87Default = 0x037F;

struct Saved {
    uint8_t x87[28];  // control word, status word, tags and the last instruction, as fnstenv stores them
    unsigned mxcsr;
};
static_assert(sizeof(Saved) <= QuietFloatingPoint::kSavedBytes);

}  // namespace

QuietFloatingPoint::QuietFloatingPoint() {
    Saved saved;
    saved.mxcsr = _mm_getcsr();
    __asm__ volatile("fnstenv %0" : "=m"(saved.x87));
    const uint16_t control = kX87Default;
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(control));
    _mm_setcsr(kMxcsrDefault);
    std::memcpy(saved_, &saved, sizeof saved);
}

QuietFloatingPoint::~QuietFloatingPoint() {
    Saved saved;
    std::memcpy(&saved, saved_, sizeof saved);
    __asm__ volatile("fldenv %0" : : "m"(saved.x87));
    _mm_setcsr(saved.mxcsr);
}

}  // namespace tarvers::platform
