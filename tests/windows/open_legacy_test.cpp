// AncVersions on files of formats 6, 5, 4 and 3, written by the builders: how
// each old record reaches the current one in a slot that the host has just made
// room for, the area data of each format, the trailers, and the failures.
#include "open_fixture.h"

namespace wintest {
namespace {

// The two curve types whose shorter area block gets a value at offset 2968.
constexpr uint32_t kCurveType1 = 0x275395C5;
constexpr uint32_t kCurveType2 = 0x275395C9;
// Components of this type stored their texts one place earlier in format 3.
constexpr uint32_t kShiftedTextsType = 180471987;
constexpr uint32_t kTypeNoPoint = 0x0E00000E;

// A slot as the host hands it out after HM_RESERVE.
TCompoRec Slot() {
    TCompoRec r;
    std::memset(&r, kNewSlotByte, sizeof r);
    return r;
}

// The stored units up to the first NUL, cut to capacity - 1, then a NUL; the
// units behind it keep what the slot held.
void CarryWide(char16_t* field, size_t capacity, const char16_t* stored, size_t storedUnits) {
    size_t n = 0;
    while (n < storedUnits && stored[n] != u'\0') ++n;
    n = std::min(n, capacity - 1);
    std::copy_n(stored, n, field);
    field[n] = u'\0';
}

// A counted string as the builder stores it (text cut to `textCapacity`, the
// length byte given or the text's size), carried into a wide text.
void CarryCounted(char16_t* field, size_t capacity, const std::string& text, std::optional<uint8_t> length,
                  size_t textCapacity) {
    std::string stored = text.substr(0, textCapacity);
    size_t k = std::min<size_t>(length ? *length : stored.size(), textCapacity);
    stored.resize(textCapacity, '\0');
    std::u16string decoded(k, u'\0');
    if (k > 0) {
        int units = MultiByteToWideChar(CP_ACP, 0, stored.data(), static_cast<int>(k),
                                        reinterpret_cast<wchar_t*>(decoded.data()), static_cast<int>(k));
        decoded.resize(static_cast<size_t>(units));
    }
    CarryWide(field, capacity, decoded.data(), decoded.size());
}

void CarrySideTable(TCompoRec& e, const TCompoRec& r) {
    for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
        e.SideBlocks[k].TypeId = r.SideBlocks[k].TypeId;
        e.SideBlocks[k].Size = r.SideBlocks[k].Size;
    }
}

// Format 6: the fields up to the texts at their own offsets, wide texts carried.
TCompoRec ExpectedV6(const build::Component& c) {
    const TCompoRec& r = c.rec;
    TCompoRec e = Slot();
    e.TypeId = r.TypeId;
    e.SubType = r.SubType;
    CarryWide(e.Prefix, TARVERS_PREFIX_UNITS, r.Prefix, TARVERS_PREFIX_UNITS);
    e.PosX = r.PosX;
    e.PosY = r.PosY;
    e.Width = r.Width;
    e.Height = r.Height;
    e.HostWord40 = r.HostWord40;
    e.Number = r.Number;
    e.Angle = r.Angle;
    e.Style = r.Style;
    e.LinkCount = r.LinkCount;
    std::memcpy(e.Links, r.Links, sizeof e.Links);
    std::memcpy(e.Points, r.Points, sizeof e.Points);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t)
        CarryWide(e.Texts[t], TARVERS_TEXT_UNITS, r.Texts[t], TARVERS_TEXT_UNITS);
    CarrySideTable(e, r);
    e.Aspect = r.Aspect;
    e.TextsMode = r.TextsMode;
    e.Selected = r.Selected;
    return e;
}

// Formats 5 and 4 (V4CompoRec); format 4 clears the points, which PointCompo
// then sees.
TCompoRec ExpectedV4(const build::Component& c, bool keepPoints) {
    const TCompoRec& r = c.rec;
    TCompoRec e = Slot();
    e.TypeId = r.TypeId;
    e.SubType = r.SubType;
    CarryCounted(e.Prefix, TARVERS_PREFIX_UNITS, c.prefix8, c.prefixLength, 9);
    e.PosX = r.PosX;
    e.PosY = r.PosY;
    e.Width = r.Width;
    e.Height = r.Height;
    e.Number = r.Number;
    e.Angle = r.Angle;
    e.Style = r.Style;
    e.LinkCount = r.LinkCount;
    std::memcpy(e.Links, r.Links, sizeof e.Links);
    if (keepPoints)
        std::memcpy(e.Points, r.Points, sizeof e.Points);
    else
        std::memset(e.Points, 0, sizeof e.Points);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t)
        CarryCounted(e.Texts[t], TARVERS_TEXT_UNITS, c.texts8[t], c.textLengths[t], 15);
    CarrySideTable(e, r);
    e.Aspect = r.Aspect;
    e.TextsMode = r.TextsMode;
    return e;
}

// Format 3: no Width, Height or link offsets; the texts of one type move.
TCompoRec ExpectedV3(const build::Component& c) {
    const TCompoRec& r = c.rec;
    TCompoRec e = ExpectedV4(c, false);
    e.Width = Slot().Width;
    e.Height = Slot().Height;
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k) {
        e.Links[k].OffsetX = Slot().Links[k].OffsetX;
        e.Links[k].OffsetY = Slot().Links[k].OffsetY;
    }
    if (r.TypeId == kShiftedTextsType) {
        TCompoRec slot = Slot();
        std::memcpy(e.Texts, slot.Texts, sizeof e.Texts);
        CarryCounted(e.Texts[0], TARVERS_TEXT_UNITS, c.texts8[0], c.textLengths[0], 15);
        CarryCounted(e.Texts[1], TARVERS_TEXT_UNITS, c.texts8[1], c.textLengths[1], 15);
        std::memset(e.Texts[2], 0, sizeof e.Texts[2]);
        for (size_t k = 2; k <= 5; ++k)
            CarryCounted(e.Texts[k + 1], TARVERS_TEXT_UNITS, c.texts8[k], c.textLengths[k], 15);
    }
    return e;
}

// Counted strings of an old component: the prefix and the 20 texts.
void SetOldTexts(build::Component& c, const std::string& prefix, const std::string& stem) {
    c.prefix8 = prefix;
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t) c.texts8[t] = stem + static_cast<char>('a' + t);
}

class LegacyOpenTest : public OpenTest {
protected:
    // The old formats' readers meet a host that moves its component array before
    // every block it hands out, besides HM_RESERVE.
    void SetUp() override {
        OpenTest::SetUp();
        host->moveOnAlloc = true;
    }
    void ExpectRecord(size_t i, const TCompoRec& expected) {
        EXPECT_EQ(Join(RecordDiff(expected, host->record(i), WithoutSideBlocks(kBlockFields))), "(none)")
            << "record " << i;
    }
    double AreaValue(size_t i, size_t offset) {
        double v;
        std::memcpy(&v, static_cast<const uint8_t*>(host->record(i).AreaData) + offset, sizeof v);
        return v;
    }
};

// ---- format 6 ----------------------------------------------------------------

TEST_F(LegacyOpenTest, Format6CarriesTheRecordAndEndsTheTrailerAfterSheetKind) {
    build::Circuit circuit;
    circuit.docMode = 0x0606;
    build::Component a = MakeComponent(kTypeA, 4, 1, Bytes(6, 0x61));  // skipped: A has OpenCompo
    SetText(a.rec.Prefix, TARVERS_PREFIX_UNITS, u"ABCDEFGHIJ");        // 10 units, no NUL
    SetText(a.rec.Texts[0], TARVERS_TEXT_UNITS, u"0123456789abcdef");  // 16 units, no NUL
    SetText(a.rec.Texts[1], TARVERS_TEXT_UNITS, u"abc");
    a.rec.Selected = 1;
    AddSideBlock(a, kTypeA, {1, 2});
    build::Component b = MakeComponent(kTypeB, 7, 2, {0x21, 0x22, 0x23, 0x24});  // AreaCompo's 4 bytes, read
    AddSideBlock(b, kTypeB, {3, 4, 5});
    circuit.components = {a, b};
    circuit.trackMode = 6;
    circuit.distanceMode = 7;
    circuit.title = build::Title(u"Format six");
    circuit.sheetWidth = 2500;
    circuit.sheetHeight = 1500;
    circuit.sheetKind = 4;

    ASSERT_EQ(OpenFile(build::BuildV6(circuit)), 0);

    const TCircuitDoc& d = host->doc();
    ASSERT_EQ(d.Count, 2);
    EXPECT_EQ(d.LastIndex, 1);
    EXPECT_EQ(d.DocMode, 0x0606);
    TCompoRec ea = ExpectedV6(a);
    EXPECT_TRUE(TextOf(ea.Prefix, TARVERS_PREFIX_UNITS) == u"ABCDEFGHI");
    ExpectRecord(0, ea);
    ExpectRecord(1, ExpectedV6(b));
    ExpectBlock(host->record(0).AreaData, Bytes(6, kOpenFill), "A's area data");
    ExpectSideBlocks(host->record(0), {{kTypeA, {1, 2}}});
    ExpectBlock(host->record(1).AreaData, {0x21, 0x22, 0x23, 0x24}, "B's area data");
    ExpectSideBlocks(host->record(1), {{kTypeB, {3, 4, 5}}});
    EXPECT_EQ(d.TrackMode, 6);
    EXPECT_EQ(d.DistanceMode, 7);
    EXPECT_TRUE(TextOf(d.Title, TARVERS_TITLE_UNITS) == u"Format six");
    EXPECT_EQ(d.SheetWidth, 2500);
    EXPECT_EQ(d.SheetHeight, 1500);
    EXPECT_EQ(d.SheetKind, 4);
    EXPECT_EQ(d.TrailerInt1, 0);
    EXPECT_EQ(d.TrailerInt2, 0);
}

// ---- format 5 ----------------------------------------------------------------

TEST_F(LegacyOpenTest, Format5ReadsTheStoredAreaLengthAndTheTrailerAtTheEnd) {
    build::Circuit circuit;
    circuit.docMode = 0x0505;
    // A: OpenCompo fills its 6 bytes; the 10 stored bytes are skipped.
    build::Component a = MakeComponent(kTypeA, 4, 1, Bytes(10, 0x61));
    SetOldTexts(a, "ABCDEFGHIJKL", "A");
    a.prefixLength = 12;                     // above 9: the 9 characters of the field
    a.texts8[2] = std::string("ab\0cd", 5);  // a NUL ends the text
    a.texts8[3] = "zero";
    a.textLengths[3] = 0;                // empty
    a.texts8[4] = "caf\xE9";             // a byte of the ANSI code page
    a.texts8[5] = "0123456789abcdefgh";  // cut to 15
    AddSideBlock(a, kTypeA, {1, 2});
    // B: 3 stored bytes into its 4-byte block; the rest stays as the host gave it.
    build::Component b = MakeComponent(kTypeB, 7, 2, {7, 8, 9});
    SetOldTexts(b, "B", "B");
    AddSideBlock(b, kTypeB, {3, 4, 5});
    // C has no area: a stored length of 5 is followed by no area data at all.
    build::Component c = MakeComponent(kTypeC, 3, 3);
    SetOldTexts(c, "C", "C");
    c.storedAreaLength = 5;
    AddSideBlock(c, kTypeC, {6});
    // B again: 6 stored bytes for a 4-byte block; the file goes on behind all 6.
    build::Component b2 = MakeComponent(kTypeB, 8, 4, {1, 2, 3, 4, 5, 6});
    SetOldTexts(b2, "B2", "D");
    AddSideBlock(b2, kTypeB, {0xEE, 0xEF});
    circuit.components = {a, b, c, b2};
    circuit.gap = Bytes(7, 0x99);
    circuit.trackMode = 5;
    circuit.distanceMode = 4;
    circuit.createDate = {1, 1, 2, 2, 3, 3, 4, 4};
    circuit.saveDate = 40000;
    circuit.title8 = "Old title";
    circuit.sheetWidth = 2100;
    circuit.sheetHeight = 1100;

    ASSERT_EQ(OpenFile(build::BuildV5(circuit)), 0);

    const TCircuitDoc& d = host->doc();
    ASSERT_EQ(d.Count, 4);
    EXPECT_EQ(d.DocMode, 0x0505);
    TCompoRec ea = ExpectedV4(a, true);
    EXPECT_TRUE(TextOf(ea.Prefix, TARVERS_PREFIX_UNITS) == u"ABCDEFGHI");
    EXPECT_TRUE(TextOf(ea.Texts[2], TARVERS_TEXT_UNITS) == u"ab");
    EXPECT_TRUE(TextOf(ea.Texts[3], TARVERS_TEXT_UNITS).empty());
    EXPECT_EQ(TextOf(ea.Texts[5], TARVERS_TEXT_UNITS).size(), 15u);
    ExpectRecord(0, ea);
    ExpectRecord(1, ExpectedV4(b, true));
    TCompoRec ec = ExpectedV4(c, true);
    ec.HostWord42 = kChangeMark;  // C has no area, so ChangeCompo ran
    ExpectRecord(2, ec);
    ExpectRecord(3, ExpectedV4(b2, true));
    EXPECT_EQ(host->record(0).AreaSize, 6);
    ExpectBlock(host->record(0).AreaData, Bytes(6, kOpenFill), "A's area data");
    ExpectSideBlocks(host->record(0), {{kTypeA, {1, 2}}});
    EXPECT_EQ(host->record(1).AreaSize, 4);
    ExpectBlock(host->record(1).AreaData, {7, 8, 9, kBlockByte}, "B's area data");
    ExpectSideBlocks(host->record(1), {{kTypeB, {3, 4, 5}}});
    EXPECT_EQ(host->record(2).AreaData, nullptr);
    ExpectSideBlocks(host->record(2), {{kTypeC, {6}}});
    ExpectBlock(host->record(3).AreaData, {1, 2, 3, 4}, "the second B's area data");
    ExpectSideBlocks(host->record(3), {{kTypeB, {0xEE, 0xEF}}});

    EXPECT_EQ(d.TrackMode, 5);
    EXPECT_EQ(d.DistanceMode, 4);
    EXPECT_EQ(d.SaveDate, 40000);
    EXPECT_EQ(std::memcmp(d.CreateDate, circuit.createDate.data(), 8), 0);
    EXPECT_TRUE(TextOf(d.Title, TARVERS_TITLE_UNITS) == u"Old title");
    EXPECT_EQ(d.SheetWidth, 2100);
    EXPECT_EQ(d.SheetHeight, 1100);
    EXPECT_EQ(d.SheetKind, 2);
    EXPECT_EQ(d.TrailerInt1, 0);
    EXPECT_EQ(d.TrailerInt2, 0);
}

// ---- the ANSI code page ------------------------------------------------------------

// Bytes 1 to 255 in turn, as many as a field takes.
class ByteRun {
public:
    std::string Take(size_t n) {
        std::string s;
        while (s.size() < n && next_ < 256) s += static_cast<char>(next_++);
        return s;
    }

private:
    unsigned next_ = 1;
};

// Every byte value in the counted strings of a record and of the title decodes
// as the system decodes the same string.  The suite runs this again under other
// ANSI code pages (TARVERS_TEST_ANSI_CODEPAGE names the one expected), single-byte
// ones through the plug-in's table and ones with lead bytes through the system.
TEST_F(LegacyOpenTest, CodePageEveryByteDecodesAsTheSystemDecodesIt) {
    if (const char* expected = std::getenv("TARVERS_TEST_ANSI_CODEPAGE")) {
        ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected))) << "wine did not take the locale's code page";
    }
    build::Circuit circuit;
    build::Component a = MakeComponent(kTypeA, 4, 1, Bytes(6, 0x61));
    ByteRun bytes;
    a.prefix8 = bytes.Take(9);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t) a.texts8[t] = bytes.Take(15);
    // The same bytes again, each string starting one byte later: a lead byte that
    // ended a string above now has its trail byte.
    build::Component b = MakeComponent(kTypeB, 5, 2, {1, 2, 3, 4});
    ByteRun later;
    later.Take(1);
    b.prefix8 = later.Take(9);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t) b.texts8[t] = later.Take(15);
    circuit.components = {a, b};
    circuit.title8 = "\xC0\xC1\xE0\xE1\x80\x81\x8D\x9F\xA0\xFE\xFF\x82\xA0\x88\x9F\xB1\xDF\xE9\xF0\xFD";

    ASSERT_EQ(OpenFile(build::BuildV5(circuit)), 0);

    ExpectRecord(0, ExpectedV4(a, true));
    ExpectRecord(1, ExpectedV4(b, true));
    char16_t title[TARVERS_TITLE_UNITS];
    std::memcpy(title, host->doc().Title, sizeof title);
    CarryCounted(title, TARVERS_TITLE_UNITS, circuit.title8, std::nullopt, 20);
    EXPECT_EQ(std::memcmp(title, host->doc().Title, sizeof title), 0) << "the title";
}

// ---- formats 4 and 3 -------------------------------------------------------------

class AreaSectionTest : public LegacyOpenTest {
protected:
    void SetUp() override {
        LegacyOpenTest::SetUp();
        FakeCompoConfig curves{};
        curves.AreaSize = 3000;
        moduleCurves = std::make_unique<FakeModule>(L"fakecompo_noopen", curves);
        moduleNoPoint = std::make_unique<FakeModule>(L"fakecompo_nopoint", ConfigB());
        SetModules(2, 2,
                   {{u"curve.dll", moduleCurves->handle(), kCurveType1, 0, 0, 0},
                    {u"curve.dll", moduleCurves->handle(), kCurveType2, 0, 0, 0},
                    {u"texts.dll", moduleB->handle(), kShiftedTextsType, 0, 0, 0},
                    {u"np.dll", moduleNoPoint->handle(), kTypeNoPoint, 0, 0, 0}});
    }

    // Five components with the area blocks that formats 3 and 4 keep behind them.
    build::Circuit FiveComponents(int version) {
        build::Circuit c;
        // Formats 5 to 7 keep the area data behind each record; 3 and 4 use the blocks below.
        build::Component a = MakeComponent(kTypeA, 2, 1, Bytes(6, 0x61));
        SetOldTexts(a, "A", "A");
        AddSideBlock(a, kTypeA, {1, 2});
        build::Component b = MakeComponent(version == 3 ? kShiftedTextsType : kTypeB, 7, 2, Bytes(4, 0x62));
        SetOldTexts(b, "B", "B");
        build::Component c1 = MakeComponent(kCurveType1, 3, 3, Bytes(3000, 0x63));
        SetOldTexts(c1, "C", "C");
        build::Component c2 = MakeComponent(kCurveType2, 4, 4, Bytes(3000, 0x64));
        SetOldTexts(c2, "D", "D");
        build::Component e = MakeComponent(kTypeB, 9, 5, Bytes(4, 0x65));
        SetOldTexts(e, "E", "E");
        AddSideBlock(e, kTypeB, {3, 4, 5});
        c.components = {a, b, c1, c2, e};
        std::vector<build::AreaBlock> blocks;
        blocks.push_back({kTypeA, 0, 50, 0, {}});                      // no data: only its header
        blocks.push_back({kTypeA, 0, 6, 1, {1, 2, 3, 4, 5, 6}});       // A's 6 bytes, read whole
        blocks.push_back({kTypeB, 1, 3, 1, {7, 8, 9}});                // 3 of 4 bytes: skipped
        blocks.push_back({kCurveType1, 2, 100, 1, Bytes(100, 0x31)});  // shorter curve block
        blocks.push_back({kCurveType2, 3, 10, 1, Bytes(10, 0x32)});
        blocks.push_back({kTypeA, 4, 4, 1, {0x41, 0x42, 0x43, 0x44}});  // E's length, A's type: read whole
        c.areaBlocks = blocks;
        c.gap = Bytes(5, 0x77);
        c.trackMode = 3;
        c.distanceMode = 3;
        c.saveDate = 30000;
        c.title8 = "Section";
        c.sheetWidth = 1900;
        c.sheetHeight = 900;
        return c;
    }

    void ExpectAreas() {
        ExpectBlock(host->record(0).AreaData, {1, 2, 3, 4, 5, 6}, "A's area data");
        ExpectSideBlocks(host->record(0), {{kTypeA, {1, 2}}});
        ExpectBlock(host->record(1).AreaData, Bytes(4, kBlockByte), "the skipped block's component");
        ASSERT_EQ(host->BlockSize(host->record(2).AreaData), std::optional<size_t>(3000));
        for (size_t i : {2u, 3u}) {
            const auto* data = static_cast<const uint8_t*>(host->record(i).AreaData);
            size_t stored = i == 2 ? 100 : 10;
            for (size_t k = 0; k < 3000; ++k) {
                uint8_t expected = k < stored ? static_cast<uint8_t>(i == 2 ? 0x31 : 0x32) : kBlockByte;
                if (k >= 2968 && k < 2976) continue;
                ASSERT_EQ(data[k], expected) << "curve record " << i << ", area byte " << k;
            }
        }
        EXPECT_EQ(AreaValue(2, 2968), 0.01);
        EXPECT_EQ(AreaValue(3, 2968), 1e20);
        ExpectBlock(host->record(4).AreaData, {0x41, 0x42, 0x43, 0x44}, "E's area data");
        ExpectSideBlocks(host->record(4), {{kTypeB, {3, 4, 5}}});
    }

    void ExpectOldTrailer() {
        const TCircuitDoc& d = host->doc();
        EXPECT_EQ(d.DocMode, 1);
        EXPECT_EQ(d.TrackMode, 0);
        EXPECT_EQ(d.DistanceMode, 0);
        EXPECT_EQ(d.SaveDate, 30000);
        EXPECT_TRUE(TextOf(d.Title, TARVERS_TITLE_UNITS) == u"Section");
        EXPECT_EQ(d.SheetWidth, 1900);
        EXPECT_EQ(d.SheetHeight, 900);
        EXPECT_EQ(d.SheetKind, 2);
        EXPECT_EQ(d.TrailerInt1, 0);
        EXPECT_EQ(d.TrailerInt2, 0);
    }

    // PointCompo saw the record with its points cleared and its final number,
    // before the module data block and the area data.
    void ExpectPointCompoSaw(FakeModule& module, uint16_t number) {
        std::vector<FakeCall> points = module.Calls(FAKE_POINT_COMPO);
        ASSERT_FALSE(points.empty());
        const TCompoRec& seen = points[0].Seen;
        TPointPair zero[TARVERS_LINK_COUNT][TARVERS_POINTS_PER_LINK] = {};
        EXPECT_EQ(std::memcmp(seen.Points, zero, sizeof zero), 0) << "PointCompo saw stored points";
        EXPECT_EQ(seen.Number, number);
        EXPECT_EQ(seen.ModData, nullptr);
        EXPECT_EQ(seen.AreaData, nullptr);
        std::vector<FakeCall> all = module.Journal();
        EXPECT_EQ(all[0].Entry, uint32_t{FAKE_POINT_COMPO}) << "PointCompo did not come first";
    }

    std::unique_ptr<FakeModule> moduleCurves;
    std::unique_ptr<FakeModule> moduleNoPoint;
};

TEST_F(AreaSectionTest, Format4ClearsThePointsAndFillsAreasFromTheSection) {
    build::Circuit circuit = FiveComponents(4);

    ASSERT_EQ(OpenFile(build::BuildV4(circuit)), 0);

    ASSERT_EQ(host->doc().Count, 5);
    EXPECT_EQ(host->doc().LastIndex, 4);
    for (size_t i = 0; i < 5; ++i) {
        TCompoRec e = ExpectedV4(circuit.components[i], false);
        if (i == 0) e.Points[0][0] = {5, 6};  // A's PointCompo
        ExpectRecord(i, e);
    }
    ExpectPointCompoSaw(*moduleA, 2);
    ExpectAreas();
    ExpectOldTrailer();
}

TEST_F(AreaSectionTest, Format3LeavesSizesAndLinkOffsetsAndMovesTheTextsOfOneType) {
    FakeCompoConfig a = ConfigA();
    a.PointWidth = 33;  // the only Width a format-3 record gets is PointCompo's
    moduleA->Configure(a);
    build::Circuit circuit = FiveComponents(3);
    for (build::Component& c : circuit.components) {
        c.rec.Links[0].TypeId = kTypeB;
        c.rec.Links[0].Number = 1;
    }

    ASSERT_EQ(OpenFile(build::BuildV3(circuit)), 0);

    ASSERT_EQ(host->doc().Count, 5);
    for (size_t i = 0; i < 5; ++i) {
        TCompoRec e = ExpectedV3(circuit.components[i]);
        if (i == 0) {
            e.Points[0][0] = {5, 6};
            e.Width = 33;
        }
        ExpectRecord(i, e);
    }
    // Record 1 is of the moved type: texts 2..5 became 3..6, text 2 is empty.
    const TCompoRec& moved = host->record(1);
    EXPECT_TRUE(TextOf(moved.Texts[3], TARVERS_TEXT_UNITS) == u"Bc");
    EXPECT_TRUE(TextOf(moved.Texts[6], TARVERS_TEXT_UNITS) == u"Bf");
    ExpectPointCompoSaw(*moduleA, 2);
    ExpectAreas();
    ExpectOldTrailer();
}

TEST_F(AreaSectionTest, MergedFormat4FileFillsTheAreasOfTheNewRecords) {
    const TCompoRec old = SampleRecord(kTypeA, 1, 40);
    host->SetRecords({old});
    host->doc().DocMode = 0x0444;
    build::Circuit circuit = FiveComponents(4);
    const TCircuitDoc before = host->doc();

    ASSERT_EQ(OpenFile(build::BuildV4(circuit), true), 0);

    ASSERT_EQ(host->doc().Count, 6);
    EXPECT_EQ(Join(RecordDiff(old, host->record(0))), "(none)");
    EXPECT_EQ(host->doc().DocMode, 0x0444);
    EXPECT_EQ(host->doc().Title[0], before.Title[0]) << "a merge reads no trailer";
    EXPECT_EQ(host->doc().TrackMode, before.TrackMode);
    ExpectBlock(host->record(1).AreaData, {1, 2, 3, 4, 5, 6}, "the first new record's area data");
    ExpectBlock(host->record(5).AreaData, {0x41, 0x42, 0x43, 0x44}, "the last new record's area data");
    EXPECT_EQ(AreaValue(3, 2968), 0.01);
    // A's number 2 plus the slot's 2 before the merge, as PointCompo saw it.
    ExpectPointCompoSaw(*moduleA, 4);
}

struct PointCompoCase {
    int version;
    uint8_t result;
};

void PrintTo(const PointCompoCase& c, std::ostream* os) {
    *os << "format " << c.version;
}

class MissingPointCompoTest : public AreaSectionTest, public ::testing::WithParamInterface<PointCompoCase> {};

TEST_P(MissingPointCompoTest, FailsTheFormatsThatRebuildPoints) {
    build::Circuit circuit;
    build::Component n = MakeComponent(kTypeNoPoint, 1, 1, Bytes(4, 0));
    SetOldTexts(n, "N", "N");
    circuit.components = {n};
    EXPECT_EQ(OpenFile(build::Build(GetParam().version, circuit)), GetParam().result);
    EXPECT_EQ(host->doc().Count, GetParam().result == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, MissingPointCompoTest,
                         ::testing::Values(PointCompoCase{3, 1}, PointCompoCase{4, 1}, PointCompoCase{5, 0},
                                           PointCompoCase{6, 0}, PointCompoCase{7, 0}),
                         [](const ::testing::TestParamInfo<PointCompoCase>& p) {
                             return "Format" + std::to_string(p.param.version);
                         });

// ---- files that end early ---------------------------------------------------------

struct ShortFileCase {
    const char* label;
    int version;
    // How many bytes of the whole file are kept, counted back from its end.
    size_t cutFromEnd;
};

void PrintTo(const ShortFileCase& c, std::ostream* os) {
    *os << c.label;
}

class ShortLegacyFileTest : public AreaSectionTest, public ::testing::WithParamInterface<ShortFileCase> {};

TEST_P(ShortLegacyFileTest, EndsWithOne) {
    build::Circuit circuit = FiveComponents(GetParam().version);
    build::Bytes bytes = build::Build(GetParam().version, circuit);
    bytes.resize(bytes.size() - GetParam().cutFromEnd);
    EXPECT_EQ(OpenFile(bytes), 1);
    EXPECT_EQ(host->doc().Count, 0);
    EXPECT_EQ(host->doc().LastIndex, -1);
}

// The trailers are 68 bytes (format 6) and 43 bytes (formats 3 to 5); formats 3
// and 4 keep the area section and a 5-byte gap in front of theirs.
INSTANTIATE_TEST_SUITE_P(Cuts, ShortLegacyFileTest,
                         ::testing::Values(ShortFileCase{"Format6InLastSideBlock", 6, 68 + 1},
                                           ShortFileCase{"Format5InLastSideBlock", 5, 43 + 5 + 1},
                                           ShortFileCase{"Format5InLastRecord", 5, 43 + 5 + 3 + 4 + 10},
                                           ShortFileCase{"Format4InAreaSection", 4, 43 + 5 + 4 + 1},
                                           ShortFileCase{"Format4InAreaHeader", 4, 43 + 5 + 4 + 152 + 10},
                                           ShortFileCase{"Format3InAreaSection", 3, 43 + 5 + 2}),
                         [](const ::testing::TestParamInfo<ShortFileCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace wintest
