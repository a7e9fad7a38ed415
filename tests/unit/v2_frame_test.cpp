// Opening version-2 circuits: the module check, the document's preparation, the
// embedded files and where they go, the position of every record, the finish, and
// the failures with what they leave.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "diagnosed.h"
#include "v2_fixture.h"

namespace tarvers::test {
namespace {

namespace fs = std::filesystem;

// Both entries are kind 10 and so come from one module type, kTypeSource, and share the counter
// SlotMax[81]. Neither has a part file, so an open of this circuit depends on nothing embedded.
build::V2Circuit TwoSources() {
    build::V2Circuit c;
    c.components = {V2Entry(10, 1, 100, 200), V2Entry(10, 2, 300, 40)};
    return c;
}

// ---- the module check ------------------------------------------------------------

struct ModuleTableCase {
    // Says in the table what the case is about. The test name is built from the index instead, as
    // gtest allows no spaces in a parameter's name.
    const char* name;
    std::vector<int> order;  // indexes into kV2Types; -1: an entry without a handle
    uint8_t result;
};

// Opens the same good circuit against differing module tables, so that the table alone decides the
// result.
class V2ModuleCheck : public V2Fixture, public ::testing::WithParamInterface<ModuleTableCase> {
protected:
    void SetUp() override {}  // each case installs its own table
};

TEST_P(V2ModuleCheck, NeedsEachOfTheElevenTypesInTheEntriesInUse) {
    const ModuleTableCase& tc = GetParam();
    // The part database comes first, so that the binding finds it whatever follows.
    std::vector<TModuleEntry> entries = {MakeModuleEntry(u"partbank.dll", bank.Handle(), 0)};
    // The part database holds index 0 of the table, so a position k in `order` lands at table
    // index k + 1.
    for (int k : tc.order) entries.push_back(k < 0 ? MakeModuleEntry(u"empty", nullptr, 0) : Of(kV2Types[k]).Entry());
    host.SetModules(entries);
    host.CallTarvel();
    // None of these values is one that a fresh open would leave: it sets DocMode to 1 and
    // SheetWidth to 3745, and two sources bring SlotMax[81] to 2. A refused open that had already
    // begun its resets would therefore show below.
    host.doc.DocMode = 7;
    host.doc.SlotMax[81] = 5;
    host.doc.SheetWidth = 1000;
    host.Module(1).UseCount = 9;
    // Drops what the binding wrote to the journal, so that the check for no messages sees the open
    // alone.
    host.ClearJournal();

    EXPECT_EQ(OpenV2(TwoSources()), tc.result);
    if (tc.result == 1) {
        // Nothing was changed and the host heard nothing.
        EXPECT_EQ(host.doc.DocMode, 7);
        EXPECT_EQ(host.doc.SlotMax[81], 5);
        EXPECT_EQ(host.doc.SheetWidth, 1000);
        EXPECT_EQ(host.Module(1).UseCount, 9);
        EXPECT_EQ(host.doc.Count, 0);
        EXPECT_TRUE(host.Messages().empty());
    } else {
        EXPECT_EQ(host.doc.Count, 2);
    }
    EXPECT_TRUE(TempLeftovers().empty());
    ExpectHostClean();
}

// The check looks for each type exactly once and stops at the first entry without a handle. With
// the empty entry third behind the part database, only types 0 and 1 stand in front of it and the
// open fails. With the empty entry behind all eleven, the second copy of type 3 is not seen and
// the open passes, while the same copy without the gap is a duplicate and fails.
INSTANTIATE_TEST_SUITE_P(
    Tables, V2ModuleCheck,
    ::testing::Values(ModuleTableCase{"all eleven", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0},
                      ModuleTableCase{"in another order", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0},
                      ModuleTableCase{"one missing", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},
                      ModuleTableCase{"one twice", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3}, 1},
                      ModuleTableCase{"third entry without handle", {0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1},
                      ModuleTableCase{"empty entry behind the eleven", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1, 3}, 0}),
    [](const ::testing::TestParamInfo<ModuleTableCase>& p) { return "case" + std::to_string(p.index); });

// ---- preparing the document and finishing ------------------------------------

using V2Open = V2Fixture;

TEST_F(V2Open, FreshOpenResetsTheNumberingAndTheSheetAndTakesTheDates) {
    // InstallAll puts the part database in front of these two, behind the eleven modules. The last
    // entry thus lies beyond an entry without a handle, where the module check no longer looks but
    // the reset of the use counts must still reach.
    std::vector<TModuleEntry> extra = {MakeModuleEntry(u"empty", nullptr, 0),
                                       MakeModuleEntry(u"behind", Of(kTypeSource).Handle(), 0x12345678)};
    InstallAll(extra);
    // Stale values everywhere, so that each zero expected below must have been written by the
    // open.
    for (size_t m = 0; m < host.ModuleCount(); ++m) host.Module(m).UseCount = 40;
    for (unsigned s = 1; s <= 81; ++s) host.doc.SlotMax[s] = 77;
    host.doc.DocMode = 7;
    host.doc.SheetWidth = 100;
    host.doc.SheetHeight = 100;
    host.doc.SheetKind = 5;
    host.doc.TrackMode = 3;
    host.doc.DistanceMode = 4;
    build::SetWide(host.doc.Title, 22, u"old title");
    host.doc.TrailerInt1 = 11;
    host.doc.TrailerInt2 = 12;
    build::V2Circuit c = TwoSources();
    c.createDate = {1, 2, 3, 4, 5, 6, 7, 8};
    c.saveDate = 45000.5;

    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(host.doc.Count, 2);
    EXPECT_EQ(host.doc.LastIndex, 1);
    EXPECT_EQ(host.doc.DocMode, 1);
    EXPECT_EQ(host.doc.SheetWidth, 3745);
    EXPECT_EQ(host.doc.SheetHeight, 3745);
    EXPECT_EQ(host.doc.SheetKind, 2);
    EXPECT_EQ(host.doc.TrackMode, 0);
    EXPECT_EQ(host.doc.DistanceMode, 0);
    EXPECT_TRUE(AllBytes(host.doc.Title, sizeof host.doc.Title, 0));
    EXPECT_EQ(host.doc.TrailerInt1, 0);
    EXPECT_EQ(host.doc.TrailerInt2, 0);
    EXPECT_EQ(std::memcmp(host.doc.CreateDate, c.createDate.data(), 8), 0);
    EXPECT_EQ(host.doc.SaveDate, 45000.5);
    // Every entry's use count restarts, also behind the first empty entry; the two
    // sources count in the shared slot, numbered 1 and 2.
    for (size_t m = 0; m < host.ModuleCount(); ++m)
        EXPECT_EQ(host.Module(m).UseCount, host.Module(m).TypeId == kTypeSource && m < 11 ? 2 : 0) << m;
    // Only the shared slot of the sources counts up again, from 0 and not from 77, which gives the
    // numbers 1 and 2.
    for (unsigned s = 1; s <= 80; ++s) EXPECT_EQ(host.doc.SlotMax[s], 0) << s;
    EXPECT_EQ(host.doc.SlotMax[81], 2);
    EXPECT_EQ(host.Record(0).Number, 1);
    EXPECT_EQ(host.Record(1).Number, 2);
    EXPECT_EQ(host.CountMessages(HM_RESERVE), 1u);
    // The reserve comes first among the messages and asks for one more than the components: 2 + 1
    // = 3. The empty circuit in the next test asks for 0 + 1 = 1.
    EXPECT_EQ(host.Messages().front().wparam, 3u);
    ExpectHostClean();
}

// With no component there is still a full preparation and a reserve. LastIndex ends at Count − 1,
// which is −1 here.
TEST_F(V2Open, EmptyCircuitStillResetsAndLeavesCountAsItWas) {
    build::V2Circuit c;
    host.doc.SheetWidth = 10;
    host.doc.TrackMode = 9;
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(host.doc.Count, 0);
    EXPECT_EQ(host.doc.LastIndex, -1);
    EXPECT_EQ(host.doc.SheetWidth, 3745);
    EXPECT_EQ(host.doc.TrackMode, 0);
    EXPECT_EQ(host.doc.DocMode, 1);
    EXPECT_EQ(host.Messages().front().msg, uint32_t{HM_RESERVE});
    EXPECT_EQ(host.Messages().front().wparam, 1u);
    ExpectHostClean();
}

TEST_F(V2Open, MergeShiftsByThePastePositionKeepsDocumentFieldsAndContinuesNumbers) {
    TCompoRec kept{};
    // The record already in the document has number 4 and SlotMax[81] agrees with it, so the
    // merged sources must go on with 5 and 6.
    kept.TypeId = kTypeSource;
    kept.Number = 4;
    host.AddRecord(kept);
    host.doc.SlotMax[81] = 4;
    host.doc.DocMode = 6;
    host.doc.SheetKind = 5;
    host.doc.TrackMode = 3;
    host.doc.CreateDate[0] = 0x55;
    host.doc.SaveDate = 123;
    host.doc.SheetWidth = 5000;
    host.doc.SheetHeight = 5000;
    host.view.Zoom = 200;
    host.doc.PasteX = 300;
    host.doc.PasteY = -50;
    build::V2Circuit c;
    // The smallest x, 40, and the smallest y, 10, belong to different entries. This shows that the
    // corner of the group is taken for each axis on its own, not from one entry.
    c.components = {V2Entry(10, 1, 40, 70), V2Entry(10, 2, 90, 10)};
    c.saveDate = 999;

    ASSERT_EQ(OpenV2(c, true), 0);
    // PasteX = 300 × 100 div 200 − 40 = 110; PasteY = −50 × 100 div 200 − 10 = −35.
    EXPECT_EQ(host.doc.PasteX, 110);
    EXPECT_EQ(host.doc.PasteY, -35);
    // Each record is moved by the new PasteX and PasteY: 40 + 110 = 150 and 70 − 35 = 35, then 90
    // + 110 = 200 and 10 − 35 = −25. The corner of the group thus lands at (150, −25), the paste
    // position after the zoom is taken out.
    EXPECT_EQ(host.Record(1).PosX, 150);
    EXPECT_EQ(host.Record(1).PosY, 35);
    EXPECT_EQ(host.Record(2).PosX, 200);
    EXPECT_EQ(host.Record(2).PosY, -25);
    EXPECT_EQ(host.Record(1).Number, 5);
    EXPECT_EQ(host.Record(2).Number, 6);
    EXPECT_EQ(host.doc.Count, 3);
    EXPECT_EQ(host.doc.LastIndex, 2);
    // A merge keeps the mode, the sheet kind and the dates of the open document; the 999 in the
    // circuit's saveDate is not taken.
    EXPECT_EQ(host.doc.DocMode, 6);
    EXPECT_EQ(host.doc.SheetKind, 5);
    EXPECT_EQ(host.doc.TrackMode, 3);
    EXPECT_EQ(host.doc.CreateDate[0], 0x55);
    EXPECT_EQ(host.doc.SaveDate, 123);
    ExpectHostClean();
}

// ---- the position of every record ---------------------------------------------

struct PlaceCase {
    int32_t x, y;
    // Snapping needs both gridOn and snapOn. `coarse` then picks the step: 8 when it is 0, 16 when
    // it is 1.
    uint8_t gridOn, snapOn, coarse;
    uint16_t width, height;  // as the host's slot holds them
    int32_t wantX, wantY;
};

class V2Placement : public V2Fixture, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(V2Placement, SnapsToTheGridByFloorThenKeepsTheRecordOnTheSheet) {
    const PlaceCase& pc = GetParam();
    host.grid.GridOn = pc.gridOn;
    host.grid.SnapOn = pc.snapOn;
    host.grid.CoarseGrid = pc.coarse;
    // The size is taken from the slot that the host hands out for a new record, since the entry
    // built here carries only a position.
    host.newSlot->Width = pc.width;
    host.newSlot->Height = pc.height;
    build::V2Circuit c;
    c.components = {V2Entry(10, 1, pc.x, pc.y)};
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(host.Record(0).PosX, pc.wantX);
    EXPECT_EQ(host.Record(0).PosY, pc.wantY);
}

// Floor to the step means −5 goes to −8 and, on the coarse grid, −17 to −32. A record whose
// position plus size passes 3745 goes to x = 32 or y = 0, each axis judged alone: 3700 + 46 = 3746
// moves, 3700 + 45 = 3745 stays. The width 40000 also guards the unsigned type: as a signed 16-bit
// value it would be −25536 and the record would stay at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, V2Placement,
    ::testing::Values(PlaceCase{-5, 13, 1, 1, 0, 0, 0, -8, 8},    // floor, not toward zero
                      PlaceCase{13, -16, 1, 1, 1, 0, 0, 0, -16},  // the coarse grid
                      PlaceCase{-17, 31, 1, 1, 1, 0, 0, -32, 16},
                      PlaceCase{-5, 13, 1, 0, 0, 0, 0, -5, 13},       // grid shown, no snap
                      PlaceCase{-5, 13, 0, 1, 1, 0, 0, -5, 13},       // snap without the grid
                      PlaceCase{3700, 10, 0, 0, 0, 46, 0, 32, 10},    // 3700 + 46 passes 3745
                      PlaceCase{3700, 10, 0, 0, 0, 45, 0, 3700, 10},  // 3745 is still on the sheet
                      PlaceCase{3700, 3700, 0, 0, 0, 0, 46, 32, 0},   // Height counts against both sides
                      PlaceCase{3720, 3720, 0, 0, 0, 26, 0, 32, 0},   // Width counts against both sides too
                      PlaceCase{0, 0, 0, 0, 0, 40000, 0, 32, 0}),     // even after the move to 32
    [](const ::testing::TestParamInfo<PlaceCase>& p) { return "case" + std::to_string(p.index); });

TEST_F(V2Open, PreparesEveryRecordBeforeItsModuleSeesIt) {
    // These two fields belong to the host. They get values of their own so that a reader that
    // cleared the whole record, or all of a link, would be noticed.
    host.newSlot->HostWord40 = 0x4040;
    host.newSlot->Links[3].LinkAux = 0x33;
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(10, 2)};
    // The mark on pin 0 is what turns the second record to an Angle of 180; the first has no mark
    // and stays at 0.
    c.components[1].entry.Pins[0].Mark = v2::kReversedMark;
    {
        // 4660 is 0x1234 and TextsMode holds one byte, so 0x34 remains. The inner scope ends the
        // setting right after the open.
        ScopedSettings textes({"Textes=4660"});  // 0x1234: the low byte counts
        ASSERT_EQ(OpenV2(c), 0);
    }
    // Looks at the records as MakeCompo received them, not at the host's array after the open,
    // where later steps may have filled in fields.
    const std::vector<FakeCall> made = Of(kTypeSource).CallsOf(EntryPoint::MakeCompo);
    ASSERT_EQ(made.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const TCompoRec& r = made[i].rec;
        EXPECT_EQ(r.TypeId, kTypeSource);
        EXPECT_EQ(r.SubType, 0);
        EXPECT_EQ(r.Angle, i == 1 ? 180 : 0);
        EXPECT_EQ(r.Aspect, 1);
        EXPECT_EQ(r.Style, 1);
        EXPECT_EQ(r.TextsMode, 0x34);
        EXPECT_EQ(r.Selected, 0);
        EXPECT_EQ(r.HostWord40, 0x4040);  // a host field the reader leaves alone
        // The slot starts out filled with kSlotFill, so a zero in TypeId or OffsetX was written by
        // the reader, while LinkAux must still hold what the slot held.
        for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k) {
            EXPECT_EQ(r.Links[k].TypeId, 0u);
            EXPECT_EQ(r.Links[k].OffsetX, 0);
            EXPECT_EQ(r.Links[k].LinkAux, k == 3 ? 0x33 : kSlotFill) << k;
        }
        EXPECT_TRUE(AllBytes(r.Points, sizeof r.Points, 0));
        EXPECT_TRUE(AllBytes(r.Texts, sizeof r.Texts, 0));
        for (const TSideBlock& b : r.SideBlocks) {
            EXPECT_EQ(b.TypeId, 0u);
            EXPECT_EQ(b.Size, 0);
            EXPECT_EQ(b.Data, nullptr);
        }
        EXPECT_EQ(r.ModData, nullptr);
        EXPECT_EQ(r.AreaData, nullptr);
    }
}

struct TextesCase {
    std::optional<std::string> line;  // the settings file's value line; nullopt: no file
    uint8_t result;
    // Compared only when `result` is 0; a failed open leaves no records to look at.
    uint8_t textsMode;
};

class V2TextsMode : public V2Fixture, public ::testing::WithParamInterface<TextesCase> {};

TEST_P(V2TextsMode, ComesFromTheSettingForEveryRecord) {
    const TextesCase& tc = GetParam();
    ScopedSettings textes;
    // Without a line no file is written, and the mode must then be 0, the same as for a file that
    // holds only other keys.
    if (tc.line) textes.Write({*tc.line});
    build::V2Circuit c = TwoSources();
    ASSERT_EQ(OpenV2(c), tc.result);
    if (tc.result == 0) {
        EXPECT_EQ(host.Record(0).TextsMode, tc.textsMode);
        EXPECT_EQ(host.Record(1).TextsMode, tc.textsMode);
    }
    EXPECT_TRUE(TempLeftovers().empty());
}

// The number is cut to its low byte: −1 gives 0xFF and 258, which is 0x102, gives 2. A value that
// is no number fails the open and does not fall back to 0.
INSTANTIATE_TEST_SUITE_P(Cases, V2TextsMode,
                         ::testing::Values(TextesCase{std::nullopt, 0, 0}, TextesCase{"Pistes=3", 0, 0},
                                           TextesCase{"Textes=2", 0, 2}, TextesCase{"Textes=-1", 0, 0xFF},
                                           TextesCase{"Textes=258", 0, 2}, TextesCase{"Textes=two", 1, 0}),
                         [](const ::testing::TestParamInfo<TextesCase>& p) {
                             return "case" + std::to_string(p.index);
                         });

// Record 0 gets its mode before its MakeCompo runs, so it keeps 1, and record 1 is prepared after
// the rewrite and gets 2. A value read once per open would give 1 for both.
TEST_F(V2Open, ReadsTheSettingAfreshForEachRecord) {
    ScopedSettings textes({"Textes=1"});
    build::V2Circuit c = TwoSources();
    // The first module call rewrites the settings between the two records.
    Of(kTypeSource).onMakeCompo = [&](TCompoRec&) { textes.Write({"Textes=2"}); };
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(host.Record(0).TextsMode, 1);
    EXPECT_EQ(host.Record(1).TextsMode, 2);
}

// ---- embedded files ---------------------------------------------------------------

// A kind-8 entry: its part file holds two f64 values, the second becomes Texts[1].
build::V2Component Kind8(uint8_t serial, uint8_t letter, double value) {
    // Cleared first, so that the value not set here is 0.
    v2::Kind8Part p{};
    p.Real8 = value;
    return V2EntryWithPart(8, serial, letter, build::BytesOf(p));
}

std::u16string Text(const TCompoRec& r, size_t k) {
    // Reads to the first NUL and so needs a text that ends within its field. RecordTexts stops at
    // the field's end as well and suits texts that may fill it.
    return std::u16string(r.Texts[k]);
}

TEST_F(V2Open, PartFilesAreReadFromTheCircuitAndNoFileIsMade) {
    // A file of the same name in the current folder and in the temporary folder
    // is neither read nor replaced, and nothing appears beside them while the
    // modules run.
    TempDir cwd;
    // The current folder belongs to the whole process. It is put back before the first ASSERT,
    // which may return early, and before `cwd` goes out of scope.
    const std::string old = fs::current_path().string();
    fs::current_path(cwd.Path());
    // The decoys have the name of the first part file and the 16 bytes of a kind-8 part, so
    // reading one would succeed and give a value other than 2.5.
    WriteBytes(cwd.File("R7.cpt"), Bytes(16, 0x11));
    WriteBytes(partsTemp.File("R7.cpt"), Bytes(16, 0x11));
    std::vector<std::string> seen;
    // Lists the folders in the middle of the open. A file that was made and deleted again before
    // the end would be missed by a look afterwards.
    Of(kTypeSource).onMakeCompo = [&](TCompoRec&) {
        for (const std::vector<std::string>& in : {cwd.Entries(), TempLeftovers(), dir.Entries()})
            seen.insert(seen.end(), in.begin(), in.end());
    };
    build::V2Circuit c;
    c.components = {Kind8(7, 'R', 2.5), Kind8(8, 'c', 4.5)};
    // An equation has an embedded file too, and that one must not appear on disk either.
    build::V2Equation eq;
    eq.entry.Letter = 'E';
    eq.entry.Serial = 3;
    eq.file = Bytes(20, 0x22);
    c.equations = {eq};
    uint8_t result = OpenV2(c);
    fs::current_path(old);

    ASSERT_EQ(result, 0);
    EXPECT_EQ(Text(host.Record(0), 1), u"2.5");
    EXPECT_EQ(Text(host.Record(1), 1), u"4.5");
    // Twice each: once for each record's MakeCompo.
    EXPECT_EQ(seen, (std::vector<std::string>{"R7.cpt", "R7.cpt", "circuit.trvc", "R7.cpt", "R7.cpt", "circuit.trvc"}));
    EXPECT_EQ(cwd.Entries(), std::vector<std::string>{"R7.cpt"});
    EXPECT_EQ(ReadBytes(cwd.File("R7.cpt")), Bytes(16, 0x11));
    EXPECT_EQ(TempLeftovers(), std::vector<std::string>{"R7.cpt"});
    EXPECT_EQ(ReadBytes(partsTemp.File("R7.cpt")), Bytes(16, 0x11));
}

TEST_F(V2Open, EntriesWithTheSameNameShareOneFileAndTheLaterOneWins) {
    build::V2Circuit c;
    // r9 and R9 are one name, as on a Windows file system.
    c.components = {Kind8(9, 'R', 1.5), Kind8(9, 'r', 7.5)};
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(Text(host.Record(0), 1), u"7.5");
    EXPECT_EQ(Text(host.Record(1), 1), u"7.5");
}

// A part file of length 0 is present, unlike one that Letter 77 denies, and its missing bytes
// count as zeros. The 3.25 of the second entry shows that reading went on directly behind the
// empty file.
TEST_F(V2Open, AnEmptyPartFileReadsAsZerosAndTheNextFileFollowsItsLength) {
    build::V2Circuit c;
    c.components = {V2EntryWithPart(8, 1, 'A', {}), Kind8(2, 'B', 3.25)};
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(Text(host.Record(0), 0), u"false");
    EXPECT_EQ(Text(host.Record(0), 1), u"0");
    EXPECT_EQ(Text(host.Record(1), 1), u"3.25");
}

// The source in front is good, so the failure comes at the second entry, and Count must still be 0
// afterwards.
TEST_F(V2Open, AKindThatReadsAPartFileFailsWhenItsEntryHasNone) {
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(8, 2)};  // kind 8 with Letter 77
    EXPECT_EQ(OpenV2(c), 1);
    EXPECT_EQ(host.doc.Count, 0);
    EXPECT_TRUE(TempLeftovers().empty());
}

struct LetterCase {
    uint8_t letter;
    bool accepted;
};

class V2Letters : public V2Fixture, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(V2Letters, OnlyPlainFileNameCharactersNameAPartFile) {
    const LetterCase& lc = GetParam();
    // An empty current folder, so that a letter taken as part of a path would leave a visible
    // trace in it.
    TempDir cwd;
    const std::string old = fs::current_path().string();
    fs::current_path(cwd.Path());
    build::V2Circuit c;
    c.components = {Kind8(1, lc.letter, 2.0)};
    uint8_t result = OpenV2(c);
    fs::current_path(old);
    EXPECT_EQ(result, lc.accepted ? 0 : 1);
    EXPECT_TRUE(cwd.Entries().empty());
    EXPECT_TRUE(TempLeftovers().empty());
    if (!lc.accepted) {
        EXPECT_EQ(host.doc.Count, 0);
        EXPECT_EQ(host.CountMessages(HM_RESERVE), 0u);  // it fails before anything is written
    }
}

// Letters, digits and the underscore pass. Path separators, the colon, the dot, the space,
// wildcards, quotes, control characters and bytes above 0x7F do not, as the letter becomes the
// first character of a file name.
INSTANTIATE_TEST_SUITE_P(Cases, V2Letters,
                         ::testing::Values(LetterCase{'R', true}, LetterCase{'z', true}, LetterCase{'0', true},
                                           LetterCase{'_', true}, LetterCase{'/', false}, LetterCase{'\\', false},
                                           LetterCase{':', false}, LetterCase{'.', false}, LetterCase{' ', false},
                                           LetterCase{0, false}, LetterCase{0x01, false}, LetterCase{0x7F, false},
                                           LetterCase{0xE9, false}, LetterCase{'*', false}, LetterCase{'"', false}),
                         [](const ::testing::TestParamInfo<LetterCase>& p) {
                             // Uses the number of the letter, as gtest takes only letters, digits
                             // and underscores in a name: '/' becomes letter47.
                             return "letter" + std::to_string(p.param.letter);
                         });

// The components are good here, so the refusal before HM_RESERVE shows that equation letters are
// checked in the same early step.
TEST_F(V2Open, AnEquationLetterThatIsNotPlainFailsToo) {
    build::V2Circuit c = TwoSources();
    build::V2Equation eq;
    eq.entry.Letter = '/';
    c.equations = {eq};
    EXPECT_EQ(OpenV2(c), 1);
    EXPECT_EQ(host.CountMessages(HM_RESERVE), 0u);
}

// ---- failures -----------------------------------------------------------------------

TEST_F(V2Open, CountsBeyondTheTablesAndNegativeLengthsFail) {
    // The overrides change only the stored count. 251 and 501 are the first values beyond tables
    // of 250 components and 500 equations.
    build::V2Circuit many = TwoSources();
    many.countOverride = 251;
    EXPECT_EQ(OpenV2(many), 1);
    build::V2Circuit equations = TwoSources();
    equations.equationCountOverride = 501;
    EXPECT_EQ(OpenV2(equations), 1);
    build::V2Circuit negative;
    negative.components = {Kind8(1, 'R', 1)};
    negative.components[0].storedLength = -1;
    EXPECT_EQ(OpenV2(negative), 1);
    build::V2Circuit beyond;
    beyond.components = {Kind8(1, 'R', 1)};
    // About a billion bytes, a positive length that is valid in itself but runs far past the end
    // of the file.
    beyond.components[0].storedLength = 1 << 30;
    EXPECT_EQ(OpenV2(beyond), 1);
    EXPECT_EQ(host.doc.Count, 0);
    EXPECT_EQ(host.CountMessages(HM_RESERVE), 0u);
    EXPECT_TRUE(TempLeftovers().empty());
    ExpectHostClean();
}

// Fixes the order of a fresh open: resets, then dates, then the reserve. A refused reserve does
// not undo the first two, in contrast to a failed module check, which changes nothing.
TEST_F(V2Open, RefusedReserveFailsAfterTheResetsAndTheDates) {
    host.failReserve = true;
    host.doc.SheetWidth = 10;
    host.doc.DocMode = 4;
    build::V2Circuit c = TwoSources();
    c.saveDate = 77;
    EXPECT_EQ(OpenV2(c), 1);
    EXPECT_EQ(host.doc.SheetWidth, 3745);
    EXPECT_EQ(host.doc.DocMode, 1);
    EXPECT_EQ(host.doc.SaveDate, 77);
    EXPECT_EQ(host.doc.Count, 0);
    EXPECT_TRUE(TempLeftovers().empty());
}

// A circuit of every kind the frame can make without part databases or curves.
build::V2Circuit Mixed() {
    build::V2Circuit c;
    c.components = {Kind8(1, 'R', 2.5), V2Entry(10, 1, 8, 8), Kind8(2, 'S', 1e20), V2Entry(10, 2, 16, 16)};
    // The link is stored from both ends: pin 0 of kind 8, serial 1 names pin 0 of kind 10, serial
    // 1, and the other way round.
    Connect(c.components[0], 0, 10, 1, 0);
    Connect(c.components[1], 0, 8, 1, 0);
    build::V2Equation eq;
    eq.entry.Letter = 'E';
    eq.entry.Serial = 1;
    eq.file = Bytes(9, 0x42);
    c.equations = {eq};
    return c;
}

TEST_F(V2Open, EveryTruncationOfAValidFileFailsAndLeavesNoFile) {
    const Bytes whole = build::BuildV2(Mixed());
    // The 96-byte trailer is never read: only a file that ends before the dates fails,
    // and a merge, which reads no dates, only one that ends before them.
    // Every cut from the embedded files on, where the lengths decide; inside the two
    // fixed tables one cut a table (they are read whole), and every cut about their
    // edges.
    const size_t needed = whole.size() - v2::kUnusedTrailerBytes;
    // Gives the next length to try. It goes byte by byte where single bytes matter and by up to
    // 4999 inside the tables, but stops 4 bytes before an edge so that no edge is jumped over.
    auto next = [&](size_t cut) {
        const size_t edges[] = {v2::kCompoTableOffset, v2::kEquationCountOffset, v2::kEquationTableOffset,
                                v2::kEmbeddedFilesOffset};
        if (cut + 1 <= v2::kCompoTableOffset + 4 || cut + 1 >= v2::kEmbeddedFilesOffset) return cut + 1;
        for (size_t edge : edges)
            if (cut + 1 >= edge - 4 && cut + 1 <= edge + 4) return cut + 1;
        // Takes the first edge that lies ahead as the nearest one, so `edges` must stay in
        // ascending order.
        for (size_t edge : edges)
            if (cut + 1 < edge - 4) return std::min(edge - 4, cut + 4999);
        return cut + 1;
    };
    // Opens the first `size` bytes into a new host; says the result and checks the host.
    auto openCut = [&](size_t size, bool merge) {
        // A new host for each cut, so that nothing left by one failed open can influence the next.
        TestHost fresh;
        WriteBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        fresh.SetFileName(path);
        std::vector<TModuleEntry> entries;
        for (const auto& m : modules_) entries.push_back(m->Entry());
        fresh.SetModules(entries);
        const uint8_t result = fresh.Open(merge);
        if (result != 0) {
            EXPECT_EQ(fresh.doc.Count, 0) << "cut at " << size;
        }
        EXPECT_TRUE(TempLeftovers().empty()) << "cut at " << size;
        EXPECT_TRUE(fresh.CheckGuards());
        return result;
    };
    for (bool merge : {false, true}) {
        // The dates are the last block read by a fresh open, so a merge gets by with that many
        // bytes fewer.
        const size_t enough = merge ? needed - kStoredSize<v2::V2Dates> : needed;
        for (size_t cut = 0; cut < enough; cut = next(cut))
            EXPECT_EQ(openCut(cut, merge), 1) << "cut at " << cut << (merge ? " (merge)" : "");
        // The shortest length that suffices must pass. Without this check the loop above would
        // also be content with an open that always fails.
        EXPECT_EQ(openCut(enough, merge), 0) << (merge ? "merge" : "fresh open");
    }
}

TEST_F(V2Open, EachRefusedBlockFailsTheOpenAndLeavesNoFile) {
    for (auto& [type, m] : modules) {
        // Makes the modules ask for module data and an area block, so that the records of the
        // circuit need blocks from the host that can be refused.
        m->memDonDll = 24;
        m->areaCompo = 40;
    }
    // Count the blocks of a good open, then refuse each in turn.
    ASSERT_EQ(OpenV2(Mixed()), 0);
    // Serves as the upper end of the loop: the fresh hosts open the same file, still at `path`,
    // with the same modules, and so make the same requests up to the refused one.
    const int blocks = host.AllocCalls();
    ASSERT_GT(blocks, 4);
    for (int k = 1; k <= blocks; ++k) {
        TestHost fresh;
        fresh.newSlot = host.newSlot;
        fresh.SetFileName(path);
        std::vector<TModuleEntry> entries;
        for (const auto& m : modules_) entries.push_back(m->Entry());
        fresh.SetModules(entries);
        fresh.failAllocAt = k;
        EXPECT_EQ(fresh.Open(), 1) << "block " << k;
        EXPECT_EQ(fresh.doc.Count, 0);
        EXPECT_TRUE(TempLeftovers().empty());
        EXPECT_TRUE(fresh.CheckGuards());
        EXPECT_TRUE(fresh.Problems().empty());
    }
}

// Any pointer or reference into the record or module array goes stale at each message and each
// module call. The reader has to fetch it again by index, and this test fails if it writes through
// an old one.
TEST_F(V2Open, AHostThatMovesItsArraysOnEveryMessageAndInEveryModuleCall) {
    host.moveComposOnEveryMessage = true;
    host.moveModulesOnEveryMessage = true;
    for (auto& [type, m] : modules) {
        m->moveComposInCalls = true;
        m->moveModulesInCalls = true;
        m->memDonDll = 8;
        m->areaCompo = 16;
        m->onCtlValCompo = [](char16_t* buffer, int32_t) { buffer[0] = u'X'; };
    }
    ASSERT_EQ(OpenV2(Mixed()), 0);
    EXPECT_EQ(host.doc.Count, 4);
    for (size_t i = 0; i < 4; ++i) {
        // The blocks must have reached the records at their present place, not a copy that the
        // host has moved away from.
        EXPECT_TRUE(host.IsLiveBlock(host.Record(i).ModData));
        EXPECT_TRUE(host.IsLiveBlock(host.Record(i).AreaData));
        EXPECT_EQ(host.Record(i).Texts[0][0], u'X');
    }
    EXPECT_EQ(host.Record(0).Links[0].TypeId, kTypeSource);
    ExpectHostClean();
}

TEST_F(V2Open, AFailureInTheComponentPassLeavesWhatWasMadeBehindCount) {
    // MakeCompo reports failure, after the record has been numbered and its area block requested.
    Of(kTypeSource).makeCompoResult = 0;
    Of(kTypeSource).areaCompo = 12;
    build::V2Circuit c = TwoSources();
    EXPECT_EQ(OpenV2(c), 1);
    EXPECT_EQ(host.doc.Count, 0);
    EXPECT_EQ(host.doc.LastIndex, -1);
    // The first record was numbered and counted; its area block went back to the host.
    EXPECT_EQ(host.doc.SlotMax[81], 1);
    EXPECT_EQ(host.Record(0).Number, 1);
    EXPECT_EQ(host.Record(0).AreaData, nullptr);
    EXPECT_EQ(host.Record(0).AreaSize, 0);
    // The block is given back once and AreaData and AreaSize are cleared, so the record left
    // behind Count does not point to freed memory.
    EXPECT_EQ(host.CountMessages(HM_FREE), 1u);
    EXPECT_EQ(host.LiveBlocks(), 0u);
    EXPECT_TRUE(TempLeftovers().empty());
    ExpectHostClean();
}

// ---- reasons ----------------------------------------------------------------------------

struct ReasonCase {
    // Only describes the case in the table; the test name uses the index.
    const char* name;
    // Damages the circuit, or the host and the module of the sources.
    std::function<void(build::V2Circuit&, TestHost&, FakeModule&)> damage;
    std::string reason;  // a regular expression the reason must match
};

class V2Reasons : public V2Fixture, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(V2Reasons, EveryFailureSaysWhyAndWhere) {
    const ReasonCase& rc = GetParam();
    build::V2Circuit c = Mixed();
    rc.damage(c, host, Of(kTypeSource));
    // Runs the open and catches the message it gives along with its result.
    Said said = Diagnosed([&] { return OpenV2(c); });
    EXPECT_EQ(said.result, 1);
    // Searches for the pattern anywhere in the message, so a case that wants the whole line
    // checked has to carry ^ and $ itself.
    EXPECT_TRUE(std::regex_search(said.reason, std::regex(rc.reason))) << said.reason;
}

// Messages count entries from 1 and records from 0, so component entry 3 is record 2. Letter 77 is
// an M in ASCII, hence the name M2.cpt. The length of S2.cpt takes the four bytes from 52,028,
// right behind R1.cpt, whose own length and 16 bytes fill the 20 before it. Parentheses stand in
// brackets so that the expression takes them literally.
INSTANTIATE_TEST_SUITE_P(
    Cases, V2Reasons,
    ::testing::Values(
        ReasonCase{"negative length",
                   [](build::V2Circuit& c, TestHost&, FakeModule&) { c.components[2].storedLength = -7; },
                   "^Tarvers: format 2: component entry 3 [(]kind 8[)]: the embedded file S2.cpt has the negative "
                   "length -7 [(]at bytes 52,028 to 52,031[)]\n$"},
        ReasonCase{"letter", [](build::V2Circuit& c, TestHost&, FakeModule&) { c.components[2].entry.Letter = '/'; },
                   "component entry 3 [(]kind 8[)]: Letter 47 [(]\"/\"[)] cannot begin"},
        ReasonCase{"no part file",
                   [](build::V2Circuit& c, TestHost&, FakeModule&) { c.components[2].entry.Letter = 77; },
                   "component entry 3 [(]kind 8[)], record 2: its part file M2.cpt is not in the circuit"},
        ReasonCase{"refused block",
                   [](build::V2Circuit&, TestHost& h, FakeModule& sources) {
                       // Without a size here the module would ask for no data block, and the
                       // refusal set next would not meet this request first.
                       sources.memDonDll = 8;
                       h.failAllocAt = 1;
                   },
                   "component entry 1 [(]kind 8[)], record 0: the host gave no block for the module data"},
        ReasonCase{"no module", [](build::V2Circuit& c, TestHost&, FakeModule&) { c.components[1].entry.Kind = 0; },
                   "component entry 2 [(]kind 0[)], record 1: no module serves its component type 0xA5A5A5A5"},
        ReasonCase{"cut before the dates",
                   [](build::V2Circuit& c, TestHost&, FakeModule&) {
                       // The last embedded file takes the 16 bytes of the dates, and no trailer follows.
                       c.trailer.clear();
                       // Equation files follow those of the components, so S2.cpt is the last
                       // embedded file only once they are gone.
                       c.equations.clear();
                       // 16 bytes of its own plus the 16 of the dates make 32, which reaches
                       // exactly to the end of the file. The embedded file itself still reads
                       // well, and the open fails only at the dates.
                       c.components[2].storedLength = static_cast<int32_t>(c.components[2].part.size() + 16);
                   },
                   "^Tarvers: format 2: the file is ([0-9]+,)?[0-9]+ bytes long; the block of the circuit's dates "
                   "needs bytes ([0-9]+,)?[0-9]+ to ([0-9]+,)?[0-9]+\n$"},
        ReasonCase{"too many", [](build::V2Circuit& c, TestHost&, FakeModule&) { c.countOverride = 300; },
                   "the file announces 300 components; its table holds 250"}),
    [](const ::testing::TestParamInfo<ReasonCase>& p) { return "case" + std::to_string(p.index); });

}  // namespace
}  // namespace tarvers::test
