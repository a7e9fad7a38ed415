// The merge finish: the new records move to the host's merge position, stay on
// the sheet, and are renumbered above the numbers that the document used.
#include "open_fixture.h"

namespace tarvers::test {
namespace {

constexpr uint32_t kShared = 0x51515151;  // a module of the shared slot 81
constexpr uint32_t kOwn = 0x05050505;     // a module with slot 4 + 1 = 5

// Runs each test once per file format listed at the end of this file. The modules are registered
// shared first, then own, and the tests rely on that order: host.Module(0) is kShared and
// host.Module(1) is kOwn. The callbacks are set before Install().
class Merge : public EachFormat {
protected:
    Merge() {
        FakeModule& shared = Module(kShared);
        FakeModule& own = Module(kOwn, TARVERS_FLAG_OWN_SLOT, 4);
        // Format 3 does not store Width and Height; its modules set them.
        for (FakeModule* m : {&shared, &own})
            m->onPointCompo = [](TCompoRec& r) {
                r.Width = 40;
                r.Height = 20;
            };
        Install();
        // Large enough that none of the shifted positions below reaches the edge: the largest is
        // 830, and 830 + 40 is far under 5000. A smaller sheet would bring the fallback that
        // MergeSheet covers into these tests.
        host.doc.SheetWidth = 5000;
        host.doc.SheetHeight = 5000;
    }
    build::Circuit Of(std::vector<build::Component> components) {
        build::Circuit c;
        c.components = std::move(components);
        return c;
    }
};

// The paste position is scaled to sheet units first, then the smallest X and Y of the new records
// are subtracted. The result is written back to PasteX and PasteY and added to every new record,
// which keeps their distances: 400 + 130 = 530, 700 + 130 = 830. The smallest values sit in the
// middle record, so taking just the first or last one would fail.
TEST_P(Merge, ShiftsToThePastePositionAtTheViewsZoom) {
    host.view.Zoom = 200;
    host.doc.PasteX = 500;
    host.doc.PasteY = 300;
    ASSERT_EQ(Open(Of({Comp(kShared, 1, 400, 80), Comp(kShared, 2, 120, 50), Comp(kShared, 3, 700, 60)}), true), 0);
    EXPECT_EQ(host.doc.PasteX, 130);  // 500 * 100 / 200 - 120
    EXPECT_EQ(host.doc.PasteY, 100);  // 300 * 100 / 200 - 50
    EXPECT_EQ(host.Record(0).PosX, 530);
    EXPECT_EQ(host.Record(1).PosX, 250);  // the leftmost ends at the paste position
    EXPECT_EQ(host.Record(2).PosX, 830);
    EXPECT_EQ(host.Record(0).PosY, 180);
    EXPECT_EQ(host.Record(1).PosY, 150);
    EXPECT_EQ(host.Record(2).PosY, 160);
}

// Each axis has its own minimum: X takes -50 from the second record, Y takes -30 from the first.
// The offset is then 0 - (-50) = 50. An unsigned comparison would pick 20 as the smallest X and
// give -20 instead.
TEST_P(Merge, SmallestPositionIsSigned) {
    host.doc.PasteX = 0;
    host.doc.PasteY = 0;
    ASSERT_EQ(Open(Of({Comp(kShared, 1, 20, -30), Comp(kShared, 2, -50, 10)}), true), 0);
    EXPECT_EQ(host.doc.PasteX, 50);
    EXPECT_EQ(host.doc.PasteY, 30);
    EXPECT_EQ(host.Record(0).PosX, 70);
    EXPECT_EQ(host.Record(1).PosX, 0);
    EXPECT_EQ(host.Record(0).PosY, 0);
    EXPECT_EQ(host.Record(1).PosY, 40);
}

struct PasteCase {
    int32_t paste;
    int32_t zoom;
    int32_t expected;  // the stored offset for a record at 0
};

// The parameter is the paste case alone, so the format is fixed at 7 in the test body.
class MergePaste : public OpenFixture, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(MergePaste, OffsetIsComputedInWrappingSigned32BitArithmetic) {
    const PasteCase& pc = GetParam();
    FakeModule& m = Module(kShared);
    (void)m;
    Install();
    host.doc.SheetWidth = 0xFFFF;
    host.doc.SheetHeight = 0xFFFF;
    host.view.Zoom = pc.zoom;
    host.doc.PasteX = pc.paste;
    host.doc.PasteY = pc.paste;
    build::Circuit c;
    // A record at 0 makes the subtracted minimum 0, so PasteX and PasteY end as the scaled paste
    // position itself.
    c.components = {Comp(kShared, 1, 0, 0)};
    ASSERT_EQ(OpenCircuit(7, c, true), 0);
    EXPECT_EQ(host.doc.PasteX, pc.expected);
    EXPECT_EQ(host.doc.PasteY, pc.expected);
}

// The multiplication comes before the division: 7 * 100 / 300 is 2, while dividing first would
// give 0. The product wraps at 32 bits: 30000000 * 100 = 3000000000, less 4294967296 is
// -1294967296, and / 100 truncates to -12949672. For -151 the exact -75.5 becomes -75, where
// rounding down would give -76. A negative zoom is accepted and flips the sign.
INSTANTIATE_TEST_SUITE_P(Cases, MergePaste,
                         ::testing::Values(PasteCase{500, 200, 250}, PasteCase{-151, 200, -75},  // toward zero
                                           PasteCase{151, 200, 75}, PasteCase{7, 300, 2},
                                           PasteCase{30000000, 100, -12949672},  // 3e9 wraps
                                           PasteCase{-30000000, 100, 12949672}, PasteCase{100, -100, -100}));

// The zoom is the divisor of the paste position, so 0 has to end in the error result 1 with no
// record added.
TEST_P(Merge, ZoomZeroFailsTheMerge) {
    host.view.Zoom = 0;
    EXPECT_EQ(Open(Of({Comp(kShared, 1)}), true), 1);
    EXPECT_EQ(host.doc.Count, 0);
}

struct SheetCase {
    int32_t x, y;  // position after the shift
    uint16_t width, height;
    int32_t wantX, wantY;
};

// The tuple holds the file version first, then the sheet case.
class MergeSheet : public OpenFixture, public ::testing::WithParamInterface<std::tuple<int, SheetCase>> {};

// Each axis is tested against both the width and the height of the record. If either sum exceeds
// the sheet, X falls back to 32 and Y to 0, independently of each other. A sum equal to the sheet
// size still fits: 900 + 100 = 1000.
TEST_P(MergeSheet, RecordsThatWouldLeaveTheSheetFallBackToItsEdge) {
    const auto& [version, sc] = GetParam();
    FakeModule& m = Module(kShared);
    // A lambda cannot capture structured bindings before C++20, so the callback gets plain copies.
    const uint16_t w = sc.width, h = sc.height;
    m.onPointCompo = [w, h](TCompoRec& r) {
        r.Width = w;
        r.Height = h;
    };
    Install();
    host.doc.SheetWidth = 1000;
    host.doc.SheetHeight = 800;
    host.doc.PasteX = sc.x;
    host.doc.PasteY = sc.y;
    build::Component comp = Comp(kShared, 1, 0, 0);
    // The size is given in the file as well as by the callback, because format 3 does not store
    // it. Both versions expect the same positions, so the callback's size must be in place before
    // the edge test.
    comp.rec.Width = sc.width;
    comp.rec.Height = sc.height;
    build::Circuit c;
    c.components = {comp};
    ASSERT_EQ(OpenCircuit(version, c, true), 0);
    EXPECT_EQ(host.Record(0).PosX, sc.wantX);
    EXPECT_EQ(host.Record(0).PosY, sc.wantY);
}

// In the unsigned case -500 + 60000 = 59500 lies beyond both sides. Read as a signed 16-bit
// number, 60000 would be -5536 and the record would stay at -500.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeSheet,
    ::testing::Combine(::testing::Values(7, 3),
                       ::testing::Values(SheetCase{900, 700, 100, 50, 900, 700},   // both fit exactly
                                         SheetCase{960, 760, 10, 40, 960, 760},    // the heights fit exactly
                                         SheetCase{901, 700, 100, 50, 32, 700},    // x + width beyond the width
                                         SheetCase{960, 700, 10, 50, 32, 700},     // x + height beyond the width
                                         SheetCase{100, 701, 100, 50, 100, 0},     // y + width beyond the height
                                         SheetCase{100, 760, 10, 50, 100, 0},      // y + height beyond the height
                                         SheetCase{990, 790, 30, 30, 32, 0},       // both
                                         SheetCase{-500, -500, 60000, 10, 32, 0},  // a width taken as unsigned
                                         SheetCase{0, 0, 0, 0, 0, 0})),
    VersionAndCase());

// A link is raised by the maximum of the slot of its own type, not that of the component holding
// it. The offsets are the maxima from before the merge: were slot 81 already raised to 13, the
// last link would become 16 instead of 13. Only component numbers raise a maximum, so slot 5 ends
// at 104 although a link reaches 109.
TEST_P(Merge, RenumbersComponentsAndLinksAboveTheSavedSlotMaxima) {
    host.doc.SlotMax[81] = 10;
    host.doc.SlotMax[5] = 100;
    host.Module(0).UseCount = 6;
    build::Component s = Comp(kShared, 3);
    s.rec.LinkCount = 4;
    s.rec.Links[0] = Link(kShared, 1, 2);  // slot 81: + 10
    s.rec.Links[1] = Link(kOwn, 2, 0);     // slot 5: + 100
    s.rec.Links[2] = Link(0, 7, 0);        // not connected: unchanged
    s.rec.Links[3] = Link(kOwn, 9, 1);
    s.rec.Links[4] = Link(kShared, 1, 0);  // behind LinkCount: unchanged
    build::Component o = Comp(kOwn, 4);
    o.rec.LinkCount = 1;
    o.rec.Links[0] = Link(kShared, 3, 0);
    ASSERT_EQ(Open(Of({s, o}), true), 0);

    const TCompoRec& r0 = host.Record(0);
    EXPECT_EQ(r0.Number, 13);
    EXPECT_EQ(r0.Links[0].Number, 11);
    EXPECT_EQ(r0.Links[1].Number, 102);
    EXPECT_EQ(r0.Links[2].Number, 7);
    EXPECT_EQ(r0.Links[3].Number, 109);
    EXPECT_EQ(r0.Links[4].Number, 1);
    EXPECT_EQ(host.Record(1).Number, 104);
    EXPECT_EQ(host.Record(1).Links[0].Number, 13);
    EXPECT_EQ(host.doc.SlotMax[81], 13);
    EXPECT_EQ(host.doc.SlotMax[5], 104);
    EXPECT_EQ(host.Module(0).UseCount, 7);  // a merge adds to the count of the document
    EXPECT_EQ(host.Module(1).UseCount, 1);
}

// 65530 + 10 = 65540 wraps to 4, and the link 65530 + 9 wraps to 3, so both wrap alike. The
// maximum stays at 65530 because 4 is not above it.
TEST_P(Merge, NumbersWrapAt16Bits) {
    host.doc.SlotMax[81] = 65530;
    build::Component s = Comp(kShared, 10);
    s.rec.LinkCount = 1;
    s.rec.Links[0] = Link(kShared, 9, 0);
    ASSERT_EQ(Open(Of({s}), true), 0);
    EXPECT_EQ(host.Record(0).Number, 4);
    EXPECT_EQ(host.Record(0).Links[0].Number, 3);
    EXPECT_EQ(host.doc.SlotMax[81], 65530);
}

// The link's type 0x66 belongs to the last entry, whose handle is null and which follows another
// entry with a null handle. The search must neither skip such entries nor stop at them. Slot 19 +
// 1 = 20 gives 2 + 500 = 502.
TEST_P(Merge, LinkTypeIsSearchedOverEveryEntryWhateverItsHandle) {
    std::vector<TModuleEntry> entries = {host.Module(0), host.Module(1), MakeModuleEntry(u"gone.dll", nullptr, 0x77),
                                         MakeModuleEntry(u"late.dll", nullptr, 0x66, TARVERS_FLAG_OWN_SLOT, 19)};
    host.SetModules(entries);
    host.doc.SlotMax[20] = 500;
    build::Component s = Comp(kShared, 1);
    s.rec.LinkCount = 1;
    s.rec.Links[0] = Link(0x66, 2, 0);
    ASSERT_EQ(Open(Of({s}), true), 0);
    EXPECT_EQ(host.Record(0).Links[0].Number, 502);
}

// Without an entry there is no slot and so no offset to add. Unlike a link of type 0, which is
// left alone, this one fails the whole merge, and no record is kept.
TEST_P(Merge, LinkToATypeWithoutModuleEntryFails) {
    build::Component s = Comp(kShared, 1);
    s.rec.LinkCount = 1;
    s.rec.Links[0] = Link(0x4444, 2, 0);
    EXPECT_EQ(Open(Of({s}), true), 1);
    EXPECT_EQ(host.doc.Count, 0);
}

TEST_P(Merge, KeepsDocumentFieldsClearsSelectionAndAppends) {
    host.AddRecord(WithoutBlocks(Comp(kShared, 1).rec));
    // These values differ from those the file carries below, so that a field overwritten from the
    // file shows up.
    host.doc.DocMode = 21;
    host.doc.TrackMode = 8;
    host.doc.SheetKind = 9;
    host.doc.TrailerInt1 = 10;
    host.doc.TrailerInt2 = 11;
    host.doc.Title[0] = u'Q';
    host.doc.SaveDate = 3.0;
    build::Circuit c = Of({Comp(kShared, 2), Comp(kOwn, 3)});
    c.components[0].rec.Selected = 1;
    c.components[1].rec.Selected = 1;
    c.docMode = 5;
    c.trackMode = 1;
    c.sheetKind = 4;
    c.trailerInt1 = 99;
    c.title = build::Title(u"Other");
    c.saveDate = 44000.0;
    c.sheetWidth = 10;
    c.sheetHeight = 10;
    const TCircuitDoc before = host.doc;
    const TCompoRec kept = host.Record(0);
    ASSERT_EQ(Open(c, true), 0);
    // Of the document, a merge changes only what it counts, numbers and places.
    TCircuitDoc unchanged = host.doc;
    // The fields a merge may change are set back to their old values, so the byte comparison
    // covers all the others. A further field that a merge is meant to change has to be added here.
    unchanged.Count = before.Count;
    unchanged.Compos = before.Compos;
    unchanged.LastIndex = before.LastIndex;
    unchanged.PasteX = before.PasteX;
    unchanged.PasteY = before.PasteY;
    std::memcpy(unchanged.SlotMax, before.SlotMax, sizeof unchanged.SlotMax);
    EXPECT_EQ(std::memcmp(&unchanged, &before, sizeof before), 0) << "a merge changed a field it keeps";
    EXPECT_EQ(std::memcmp(&host.Record(0), &kept, sizeof kept), 0) << "a merge changed a record it keeps";
    EXPECT_EQ(host.doc.Count, 3);
    EXPECT_EQ(host.doc.LastIndex, 2);
    EXPECT_EQ(host.Record(1).Selected, 0);
    EXPECT_EQ(host.Record(2).Selected, 0);
    EXPECT_EQ(host.doc.DocMode, 21);
    EXPECT_EQ(host.doc.TrackMode, 8);
    EXPECT_EQ(host.doc.SheetKind, 9);
    EXPECT_EQ(host.doc.TrailerInt1, 10);
    EXPECT_EQ(host.doc.TrailerInt2, 11);
    EXPECT_EQ(host.doc.Title[0], u'Q');
    EXPECT_EQ(host.doc.SaveDate, 3.0);
    EXPECT_EQ(host.doc.SheetWidth, 5000);
}

INSTANTIATE_TEST_SUITE_P(Formats, Merge, ::testing::Values(7, 6, 5, 4, 3), FormatName);

}  // namespace
}  // namespace tarvers::test
