// The names of a save's temporary files: one rule for the plug-in, which makes
// them, and the reference host, which removes those of a worker it stopped.
#include "base/save_temporary.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf.h"

namespace tarvers {
namespace {

std::string Repeated(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

struct StemCase {
    const char* what;
    std::string name;
    size_t keptBytes;  // of the name, at the start of the stem
    bool hashed;       // "~" and eight hexadecimal digits follow
};

void PrintTo(const StemCase& c, std::ostream* os) {
    *os << c.what;
}

class SaveTemporaryStemTest : public ::testing::TestWithParam<StemCase> {};

TEST_P(SaveTemporaryStemTest, KeepsShortNamesWholeAndCutsLongOnesAtACharacterBeforeAHash) {
    const StemCase& c = GetParam();
    const std::string stem = SaveTemporaryStem(c.name);
    EXPECT_LE(stem.size(), kSaveStemBytes);
    EXPECT_EQ(stem.substr(0, c.keptBytes), c.name.substr(0, c.keptBytes));
    EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8(stem)), stem) << "the stem cuts a character";
    if (c.hashed) {
        ASSERT_EQ(stem.size(), c.keptBytes + 9) << stem;
        EXPECT_EQ(stem[c.keptBytes], '~');
        EXPECT_EQ(stem.find_first_not_of("0123456789abcdef", c.keptBytes + 1), std::string::npos) << stem;
    } else {
        EXPECT_EQ(stem, c.name);
    }
    const std::string temp = SaveTemporaryName(c.name, 3);
    EXPECT_EQ(temp, stem + ".~tarvers-3");
    EXPECT_LE(temp.size(), 255u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SaveTemporaryStemTest,
    ::testing::Values(StemCase{"a short name", "circuit.cir", 11, false},
                      StemCase{"64 bytes", std::string(60, 'n') + ".cir", 64, false},
                      StemCase{"65 bytes", std::string(61, 'n') + ".cir", 55, true},
                      StemCase{"255 bytes", std::string(251, 'n') + ".cir", 55, true},
                      // Byte 55 falls within a three-byte character: 18 whole ones are kept.
                      StemCase{"three-byte characters", Repeated("\xE6\x97\xA5", 85), 54, true},
                      StemCase{"two-byte characters after one byte", "x" + Repeated("\xC3\xA9", 126) + "y", 55, true}),
    [](const ::testing::TestParamInfo<StemCase>& param) { return "case" + std::to_string(param.index); });

// Long names that begin alike, as the circuits of one series do, have temporaries
// of their own: the removal after a stopped save never takes another circuit's.
TEST(SaveTemporaryName, LongNamesThatBeginAlikeHaveTemporariesOfTheirOwn) {
    const std::string a = std::string(80, 'L') + "-1.cir";
    const std::string b = std::string(80, 'L') + "-2.cir";
    EXPECT_NE(SaveTemporaryStem(a), SaveTemporaryStem(b));
    EXPECT_TRUE(IsSaveTemporaryOf(SaveTemporaryName(a, 0), a));
    EXPECT_FALSE(IsSaveTemporaryOf(SaveTemporaryName(a, 0), b));
}

struct OfCase {
    std::string name;
    bool isTemporary;
};

TEST(SaveTemporaryName, IsSaveTemporaryOfKnowsExactlyTheSlotsOfItsTarget) {
    const std::string target = "circuit.cir";
    const std::string longTarget = std::string(200, 'L') + ".cir";
    const OfCase cases[] = {
        {"circuit.cir.~tarvers-0", true},
        {"circuit.cir.~tarvers-7", true},
        {SaveTemporaryName(target, kSaveTemporarySlots - 1), true},
        {"circuit.cir.~tarvers-8", false},   // beyond the slots
        {"circuit.cir.~tarvers-", false},    // no slot
        {"circuit.cir.~tarvers-00", false},  // not a slot
        {"circuit.cir.~tarvers-a", false},
        {"circuit.cir", false},           // the target itself
        {"circuit.cir.~X4K5t6", false},   // a name of another program's making
        {"other.cir.~tarvers-0", false},  // another target's
        {"xcircuit.cir.~tarvers-0", false},
        {SaveTemporaryName(longTarget, 0), false},
    };
    for (const OfCase& c : cases) EXPECT_EQ(IsSaveTemporaryOf(c.name, target), c.isTemporary) << c.name;
    // A long name's temporaries are known by its whole name, not by its first bytes.
    EXPECT_TRUE(IsSaveTemporaryOf(SaveTemporaryName(longTarget, 5), longTarget));
    EXPECT_FALSE(IsSaveTemporaryOf(longTarget.substr(0, 64) + ".~tarvers-5", longTarget));
}

}  // namespace
}  // namespace tarvers
