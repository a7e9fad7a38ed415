// The version-6 reader: the 6584-byte record carried field by field into the
// host's slot, the fields it must not write, and its shorter trailer.
#include "open_fixture.h"

namespace tarvers::test {
namespace {

// Builds version-6 circuits with known contents, opens them through the fixture and compares the
// host's records and document fields with values worked out here. A record slot starts out full of
// kSlotFill, so a field that the reader passes over still shows the fill. Modules are set up
// first, then Install runs, then the open. Plain and merging opens are paired to show where
// selection and trailer integers part ways.
constexpr uint32_t kTypeA = 0x0A0A0A0A;
constexpr uint16_t kFillUnit = static_cast<uint16_t>(kSlotFill | (kSlotFill << 8));

// The carry-over rule of a stored wide text: the units up to the first NUL (at
// most `units`), cut to units - 1, a NUL; the units behind it as the slot holds them.
void ExpectCarried(char16_t* want, const char16_t* stored, size_t units) {
    // The bound is tested before the unit is read, because a stored text may have no NUL at all.
    size_t n = 0;
    while (n < units && stored[n] != 0) ++n;
    // Ten units "ABCDEFGHIJ" without a NUL give n = 10, cut to 9, with the NUL in unit 9. "ab",
    // NUL, "cdef..." gives n = 2, and units 3 to 15 must still be fill although the file holds
    // letters there.
    n = std::min(n, units - 1);
    for (size_t i = 0; i < n; ++i) want[i] = stored[i];
    want[n] = 0;
    for (size_t i = n + 1; i < units; ++i) want[i] = kFillUnit;
}

build::Component StoredRecord() {
    build::Component c;
    auto* b = reinterpret_cast<uint8_t*>(&c.rec);
    // The bytes run 3, 14, 25 and so on, repeating only after 256, so neighbouring fields differ
    // and one taken from a wrong offset shows up.
    for (size_t i = 0; i < sizeof c.rec; ++i) b[i] = static_cast<uint8_t>(3 + i * 11);
    c.rec.TypeId = kTypeA;
    for (TSideBlock& s : c.rec.SideBlocks) s = TSideBlock{};
    c.rec.HostWord40 = 0x4040;
    c.rec.HostWord42 = 0x4242;
    c.rec.HostWord5664 = 0x5664;
    c.rec.Selected = 1;
    SetWideUnits(c.rec.Prefix, u"ABCDEFGHIJ");          // 10 units, no NUL
    SetWideUnits(c.rec.Texts[0], u"0123456789abcdef");  // 16 units, no NUL
    // The length 16 is given because a string made from the bare literal would end at the first
    // NUL.
    SetWideUnits(c.rec.Texts[1], std::u16string(u"ab\0cdefghijklmn\0", 16));
    SetWideUnits(c.rec.Texts[2], std::u16string(16, u'\0'));
    SetWideUnits(c.rec.Texts[3], std::u16string(u"0123456789abcde\0", 16));
    return c;
}

using Format6 = OpenFixture;

TEST_F(Format6, CarriesTheStoredFieldsAndLeavesTheOthersAsTheSlotHoldsThem) {
    FakeModule& a = Module(kTypeA);
    a.areaCompo = 5;
    a.Without(EntryPoint::OpenCompo);
    Install();
    build::Component stored = StoredRecord();
    stored.area = Filled(5, 0x31);
    AddSide(stored, kTypeA, Filled(3, 0x41));
    const TCompoRec& s = stored.rec;
    build::Circuit c;
    // The second component shows that the reader took exactly the 5 area bytes and 3 side bytes of
    // the first.
    c.components = {stored, Comp(kTypeA, 9)};
    ASSERT_EQ(OpenCircuit(6, c), 0);

    TCompoRec want;
    std::memset(&want, kSlotFill, sizeof want);
    want.TypeId = s.TypeId;
    want.SubType = s.SubType;
    ExpectCarried(want.Prefix, s.Prefix, TARVERS_PREFIX_UNITS);
    want.PosX = s.PosX;
    want.PosY = s.PosY;
    want.Width = s.Width;
    want.Height = s.Height;
    want.HostWord40 = s.HostWord40;
    want.Number = s.Number;
    want.Angle = s.Angle;
    want.Style = s.Style;
    want.LinkCount = s.LinkCount;
    std::memcpy(want.Links, s.Links, sizeof want.Links);
    std::memcpy(want.Points, s.Points, sizeof want.Points);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t) ExpectCarried(want.Texts[t], s.Texts[t], TARVERS_TEXT_UNITS);
    for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
        // Data is left out because it is an address made during the open; the block's contents are
        // compared below.
        want.SideBlocks[k].TypeId = s.SideBlocks[k].TypeId;
        want.SideBlocks[k].Size = s.SideBlocks[k].Size;
    }
    want.Aspect = s.Aspect;
    want.TextsMode = s.TextsMode;
    want.Selected = s.Selected;
    const TCompoRec& got = host.Record(0);
    EXPECT_TRUE(SameRecord(WithoutBlocks(got), WithoutBlocks(want)));

    EXPECT_EQ(std::u16string(got.Prefix), u"ABCDEFGHI");
    EXPECT_EQ(std::u16string(got.Texts[0]), u"0123456789abcde");
    EXPECT_EQ(std::u16string(got.Texts[1]), u"ab");
    EXPECT_EQ(got.HostWord42, kFillUnit);
    EXPECT_EQ(got.HostWord5664, kFillUnit);
    // The stored sizes and references play no part: exactly 5 area bytes follow.
    EXPECT_EQ(got.AreaSize, 5);
    EXPECT_EQ(BlockBytes(got.AreaData, 5), Filled(5, 0x31));
    EXPECT_EQ(BlockBytes(got.SideBlocks[0].Data, 3), Filled(3, 0x41));
    // StoredRecord left pattern bytes in ModData, so null means they were not carried over.
    EXPECT_EQ(got.ModData, nullptr);
    EXPECT_EQ(host.Record(1).Number, 9);
}

TEST_F(Format6, PlainOpenSetsTheTrailerIntegersToZero) {
    host.doc.TrailerInt1 = 5;
    host.doc.TrailerInt2 = 6;
    build::Circuit c;
    c.sheetKind = 4;
    ASSERT_EQ(OpenCircuit(6, c), 0);
    EXPECT_EQ(host.doc.SheetKind, 4);
    EXPECT_EQ(host.doc.TrailerInt1, 0);
    EXPECT_EQ(host.doc.TrailerInt2, 0);
}

TEST_F(Format6, MergeClearsSelectionAndKeepsTheTrailerIntegers) {
    Module(kTypeA);
    Install();
    host.doc.TrailerInt1 = 5;
    host.doc.TrailerInt2 = 6;
    host.doc.SheetWidth = host.doc.SheetHeight = 4000;
    build::Component comp = Comp(kTypeA, 1);
    // Stored as 1, so the 0 expected below must come from the merge.
    comp.rec.Selected = 1;
    build::Circuit c;
    c.components = {comp};
    ASSERT_EQ(OpenCircuit(6, c, true), 0);
    EXPECT_EQ(host.Record(0).Selected, 0);
    EXPECT_EQ(host.doc.TrailerInt1, 5);
    EXPECT_EQ(host.doc.TrailerInt2, 6);
}

TEST_F(Format6, PlainOpenKeepsTheStoredSelection) {
    Module(kTypeA);
    Install();
    build::Component on = Comp(kTypeA, 1), off = Comp(kTypeA, 2);
    on.rec.Selected = 1;
    build::Circuit c;
    c.components = {on, off};
    ASSERT_EQ(OpenCircuit(6, c), 0);
    EXPECT_EQ(host.Record(0).Selected, 1);
    EXPECT_EQ(host.Record(1).Selected, 0);
}

}  // namespace
}  // namespace tarvers::test
