// Spot checks of the shared layouts beyond the compile-time offsets: the
// numbering-slot rule and the way the module array carries its length.
#include "tarvers/layout.h"

#include <gtest/gtest.h>

#include "host/host_refs.h"
#include "test_host.h"

namespace tarvers {
namespace {

// The layouts shared with the host are tested by value: the slot rule through a table of flags and
// slots, the module array and the two structs through raw bytes at fixed distances. The struct
// tests set a field by name and read it back at its byte offset, or compare addresses, so a field
// that moved fails here.
struct SlotCase {
    uint16_t flags;
    uint16_t slot;
    unsigned expected;
};

class NumberingSlotRule : public ::testing::TestWithParam<SlotCase> {};

// The bit of value 2 decides. Flags 2 with slot 79 give 80, while 0xFFFD has the other bits set
// but not this one and gives the shared slot 81, whatever the slot says.
TEST_P(NumberingSlotRule, OwnSlotBitPicksSlotPlusOneElseSharedSlot) {
    const SlotCase& c = GetParam();
    EXPECT_EQ(TarversNumberingSlot(c.flags, c.slot), c.expected);
    TModuleEntry e{};
    e.Flags = c.flags;
    e.Slot = c.slot;
    EXPECT_EQ(NumberingSlot(e), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberingSlotRule,
                         ::testing::Values(SlotCase{2, 0, 1}, SlotCase{2, 79, 80}, SlotCase{2, 80, 81},
                                           SlotCase{0, 0, 81}, SlotCase{0, 5, 81}, SlotCase{0xFFFD, 7, 81},
                                           SlotCase{0x0003, 4, 5}, SlotCase{0xFFFF, 12, 13}));

TEST(NumberingSlot, SlotBeyond81IsRejected) {
    TModuleEntry e{};
    e.Flags = TARVERS_FLAG_OWN_SLOT;
    e.Slot = 81;  // would be slot 82
    EXPECT_THROW(NumberingSlot(e), Failure);
}

TEST(ModuleArray, CountComesFromTheEightBytesInFrontOfEntryZero) {
    test::TestHost host;
    EXPECT_EQ(ModulesAt(&host.table.Modules).count, 0u);  // null reference: empty array
    host.SetModules({test::MakeModuleEntry(u"a.dll", nullptr, 1), test::MakeModuleEntry(u"b.dll", nullptr, 2),
                     test::MakeModuleEntry(u"c.dll", nullptr, 3)});
    ModuleArray m = ModulesAt(&host.table.Modules);
    ASSERT_EQ(m.count, 3u);
    EXPECT_EQ(m[2].TypeId, 3u);
    int64_t stored;
    std::memcpy(&stored, reinterpret_cast<const char*>(host.table.Modules) - 8, 8);
    EXPECT_EQ(stored, 3);
}

TEST(Layout, SlotMaxOfSlotSIsAtThirtyPlusTwoS) {
    TCircuitDoc doc{};
    auto* bytes = reinterpret_cast<uint8_t*>(&doc);
    // The lowest, a middle and the highest slot, at offsets 32, 110 and 192.
    for (unsigned s : {1u, 40u, 81u}) {
        doc.SlotMax[s] = static_cast<uint16_t>(0x1200 + s);
        uint16_t at;
        std::memcpy(&at, bytes + 30 + 2 * s, 2);
        EXPECT_EQ(at, 0x1200 + s) << "slot " << s;
    }
}

TEST(Layout, PointPairJOfLinkKIsAt784Plus80KPlus4J) {
    TCompoRec rec{};
    rec.Points[7][13] = {-2, 0x1234};
    auto* bytes = reinterpret_cast<uint8_t*>(&rec);
    int16_t x, y;
    // For link 7 and pair 13 this is 784 + 560 + 52 = 1396, with Y two bytes further on.
    std::memcpy(&x, bytes + 784 + 80 * 7 + 4 * 13, 2);
    std::memcpy(&y, bytes + 784 + 80 * 7 + 4 * 13 + 2, 2);
    EXPECT_EQ(x, -2);
    EXPECT_EQ(y, 0x1234);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&rec.Texts[19][0]) - bytes, 5666 + 32 * 19);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&rec.SideBlocks[19]) - bytes, 6312 + 16 * 19);
    // Link 60 starts at 772 and ends twelve bytes later at 784, where the points begin.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&rec.Links[60]) - bytes, 52 + 12 * 60);
}

}  // namespace
}  // namespace tarvers
