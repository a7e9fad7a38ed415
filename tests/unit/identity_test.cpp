// Identity: five counted strings, each cut to the low 8 bits of its capacity.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "exports.h"
#include "plugin/state.h"

namespace {

// Identity gets five buffers filled with 0xEE, and the results are read back as counted strings:
// byte 0 is the length and the text follows. A table of capacities checks the cut; the other tests
// cover null buffers and the application window. The fill value shows which bytes were written at
// all.
constexpr uint8_t kUntouched = 0xEE;

struct Buffers {
    // 300 bytes leave room behind the longest counted string of 1 + 255 bytes, so a write past its
    // end is caught inside the array.
    std::array<std::array<uint8_t, 300>, 5> b;
    Buffers() {
        for (auto& x : b) x.fill(kUntouched);
    }
    std::string Text(size_t i) const { return std::string(b[i].begin() + 1, b[i].begin() + 1 + b[i][0]); }
};

struct CapacityCase {
    int32_t capacity;
    // The texts after the cut. A capacity of -251 has the low byte 5, so the first text shrinks to
    // its first five characters.
    std::array<const char*, 5> expected;
};

class IdentityCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(IdentityCapacity, EachTextIsCutToTheLowByteOfItsCapacity) {
    const CapacityCase& c = GetParam();
    Buffers out;
    Identity(out.b[0].data(), c.capacity, out.b[1].data(), c.capacity, out.b[2].data(), c.capacity, out.b[3].data(),
             c.capacity, out.b[4].data(), c.capacity);
    for (size_t i = 0; i < 5; ++i) {
        std::string expected = c.expected[i] != nullptr ? c.expected[i] : out.Text(3);
        EXPECT_EQ(out.Text(i), expected) << "text " << i;
        // Nothing is written behind the text.
        size_t end = 1 + out.b[i][0];
        // The check begins directly behind the last character, so a closing NUL would fail it too.
        for (size_t j = end; j < out.b[i].size(); ++j)
            ASSERT_EQ(out.b[i][j], kUntouched) << "text " << i << " byte " << j;
    }
}

// nullptr stands for the web address, whose value is the plug-in's own: the test
// only asks that it is cut like the others (checked below).
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityCapacity,
    ::testing::Values(CapacityCase{0, {"", "", "", "", ""}}, CapacityCase{3, {"E/S", "Qdr", "V16", nullptr, "Tar"}},
                      CapacityCase{255, {"E/S .Trvc", "Qdr", "V16.0", nullptr, "Tarvers"}},
                      CapacityCase{300, {"E/S .Trvc", "Qdr", "V16.0", nullptr, "Tarvers"}},  // 300 & 255 = 44
                      CapacityCase{256 + 3, {"E/S", "Qdr", "V16", nullptr, "Tar"}},
                      CapacityCase{-256 + 5, {"E/S .", "Qdr", "V16.0", nullptr, "Tarve"}}));

TEST(Identity, WebAddressIsCutLikeTheOtherTexts) {
    Buffers full, cut;
    Identity(full.b[0].data(), 255, full.b[1].data(), 255, full.b[2].data(), 255, full.b[3].data(), 255,
             full.b[4].data(), 255);
    Identity(cut.b[0].data(), 255, cut.b[1].data(), 255, cut.b[2].data(), 255, cut.b[3].data(), 4, cut.b[4].data(),
             255);
    ASSERT_GE(full.Text(3).size(), 4u);
    EXPECT_EQ(cut.Text(3), full.Text(3).substr(0, 4));
}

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
    // A marker that is not null reveals a reset as well as a new value. AppWindow is shared state,
    // so it goes back to null before the marker's life ends.
    tarvers::AppWindow = &marker;
    Buffers out;
    Identity(out.b[0].data(), 9, out.b[1].data(), 9, out.b[2].data(), 9, out.b[3].data(), 9, out.b[4].data(), 9);
    EXPECT_EQ(tarvers::AppWindow, &marker);
    tarvers::AppWindow = nullptr;
}

}  // namespace
