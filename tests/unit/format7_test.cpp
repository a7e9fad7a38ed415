// AncVersions' dispatch and the version-7 reader: records restored as stored,
// area data behind the record, and the trailer with its default groups.
#include <functional>

#include "open_fixture.h"

namespace tarvers::test {
namespace {

// Circuits built in memory are written to a file and opened by the plug-in through the fixture's
// host; the tests then compare the host's document with the circuit. A test sets the replies of
// its fake modules, calls Install, opens, and afterwards reads the calls that the modules
// recorded. Version 6 runs through the same area and trailer tests as version 7. The refusal cases
// go the other way: they put something unusable at the path and ask that document, record and
// module stay as they were.
constexpr uint32_t kTypeA = 0x0A0A0A0A;
constexpr uint32_t kTypeB = 0x0B0B0B0B;

// A record whose every byte holds something (links and side blocks valid).
TCompoRec PatternRecord(uint32_t typeId, uint8_t seed) {
    // Byte i is seed + 13 * i modulo 256, so with seed 1 the record begins 1, 14, 27. As 13 is
    // odd, the pattern repeats only after 256 bytes, and a field restored from a neighbouring
    // offset does not match.
    TCompoRec r;
    auto* b = reinterpret_cast<uint8_t*>(&r);
    for (size_t i = 0; i < sizeof r; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    r.TypeId = typeId;
    // The pattern would leave arbitrary types and sizes in the side blocks, with no such data in
    // the file. Tests that want side data add them with AddSide.
    for (TSideBlock& s : r.SideBlocks) s = TSideBlock{};
    r.Selected = 1;
    return r;
}

using Format7 = OpenFixture;

TEST_F(Format7, PlainOpenRestoresRecordsTrailerAndDocMode) {
    FakeModule& a = Module(kTypeA);
    a.areaCompo = 6;
    // Without OpenCompo the six area bytes can come only from the file, which is what the check of
    // AreaData below relies on.
    a.Without(EntryPoint::OpenCompo);
    a.memDonDll = 12;
    Module(kTypeB);
    Install();
    build::Circuit c;
    c.docMode = -5;
    build::Component c0;
    c0.rec = PatternRecord(kTypeA, 1);
    c0.area = Filled(6, 0x90);
    // These three bytes stand behind the six area bytes, so they come out right only if exactly
    // six were consumed before them.
    AddSide(c0, kTypeB, Filled(3, 0x80));
    build::Component c1;
    c1.rec = PatternRecord(kTypeB, 2);
    c.components = {c0, c1};
    // Neighbouring fields get different values, some of them negative, so that swapped fields or a
    // lost sign are noticed.
    c.trackMode = 3;
    c.distanceMode = 4;
    c.createDate = {9, 8, 7, 6, 5, 4, 3, 2};
    c.saveDate = 45000.0;
    c.title = build::Title(u"Power supply");
    c.sheetWidth = 2970;
    c.sheetHeight = 2100;
    c.sheetKind = -3;
    c.trailerInt1 = 77;
    c.trailerInt2 = -78;
    ASSERT_EQ(OpenCircuit(7, c), 0);

    EXPECT_EQ(host.doc.Count, 2);
    EXPECT_EQ(host.doc.DocMode, -5);
    const TCompoRec& r0 = host.Record(0);
    // Block pointers cannot match: the host hands out its own addresses, while the file holds
    // pattern bytes in their place. The blocks are checked one by one below.
    EXPECT_TRUE(SameRecord(WithoutBlocks(r0), WithoutBlocks(c0.rec)));
    EXPECT_TRUE(SameRecord(WithoutBlocks(host.Record(1)), WithoutBlocks(c1.rec)));
    EXPECT_EQ(r0.ModDataSize, 12);
    EXPECT_EQ(host.BlockSize(r0.ModData), 12u);
    EXPECT_EQ(r0.AreaSize, 6);
    EXPECT_EQ(BlockBytes(r0.AreaData, 6), Filled(6, 0x90));
    EXPECT_EQ(BlockBytes(r0.SideBlocks[0].Data, 3), Filled(3, 0x80));
    EXPECT_EQ(host.Record(1).ModData, nullptr);  // the junk of the file is not kept
    EXPECT_EQ(host.Record(1).AreaData, nullptr);
    EXPECT_EQ(host.Record(1).AreaSize, 0);
    EXPECT_EQ(host.Record(0).Selected, 1);

    EXPECT_EQ(host.doc.TrackMode, 3);
    EXPECT_EQ(host.doc.DistanceMode, 4);
    EXPECT_EQ(BlockBytes(host.doc.CreateDate, 8), Bytes(c.createDate.begin(), c.createDate.end()));
    EXPECT_EQ(host.doc.SaveDate, 45000.0);
    EXPECT_EQ(std::u16string(host.doc.Title), u"Power supply");
    EXPECT_EQ(host.doc.SheetWidth, 2970);
    EXPECT_EQ(host.doc.SheetHeight, 2100);
    EXPECT_EQ(host.doc.SheetKind, -3);
    EXPECT_EQ(host.doc.TrailerInt1, 77);
    EXPECT_EQ(host.doc.TrailerInt2, -78);
    ExpectHostClean();
}

// --- area data behind the record (formats 7 and 6) ---------------------------

struct AreaCase {
    const char* what;
    int32_t area;  // AreaCompo's reply: the length of the stored area data too
    bool hasOpenCompo;
    uint8_t openReply;
    // Reply of the open itself. A nonzero reply of OpenCompo is not passed on: its 3 ends the open
    // with 1.
    uint8_t result;
    bool filledByModule;  // else read from the file
};

class AreaBehindRecord : public OpenFixture, public ::testing::WithParamInterface<std::tuple<int, AreaCase>> {};

TEST_P(AreaBehindRecord, AreaCompoSizesTheBlockAndOpenCompoOrTheFileFillsIt) {
    const auto& [version, ac] = GetParam();
    FakeModule& a = Module(kTypeA);
    a.areaCompo = ac.area;
    a.openCompoResult = ac.openReply;
    if (!ac.hasOpenCompo) a.Without(EntryPoint::OpenCompo);
    Install();
    host.view.ViewCode = 0x0707;
    build::Component c0 = Comp(kTypeA, 1), c1 = Comp(kTypeA, 2);
    // The file holds area bytes in each case, also where OpenCompo fills the block. The reader
    // then has to step over them to reach the side data.
    c0.area = Filled(static_cast<size_t>(ac.area), 0x20);
    c1.area = Filled(static_cast<size_t>(ac.area), 0x40);
    // Only the first record has side data. The second is found in its place only if the area and
    // side bytes of the first were consumed at their full length.
    AddSide(c0, kTypeA, Filled(4, 0xB0));
    build::Circuit c;
    c.components = {c0, c1};

    ASSERT_EQ(OpenCircuit(version, c), ac.result) << ac.what;
    const TCompoRec& r0 = host.Record(0);
    // These checks run for the failing open too: the block is allocated before OpenCompo is
    // called, and the reply 3 leaves it alive in the record.
    ASSERT_TRUE(host.IsLiveBlock(r0.AreaData));
    EXPECT_EQ(host.BlockSize(r0.AreaData), static_cast<size_t>(ac.area));
    EXPECT_EQ(r0.AreaSize, ac.area);
    auto areaCalls = a.CallsOf(EntryPoint::AreaCompo);
    ASSERT_FALSE(areaCalls.empty());
    EXPECT_EQ(areaCalls[0].index, 0);  // the record in its place in Compos
    EXPECT_EQ(areaCalls[0].app, host.AppWindow());
    EXPECT_TRUE(areaCalls[0].moduleRefIsHosts);
    EXPECT_TRUE(areaCalls[0].hostCtxIsHosts);
    // The checks below need the contents of both records, and an open that failed on a module need
    // not have reached the second.
    if (ac.result != 0) return;

    if (ac.filledByModule) {
        // The area bytes stored in the file must not land on top of what the module wrote.
        EXPECT_TRUE(AllBytes(r0.AreaData, r0.AreaSize, kOpenFill));
        auto open = a.CallsOf(EntryPoint::OpenCompo);
        ASSERT_EQ(open.size(), 2u);
        EXPECT_EQ(open[1].index, 1);
        EXPECT_EQ(open[0].viewCode, 0x0707);
        EXPECT_EQ(open[0].app, host.AppWindow());
        EXPECT_TRUE(open[0].composRefIsHosts && open[0].moduleRefIsHosts && open[0].hostCtxIsHosts);
        EXPECT_EQ(open[0].rec.AreaData, r0.AreaData);  // the block is in place when the module is called
    } else {
        EXPECT_EQ(BlockBytes(r0.AreaData, r0.AreaSize), c0.area);
        EXPECT_EQ(BlockBytes(host.Record(1).AreaData, host.Record(1).AreaSize), c1.area);
    }
    // The side data behind the area data were read from the right place.
    EXPECT_EQ(BlockBytes(r0.SideBlocks[0].Data, 4), Filled(4, 0xB0));
    EXPECT_EQ(a.CallCount(EntryPoint::ChangeCompo), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AreaBehindRecord,
    ::testing::Combine(::testing::Values(7, 6),
                       ::testing::Values(AreaCase{"OpenCompo fills the block", 10, true, 0, 0, true},
                                         AreaCase{"the file fills the block", 10, false, 0, 0, false},
                                         AreaCase{"one byte", 1, false, 0, 0, false},
                                         AreaCase{"OpenCompo fails", 10, true, 3, 1, true})),
    VersionAndCase());

// --- trailer groups ---------------------------------------------------------------

struct TrailerCase {
    // A group counts only when its last byte is there. In the cases below the head is complete at
    // 62 bytes, the sheet size at 66, the kind at 68 and the integers at 76. So 67 bytes give head
    // and sheet size, and the odd byte is dropped.
    size_t bytes;  // of the trailer in the file
    bool head, sheet, kind, ints;
};

class TrailerGroups : public OpenFixture, public ::testing::WithParamInterface<std::tuple<int, TrailerCase>> {};

TEST_P(TrailerGroups, EachGroupIsTakenWholeOrSetToItsDefault) {
    const auto& [version, tc] = GetParam();
    // The document starts with values that are neither the file's nor the defaults. This tells the
    // two outcomes of a missing group apart: the head keeps the document's 50, 1.5 and Z, while
    // the other groups are overwritten with 3745, 2 and 0.
    host.doc.TrackMode = 50;
    host.doc.SaveDate = 1.5;
    host.doc.Title[0] = u'Z';
    host.doc.Title[1] = 0;
    host.doc.SheetWidth = host.doc.SheetHeight = 1;
    host.doc.SheetKind = 1;
    host.doc.TrailerInt1 = host.doc.TrailerInt2 = 1;
    build::Circuit c;
    c.trackMode = 7;
    c.saveDate = 40000;
    c.title = build::Title(u"Twenty-one characters");
    c.sheetWidth = 100;
    c.sheetHeight = 200;
    c.sheetKind = 9;
    c.trailerInt1 = 11;
    c.trailerInt2 = 12;
    c.trailerBytes = tc.bytes;
    ASSERT_EQ(OpenCircuit(version, c), 0);
    EXPECT_EQ(host.doc.TrackMode, tc.head ? 7 : 50);
    EXPECT_EQ(host.doc.SaveDate, tc.head ? 40000 : 1.5);
    EXPECT_EQ(std::u16string(host.doc.Title), tc.head ? u"Twenty-one characters" : u"Z");
    EXPECT_EQ(host.doc.SheetWidth, tc.sheet ? 100 : 3745);
    EXPECT_EQ(host.doc.SheetHeight, tc.sheet ? 200 : 3745);
    EXPECT_EQ(host.doc.SheetKind, tc.kind ? 9 : 2);
    EXPECT_EQ(host.doc.TrailerInt1, tc.ints ? 11 : 0);
    // At 72 bytes half of this group's eight bytes are in the file, and still both integers become
    // 0: neither is taken alone.
    EXPECT_EQ(host.doc.TrailerInt2, tc.ints ? 12 : 0);
}

// The lengths lie on both sides of the limits: 76 and 75, 68 and 67, 66 and 64, 62 and 61. Having
// no trailer at all is no error either, the open still replies 0.
INSTANTIATE_TEST_SUITE_P(
    V7, TrailerGroups,
    ::testing::Combine(
        ::testing::Values(7),
        ::testing::Values(TrailerCase{76, true, true, true, true}, TrailerCase{75, true, true, true, false},
                          TrailerCase{72, true, true, true, false}, TrailerCase{68, true, true, true, false},
                          TrailerCase{67, true, true, false, false}, TrailerCase{66, true, true, false, false},
                          TrailerCase{64, true, false, false, false}, TrailerCase{62, true, false, false, false},
                          TrailerCase{61, false, false, false, false}, TrailerCase{1, false, false, false, false},
                          TrailerCase{0, false, false, false, false})),
    VersionAndCase());

// Version 6 is tried up to 68 bytes, where the sheet kind is complete and the two integers get
// their default 0.
INSTANTIATE_TEST_SUITE_P(V6, TrailerGroups,
                         ::testing::Combine(::testing::Values(6),
                                            ::testing::Values(TrailerCase{68, true, true, true, false},
                                                              TrailerCase{67, true, true, false, false},
                                                              TrailerCase{66, true, true, false, false},
                                                              TrailerCase{65, true, false, false, false},
                                                              TrailerCase{62, true, false, false, false},
                                                              TrailerCase{20, false, false, false, false},
                                                              TrailerCase{0, false, false, false, false})),
                         VersionAndCase());

// A reader that counted the trailer back from the end of the file, as formats 5, 4 and 3 do, would
// take the 0xEE bytes for the sheet kind and the integers.
TEST_F(Format7, ExtraBytesBehindTheTrailerAreIgnored) {
    build::Circuit c;
    c.sheetKind = 6;
    Bytes file = build::BuildV7(c);
    file.insert(file.end(), 100, 0xEE);
    ASSERT_EQ(OpenBytes(file), 0);
    EXPECT_EQ(host.doc.SheetKind, 6);
    EXPECT_EQ(host.doc.TrailerInt1, 0);
}

// --- what AncVersions refuses -------------------------------------------------------

struct RefusedCase {
    const char* what;
    // Puts the unusable thing at the given path. The case without a file leaves the path empty,
    // and the folder case makes a directory there.
    std::function<void(OpenFixture&, const std::string&)> make;
};

// Replaces the first four bytes only. The rest stays a complete empty version-7 circuit, so the
// number alone is the ground for refusing. In 0x107 the low byte is still 7, which catches a
// reader that compares just that byte.
Bytes WithVersion(int32_t version) {
    Bytes b = build::BuildV7(build::Circuit{});
    std::memcpy(b.data(), &version, 4);
    return b;
}

class OpenRefused : public OpenFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(OpenRefused, FailsWithoutTouchingTheDocument) {
    FakeModule& a = Module(kTypeA);
    Install();
    // With a record and a module present beforehand, clearing the document or calling a module too
    // early would be seen.
    host.AddRecord(WithoutBlocks(Comp(kTypeA, 1).rec));
    GetParam().make(*this, path);
    const TCircuitDoc before = host.doc;
    const TCompoRec rec = host.Record(0);
    EXPECT_EQ(host.Open(), 1) << GetParam().what;
    // Comparing the raw bytes of the whole struct also covers fields that the tests do not name.
    EXPECT_EQ(std::memcmp(&before, &host.doc, sizeof before), 0) << GetParam().what;
    EXPECT_TRUE(SameRecord(host.Record(0), rec));
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_TRUE(a.Calls().empty());
    EXPECT_EQ(host.Module(0).UseCount, 0);
}

// The test names are built from the index because googletest allows only letters, digits and
// underscores in them, and the descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRefused,
    ::testing::Values(
        RefusedCase{"version 8", [](OpenFixture&, const std::string& p) { WriteBytes(p, WithVersion(8)); }},
        RefusedCase{"version 1", [](OpenFixture&, const std::string& p) { WriteBytes(p, WithVersion(1)); }},
        RefusedCase{"version 0", [](OpenFixture&, const std::string& p) { WriteBytes(p, WithVersion(0)); }},
        RefusedCase{"version -7", [](OpenFixture&, const std::string& p) { WriteBytes(p, WithVersion(-7)); }},
        RefusedCase{"version 0x107", [](OpenFixture&, const std::string& p) { WriteBytes(p, WithVersion(0x107)); }},
        RefusedCase{"three bytes",
                    [](OpenFixture&, const std::string& p) {
                        WriteBytes(p, Bytes{7, 0, 0});
                    }},
        RefusedCase{"empty file", [](OpenFixture&, const std::string& p) { WriteBytes(p, Bytes{}); }},
        RefusedCase{"no file", [](OpenFixture&, const std::string&) {}},
        RefusedCase{"a folder", [](OpenFixture&, const std::string& p) { ::mkdir(p.c_str(), 0755); }}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return "case" + std::to_string(p.index); });

TEST_F(Format7, NoFileNameFails) {
    host.doc.FileName = nullptr;
    EXPECT_EQ(host.Open(), 1);
}

TEST_F(Format7, OpenSetsTheApplicationWindowThatModulesReceive) {
    FakeModule& a = Module(kTypeA);
    a.areaCompo = 2;
    Install();
    build::Circuit c;
    c.components = {Comp(kTypeA, 1)};
    c.components[0].area = {1, 2};
    ASSERT_EQ(OpenCircuit(7, c), 0);
    // Makes sure that the loop below has something to look at: an area of two bytes leads to an
    // OpenCompo call besides AreaCompo.
    ASSERT_EQ(a.CallCount(EntryPoint::OpenCompo), 1u);
    for (const FakeCall& call : a.Calls()) {
        if (call.entry == EntryPoint::AreaCompo || call.entry == EntryPoint::OpenCompo) {
            EXPECT_EQ(call.app, host.AppWindow()) << EntryName(call.entry);
        }
    }
}

}  // namespace
}  // namespace tarvers::test
