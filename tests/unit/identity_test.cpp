// Identity: five counted strings, each cut to the low 8 bits of its capacity.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "exports.h"
#include "plugin/state.h"
#include "shared_cases.h"

namespace {

// Calls Identity with capacities from a shared table, with null buffers and with a window already
// set, and checks the counted strings it writes. Buffers start full of kUntouched, so a byte that
// was not written can be told apart.
constexpr uint8_t kUntouched = 0xEE;

// A counted string takes at most 1 + 255 bytes, so 300 leaves room behind the longest one.
struct Buffers {
    std::array<std::array<uint8_t, 300>, 5> b;
    Buffers() {
        for (auto& x : b) x.fill(kUntouched);
    }
    // Byte 0 is the length and the characters start at byte 1.
    std::string Text(size_t i) const { return std::string(b[i].begin() + 1, b[i].begin() + 1 + b[i][0]); }
};

class IdentityCapacity : public ::testing::TestWithParam<tarvers::test::IdentityCase> {};

TEST_P(IdentityCapacity, EachTextIsCutToTheLowByteOfItsCapacity) {
    EXPECT_EQ(tarvers::test::IdentityFaults(&Identity, GetParam()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Capacities, IdentityCapacity, ::testing::ValuesIn(tarvers::test::kIdentityCases),
                         [](const ::testing::TestParamInfo<tarvers::test::IdentityCase>& p) {
                             return std::string(p.param.name);
                         });

TEST(Identity, NullBufferIsPassedOverAndTheOthersAreFilled) {
    Buffers out;
    Identity(out.b[0].data(), 255, nullptr, 255, out.b[2].data(), 3, nullptr, 255, out.b[4].data(), 255);
    EXPECT_EQ(out.Text(0), "E/S .Trvc");
    EXPECT_EQ(out.Text(2), "V16");
    EXPECT_EQ(out.Text(4), "Tarvers");
    EXPECT_EQ(out.b[1][0], kUntouched);
}

TEST(Identity, LeavesTheApplicationWindowAlone) {
    int marker = 0;
    tarvers::AppWindow = &marker;
    Buffers out;
    Identity(out.b[0].data(), 9, out.b[1].data(), 9, out.b[2].data(), 9, out.b[3].data(), 9, out.b[4].data(), 9);
    EXPECT_EQ(tarvers::AppWindow, &marker);
    // AppWindow is a global and marker ends with this test, so the pointer must not outlive it.
    tarvers::AppWindow = nullptr;
}

}  // namespace
