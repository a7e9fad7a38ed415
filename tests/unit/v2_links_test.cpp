// The connections of a version-2 circuit, rebuilt from the pin lists: the slot
// order over active pins, links from both ends where the lists agree, reversed
// components, and merges that link only the new records.
#include "formats/v2/links.h"
#include "v2_fixture.h"

namespace tarvers::test {
namespace {

struct SlotOrderCase {
    uint8_t pinCount;
    std::vector<uint8_t> off;      // PinOff per pin
    std::vector<size_t> wantSlot;  // slot of pins 0..7
};

class V2SlotOrder : public ::testing::TestWithParam<SlotOrderCase> {};

TEST_P(V2SlotOrder, RanksActivePinsInTheOrder04261735) {
    const SlotOrderCase& sc = GetParam();
    v2::V2CompoEntry e{};
    e.PinCount = sc.pinCount;
    for (size_t p = 0; p < sc.off.size(); ++p) e.PinOff[p] = sc.off[p];
    for (size_t p = 0; p < 8; ++p) EXPECT_EQ(v2::SlotOfPin(e, p), sc.wantSlot[p]) << "pin " << p;
}

// A pin that is not active gets the number of active pins.
INSTANTIATE_TEST_SUITE_P(
    Cases, V2SlotOrder,
    ::testing::Values(SlotOrderCase{2, {}, {0, 1, 2, 2, 2, 2, 2, 2}}, SlotOrderCase{4, {}, {0, 2, 1, 3, 4, 4, 4, 4}},
                      SlotOrderCase{8, {}, {0, 4, 2, 6, 1, 7, 3, 5}},
                      SlotOrderCase{4, {0, 0, 1, 0}, {0, 1, 3, 2, 3, 3, 3, 3}},
                      SlotOrderCase{0, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
                      SlotOrderCase{200, {}, {0, 4, 2, 6, 1, 7, 3, 5}},  // never more than eight pins
                      SlotOrderCase{8, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<SlotOrderCase>& p) { return "case" + std::to_string(p.index); });

class V2Links : public V2Fixture {
protected:
    const TCompoLink& LinkOf(size_t record, size_t slot) { return host.Record(record).Links[slot]; }
    void ExpectLink(size_t record, size_t slot, size_t peerRecord, uint8_t peerSlot) {
        const TCompoLink& l = LinkOf(record, slot);
        EXPECT_EQ(l.TypeId, host.Record(peerRecord).TypeId) << record << "." << slot;
        EXPECT_EQ(l.Number, host.Record(peerRecord).Number) << record << "." << slot;
        EXPECT_EQ(l.PeerSlot, peerSlot) << record << "." << slot;
    }
    void ExpectNoLink(size_t record, size_t slot) {
        EXPECT_EQ(LinkOf(record, slot).TypeId, 0u) << record << "." << slot;
    }
};

TEST_F(V2Links, TwoComponentsConnectedPin1ToPin0LinkFromBothEnds) {
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(10, 2)};
    Connect(c.components[0], 1, 10, 2, 0);
    Connect(c.components[1], 0, 10, 1, 1);
    c.components[1].entry.PinCount = 2;
    ASSERT_EQ(OpenV2(c), 0);
    ExpectLink(0, 1, 1, 0);
    ExpectLink(1, 0, 0, 1);
    ExpectNoLink(0, 0);
    ExpectNoLink(1, 1);
}

TEST_F(V2Links, AConnectionListedOnOneSideFillsOnlyThatSide) {
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(10, 2)};
    Connect(c.components[0], 0, 10, 2, 1);
    c.components[1].entry.PinCount = 2;
    ASSERT_EQ(OpenV2(c), 0);
    ExpectLink(0, 0, 1, 1);
    ExpectNoLink(1, 0);
    ExpectNoLink(1, 1);
}

TEST_F(V2Links, ASlotFilledFromTheOtherEndIsNotOverwritten) {
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(10, 2), V2Entry(10, 3)};
    // 1.0 ↔ 2.0 agree; then 2's pin 0 is filled when 3 also names... 2.0 names 1.0,
    // and entry 3 names 2.0 too: its back link overwrites 2's slot 0 only if 2's pin
    // points back to 3, which it does not.
    Connect(c.components[0], 0, 10, 2, 0);
    Connect(c.components[1], 0, 10, 1, 0);
    Connect(c.components[2], 0, 10, 2, 0);
    ASSERT_EQ(OpenV2(c), 0);
    ExpectLink(0, 0, 1, 0);
    ExpectLink(1, 0, 0, 0);  // filled from entry 1 and kept when entry 2's own pin comes
    ExpectLink(2, 0, 1, 0);
}

TEST_F(V2Links, PinsThatAreOffGetNoSlotAndTheOthersCloseUp) {
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(10, 2)};
    build::V2Component& four = c.components[0];
    Connect(four, 0, 10, 2, 0);
    Connect(four, 1, 10, 2, 1);
    Connect(four, 3, 10, 2, 2);
    four.entry.PinOff[2] = 1;
    Connect(c.components[1], 0, 10, 1, 0);
    Connect(c.components[1], 1, 10, 1, 1);
    Connect(c.components[1], 2, 10, 1, 3);
    ASSERT_EQ(OpenV2(c), 0);
    // Entry 1: pins 0, 1, 3 get slots 0, 1, 2.  Entry 2 has three pins: 0, 2, 1 → 0, 1, 2.
    ExpectLink(0, 0, 1, 0);
    ExpectLink(0, 1, 1, 2);
    ExpectLink(0, 2, 1, 1);
    ExpectLink(1, 0, 0, 0);
    ExpectLink(1, 2, 0, 1);
    ExpectLink(1, 1, 0, 2);
}

TEST_F(V2Links, UnknownPeersStayUnlinkedAndEqualNamesGoToTheFirst) {
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(10, 2), V2Entry(10, 2)};
    Connect(c.components[0], 0, 10, 9, 0);  // no entry (10, 9)
    Connect(c.components[0], 1, 10, 2, 0);
    Connect(c.components[2], 0, 10, 1, 1);  // the second (10, 2) names entry 1 back
    ASSERT_EQ(OpenV2(c), 0);
    ExpectNoLink(0, 0);
    ExpectNoLink(1, 0);  // the first (10, 2) does not name entry 1
    ExpectLink(2, 0, 0, 1);
    // Entry 1's pin 1 went to the first (10, 2); the second one, whose pin names
    // entry 1's pin 1 and is named back by it, then writes its back link into
    // that slot: a back link is written whether or not the slot is filled.
    ExpectLink(0, 1, 2, 0);
}

TEST_F(V2Links, APeerPinThatIsNotActiveLooksBackAtPin5) {
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(10, 2)};
    Connect(c.components[0], 0, 10, 2, 200);  // PeerPin far beyond the eight pins
    build::V2Component& peer = c.components[1];
    peer.entry.PinCount = 8;
    Connect(peer, 5, 10, 1, 0);
    peer.entry.PinOff[5] = 1;  // pin 5 is off, yet its pin list is what the test reads
    ASSERT_EQ(OpenV2(c), 0);
    // d is the number of active pins of entry 2 (seven); the back link goes to slot 7.
    ExpectLink(0, 0, 1, 7);
    ExpectLink(1, 7, 0, 0);
}

TEST_F(V2Links, AReversedComponentSwapsItsPinsAndEveryReferenceToIt) {
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(10, 2), V2Entry(10, 3)};
    build::V2Component& rev = c.components[1];
    rev.entry.Pins[0].Mark = v2::kReversedMark;
    Connect(rev, 0, 10, 1, 0);              // after the swap this is pin 1
    Connect(rev, 1, 10, 3, 0);              // and this pin 0
    Connect(c.components[0], 0, 10, 2, 0);  // becomes pin 1 of the reversed one
    Connect(c.components[2], 0, 10, 2, 1);  // becomes pin 0
    Connect(c.components[2], 1, 10, 2, 5);  // pin 2 or higher becomes pin 0
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(host.Record(1).Angle, 180);
    ExpectLink(1, 0, 2, 0);
    ExpectLink(1, 1, 0, 0);
    ExpectLink(0, 0, 1, 1);
    ExpectLink(2, 0, 1, 0);
    ExpectLink(2, 1, 1, 0);
}

TEST_F(V2Links, AMergeLinksOnlyTheRecordsOfTheFile) {
    TCompoRec kept{};
    kept.TypeId = kTypeSource;
    kept.Number = 1;
    host.AddRecord(kept);
    host.doc.SlotMax[81] = 1;
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(10, 2)};
    Connect(c.components[0], 0, 10, 2, 0);
    Connect(c.components[1], 0, 10, 1, 0);
    ASSERT_EQ(OpenV2(c, true), 0);
    ExpectLink(1, 0, 2, 0);
    ExpectLink(2, 0, 1, 0);
    EXPECT_EQ(LinkOf(1, 0).Number, 3);
    EXPECT_EQ(LinkOf(2, 0).Number, 2);
    ExpectNoLink(0, 0);
}

}  // namespace
}  // namespace tarvers::test
