// Floating-point control.  Hosts of this kind often run with floating-point
// exceptions unmasked: the plug-in's own arithmetic runs masked and gives the
// host back its control state and status flags exactly, in the SSE unit (MXCSR)
// and in the x87 unit alike.  Shown on the guard itself, and on the real DLL's
// opens of every format and its save, called with every exception unmasked.
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "open_fixture.h"
#include "platform/quiet_float.h"

namespace wintest {
namespace {

using tarvers::platform::QuietFloatingPoint;

constexpr unsigned kMxcsrFlags = 0x003F;
constexpr unsigned kMxcsrMasks = 0x1F80;
constexpr uint16_t kX87Flags = 0x003F;
constexpr uint16_t kX87Masks = 0x003F;
constexpr uint16_t kX87Summary = 0x0080;  // set while an unmasked x87 exception is pending

// Every exception unmasked, rounding toward zero (MXCSR) and to 53 bits (x87):
// a setting that nothing but the host itself would choose.
constexpr unsigned kHostMxcsr = 0x6000;
constexpr uint16_t kHostX87Control = 0x0E40;

struct FloatState {
    unsigned mxcsr;
    uint16_t control;  // x87 control word
    uint16_t status;   // x87 status word
};

FloatState CurrentFloatState() {
    FloatState s{};
    s.mxcsr = _mm_getcsr();
    __asm__ volatile("fnstcw %0" : "=m"(s.control));
    __asm__ volatile("fnstsw %0" : "=m"(s.status));
    return s;
}

void SetFloatControl(unsigned mxcsr, uint16_t control) {
    __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %0" : : "m"(control));
    _mm_setcsr(mxcsr);
}

// Calls `call` as such a host does: every exception unmasked, no flag raised.
// Returns the state found right after the call, before anything else runs; the
// test's own state is put back then.
template <typename Call>
FloatState AfterCallWithExceptionsUnmasked(Call call, uint8_t& answer) {
    const FloatState mine = CurrentFloatState();
    SetFloatControl(kHostMxcsr, kHostX87Control);
    answer = call();
    const FloatState after = CurrentFloatState();
    SetFloatControl(mine.mxcsr, mine.control);
    return after;
}

::testing::AssertionResult AsTheHostSetIt(const FloatState& s) {
    if (s.mxcsr != kHostMxcsr)
        return ::testing::AssertionFailure()
               << "MXCSR is 0x" << std::hex << s.mxcsr << ", the host set 0x" << kHostMxcsr;
    if (s.control != kHostX87Control)
        return ::testing::AssertionFailure()
               << "the x87 control word is 0x" << std::hex << s.control << ", the host set 0x" << kHostX87Control;
    if ((s.status & (kX87Flags | kX87Summary)) != 0)
        return ::testing::AssertionFailure() << "the x87 status word holds exception flags: 0x" << std::hex << s.status;
    return ::testing::AssertionSuccess();
}

// ---- the guard ------------------------------------------------------------------

TEST(QuietFloatingPoint, MasksBothUnitsInsideAndGivesTheHostItsStateBack) {
    uint8_t unused = 0;
    FloatState inside{};
    const FloatState after = AfterCallWithExceptionsUnmasked(
        [&] {
            QuietFloatingPoint quiet;
            inside = CurrentFloatState();
            // Only when masked: unmasked, each of these would trap.
            if ((inside.mxcsr & kMxcsrMasks) == kMxcsrMasks && (inside.control & kX87Masks) == kX87Masks) {
                volatile double zero = 0, one = 1, huge = 1e308, tiny = 4.9e-324;
                volatile double r = one / zero;
                r = zero / zero;
                r = huge * huge;
                r = tiny / huge;
                volatile long double lzero = 0, lone = 1;
                volatile long double lr = lone / lzero;  // the x87 unit
                (void)r;
                (void)lr;
            }
            return uint8_t{0};
        },
        unused);
    EXPECT_EQ(inside.mxcsr & kMxcsrMasks, kMxcsrMasks) << "MXCSR inside: 0x" << std::hex << inside.mxcsr;
    EXPECT_EQ(inside.mxcsr & kMxcsrFlags, 0u) << "MXCSR inside: 0x" << std::hex << inside.mxcsr;
    EXPECT_EQ(inside.control & kX87Masks, kX87Masks) << "x87 control word inside: 0x" << std::hex << inside.control;
    // Inside, the default environment: rounding to nearest, no flush to zero, and
    // the x87 unit at 64-bit precision, whatever the host had chosen.
    EXPECT_EQ(inside.mxcsr, 0x1F80u) << "MXCSR inside: 0x" << std::hex << inside.mxcsr;
    EXPECT_EQ(inside.control & 0x1F3F, 0x037F & 0x1F3F) << "x87 control word inside: 0x" << std::hex << inside.control;
    EXPECT_TRUE(AsTheHostSetIt(after));
}

TEST(QuietFloatingPoint, KeepsTheFlagsTheHostHadRaised) {
    const FloatState mine = CurrentFloatState();
    _mm_setcsr(_mm_getcsr() | 0x0020);  // precision, masked
    __asm__ volatile("fnclex");
    {
        QuietFloatingPoint quiet;
        EXPECT_EQ(_mm_getcsr() & kMxcsrFlags, 0u);
    }
    const FloatState after = CurrentFloatState();
    SetFloatControl(mine.mxcsr, mine.control);
    EXPECT_EQ(after.mxcsr & kMxcsrFlags, 0x0020u);
}

// ---- the DLL ------------------------------------------------------------------------

uint64_t Bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
double FromBits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

struct DateCase {
    const char* what;
    uint64_t saveDate;  // the trailer's SaveDate as stored
};

class FloatControlTest : public OpenTest, public ::testing::WithParamInterface<std::tuple<int, DateCase>> {
protected:
    build::Circuit Circuit(uint64_t saveDate) {
        build::Circuit c;
        c.docMode = 1;
        c.components = {MakeComponent(kTypeA, 1, 1, Bytes(6, 0x61)), MakeComponent(kTypeB, 2, 2, {1, 2, 3, 4}),
                        MakeComponent(kTypeC, 3, 3)};
        c.saveDate = FromBits(saveDate);
        c.title = build::Title(u"Float");
        c.title8 = "Float";
        c.sheetWidth = 3000;
        c.sheetHeight = 2000;
        return c;
    }
};

TEST_P(FloatControlTest, OpensAndSavesWithExceptionsUnmaskedLeaveTheHostsStateAlone) {
    const auto& [version, dc] = GetParam();
    WriteBytes(file, build::Build(version, Circuit(dc.saveDate)));

    uint8_t answer = 1;
    FloatState after = AfterCallWithExceptionsUnmasked([&] { return Open(false); }, answer);
    ASSERT_EQ(answer, 0) << "the plain open";
    EXPECT_TRUE(AsTheHostSetIt(after)) << "after the plain open";
    EXPECT_EQ(host->doc().Count, 3);
    EXPECT_EQ(Bits(host->doc().SaveDate), dc.saveDate) << "the date is stored as it is";

    after = AfterCallWithExceptionsUnmasked([&] { return Open(true); }, answer);
    ASSERT_EQ(answer, 0) << "the merge";
    EXPECT_TRUE(AsTheHostSetIt(after)) << "after the merge";
    EXPECT_EQ(host->doc().Count, 6);

    const std::wstring saved = PathFor(L"saved.trvc");
    host->SetFileName(saved);
    after = AfterCallWithExceptionsUnmasked(
        [&] {
            return plugin->EnregistrerAct(host->appWindow(), host->docRef(), host->viewRef(), nullptr,
                                          host->tableRef());
        },
        answer);
    ASSERT_EQ(answer, 0) << "the save";
    EXPECT_TRUE(AsTheHostSetIt(after)) << "after the save";
    EXPECT_EQ(host->doc().SaveDate, TodayOleDate());
    std::optional<Bytes> bytes = ReadBytes(saved);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 8 + 6 * sizeof(TCompoRec) + 2 * 6 + 2 * 4 + 76) << "the whole file was written";
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatControlTest,
                         ::testing::Combine(::testing::Values(7, 6, 5, 4, 3),
                                            ::testing::Values(DateCase{"a signalling NaN", 0x7FF0000000000001ull},
                                                              DateCase{"a negative signalling NaN with a payload",
                                                                       0xFFF4000000000123ull},
                                                              DateCase{"the smallest denormal", 0x0000000000000001ull},
                                                              DateCase{"the largest denormal", 0x000FFFFFFFFFFFFFull},
                                                              DateCase{"a date", Bits(45000.5)})),
                         [](const ::testing::TestParamInfo<std::tuple<int, DateCase>>& p) {
                             return "v" + std::to_string(std::get<0>(p.param)) + "_case" + std::to_string(p.index);
                         });

}  // namespace
}  // namespace wintest
