// AncVersions on format-7 files: a plain open with every kind of attach step,
// a merge, the trailer groups, and the failures that end an open with 1.
#include "open_fixture.h"

namespace wintest {
namespace {

// Three components: A with skipped area data and side blocks of which two have
// no module in use, B with stored area data, C that only ChangeCompo sees.
build::Circuit ThreeComponents() {
    build::Circuit c;
    c.docMode = 0x0321;
    build::Component a = MakeComponent(kTypeA, 4, 1, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15});
    a.rec.Selected = 1;
    a.rec.Links[0].TypeId = kTypeB;
    a.rec.Links[0].Number = 7;
    AddSideBlock(a, kTypeA, {1, 2, 3});
    AddSideBlock(a, kTypeD, {9, 9});        // behind the unused entry: dropped
    AddSideBlock(a, kTypeNone, {8});        // no module: dropped
    AddSideBlock(a, kTypeB, {4, 5, 6, 7});  // moves down to block 1
    c.components.push_back(a);
    c.components.push_back(MakeComponent(kTypeB, 7, 2, {0x11, 0x22, 0x33, 0x44}));
    c.components.push_back(MakeComponent(kTypeC, 3, 3));
    c.trackMode = 9;
    c.distanceMode = 8;
    c.createDate = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8};
    c.saveDate = 45000.5;
    c.title = build::Title(u"Opened circuit");
    c.sheetWidth = 5000;
    c.sheetHeight = 4000;
    c.sheetKind = 3;
    c.trailerInt1 = 11;
    c.trailerInt2 = -12;
    return c;
}

// A pointer to a record goes stale when the host's component array moves. Each value picks the
// moments of such moves, so an open that kept a record's address across one of them would lose its
// writes or read old memory.
enum class Mover { HostOnReserve, HostOnEveryMessage, ModulesDuringCalls };

const char* MoverName(Mover m) {
    switch (m) {
        case Mover::HostOnReserve:
            return "HostMovesOnReserve";
        case Mover::HostOnEveryMessage:
            return "HostMovesOnEveryMessage";
        case Mover::ModulesDuringCalls:
            return "ModulesMoveDuringCalls";
    }
    return "";
}
void PrintTo(Mover m, std::ostream* os) {
    *os << MoverName(m);
}

// Who moves the host's component array besides HM_RESERVE; returns how many
// moves the standard three-record file then makes.

class PlainOpen7Test : public OpenTest, public ::testing::WithParamInterface<Mover> {
protected:
    // Once on HM_RESERVE; then before each of the five HM_ALLOC, or A in AreaCompo
    // and OpenCompo, B in AreaCompo and C in ChangeCompo.
    size_t UseMover() {
        switch (GetParam()) {
            case Mover::HostOnReserve:
                return 1;
            case Mover::HostOnEveryMessage:
                host->moveOnAlloc = true;
                return 6;
            case Mover::ModulesDuringCalls:
                ModulesMoveCompos();
                return 5;
        }
        return 0;
    }
};

// Copies the host's state, opens the file and then checks in turn the messages, the records with
// their blocks, the numbering, the trailer, the calls the modules logged and the memory that must
// stay as it was.
TEST_P(PlainOpen7Test, AttachesEveryRecordAndTakesTheTrailer) {
    const size_t moves = UseMover();
    const build::Circuit circuit = ThreeComponents();
    // These have to be copies taken before the open. A reference would show the state after it,
    // and the comparisons below would find no difference.
    const TCircuitDoc before = host->doc();
    const THostView view = host->view();
    const THostInfo info = host->info();
    const TGridInfo grid = host->grid();
    std::vector<uint8_t> modules = host->moduleBytes();

    ASSERT_EQ(OpenFile(build::BuildV7(circuit)), 0);

    const TCircuitDoc& d = host->doc();
    // The checks below index three records, so a wrong count has to end the test here.
    ASSERT_EQ(d.Count, 3);
    EXPECT_EQ(d.LastIndex, 2);
    ASSERT_FALSE(host->messages.empty());
    EXPECT_EQ(host->messages[0].msg, UINT{HM_RESERVE});
    // The host is asked for one place more than the file has records: 3 + 1 = 4. The empty files
    // of Trailer7Test ask for 0 + 1 = 1 in the same way.
    EXPECT_EQ(host->messages[0].wparam, WPARAM{4});
    EXPECT_EQ(host->moves(), moves);
    // Blocks for A's module data, area data and two side blocks, and B's area data; none given back.
    EXPECT_EQ(host->MessagesOf(HM_ALLOC).size(), 5u);
    EXPECT_TRUE(host->MessagesOf(HM_FREE).empty());

    // The records as stored, apart from the blocks; Selected kept; C marked by ChangeCompo.
    for (size_t i = 0; i < 3; ++i) {
        TCompoRec expected = circuit.components[i].rec;
        if (i == 2) expected.HostWord42 = kChangeMark;
        // Block pointers and sizes, and the side block table that closes up over dropped entries,
        // cannot equal the stored ones. They are left out here and checked one by one below.
        EXPECT_EQ(Join(RecordDiff(expected, host->record(i), WithoutSideBlocks(kBlockFields))), "(none)")
            << "record " << i;
    }
    const TCompoRec& a = host->record(0);
    // The size is A's MemDonDll reply, not a value from the file. The open leaves the block's
    // bytes as the host filled them.
    EXPECT_EQ(a.ModDataSize, 8);
    ExpectBlock(a.ModData, Bytes(8, kBlockByte), "A's module data");
    EXPECT_EQ(a.AreaSize, 6);
    ExpectBlock(a.AreaData, Bytes(6, kOpenFill), "A's area data, filled by OpenCompo");
    ExpectSideBlocks(a, {{kTypeA, {1, 2, 3}}, {kTypeB, {4, 5, 6, 7}}});
    const TCompoRec& b = host->record(1);
    // B's configuration leaves MemDonDll at 0, so no block is requested and the pointer has to be
    // null.
    EXPECT_EQ(b.ModDataSize, 0);
    EXPECT_EQ(b.ModData, nullptr);
    EXPECT_EQ(b.AreaSize, 4);
    ExpectBlock(b.AreaData, {0x11, 0x22, 0x33, 0x44}, "B's area data, read from the file");
    // An empty list demands size 0 and a null pointer in each place of the side block table.
    ExpectSideBlocks(b, {});
    const TCompoRec& c = host->record(2);
    EXPECT_EQ(c.AreaData, nullptr);
    EXPECT_EQ(c.AreaSize, 0);
    EXPECT_EQ(c.ModData, nullptr);

    // Numbering and use counts: slot 5 rises to 4, slot 81 keeps 10, slot 1 rises to 3.
    EXPECT_EQ(d.SlotMax[5], 4);
    // A slot keeps the larger of its old value and the record's number. B's 7 is below the 10
    // already there, while A's 4 replaces 2 in slot 5.
    EXPECT_EQ(d.SlotMax[81], 10);
    EXPECT_EQ(d.SlotMax[1], 3);
    const uint16_t useCounts[] = {1, 1, 1, 0, 0};
    // The unused entry and D's entry start at 9, so their zeros show that a plain open clears old
    // counts before it counts its own records.
    for (size_t m = 0; m < 5; ++m) EXPECT_EQ(host->module(m).UseCount, useCounts[m]) << "module entry " << m;

    // The trailer and the header word.
    EXPECT_EQ(d.DocMode, 0x0321);
    EXPECT_EQ(d.TrackMode, 9);
    EXPECT_EQ(d.DistanceMode, 8);
    EXPECT_EQ(std::memcmp(d.CreateDate, circuit.createDate.data(), 8), 0);
    EXPECT_EQ(d.SaveDate, 45000.5);
    EXPECT_TRUE(TextOf(d.Title, TARVERS_TITLE_UNITS) == u"Opened circuit");
    EXPECT_EQ(d.SheetWidth, 5000);
    EXPECT_EQ(d.SheetHeight, 4000);
    EXPECT_EQ(d.SheetKind, 3);
    EXPECT_EQ(d.TrailerInt1, 11);
    EXPECT_EQ(d.TrailerInt2, -12);
    // The comparison works both ways: a listed field that stayed the same fails as well as an
    // unlisted one that changed. SlotMax[81] is absent because B's number did not raise it.
    EXPECT_EQ(Names(Changed(before, d)),
              Names({"Count", "Compos", "LastIndex", "CreateDate", "SaveDate", "Title", "SheetWidth", "SheetHeight",
                     "TrackMode", "DistanceMode", "DocMode", "SheetKind", "TrailerInt1", "TrailerInt2", "SlotMax[1]",
                     "SlotMax[5]"}));

    // What the modules were handed.
    std::vector<FakeCall> callsA = moduleA->Journal();
    // The order is MemDonDll, AreaCompo, OpenCompo. ChangeCompo is not among them, since A has
    // area data.
    ASSERT_EQ(callsA.size(), 3u);
    EXPECT_EQ(callsA[0].Entry, uint32_t{FAKE_MEM_DON_DLL});
    const FakeCall& area = callsA[1];
    EXPECT_EQ(area.Entry, uint32_t{FAKE_AREA_COMPO});
    EXPECT_EQ(area.App, host->appWindow());
    EXPECT_EQ(area.ModuleArrayRef, host->moduleArrayRef());
    EXPECT_EQ(area.HostCtx, host->info().HostCtx);
    EXPECT_EQ(area.Seen.Number, 4);
    // The stored pointers are gone before the module sees the record; the module data block is there.
    EXPECT_NE(area.Seen.ModData, nullptr);
    EXPECT_EQ(area.Seen.AreaData, nullptr);
    EXPECT_EQ(area.Seen.AreaSize, 0);
    const FakeCall& open = callsA[2];
    EXPECT_EQ(open.Entry, uint32_t{FAKE_OPEN_COMPO});
    EXPECT_EQ(open.App, host->appWindow());
    EXPECT_EQ(open.Index, 0);
    // The module gets the address of the document's Compos pointer, not the array's own address.
    // It can therefore still reach the array after a move during the call.
    EXPECT_EQ(open.ComposRef, &host->doc().Compos);
    EXPECT_EQ(open.ModuleArrayRef, host->moduleArrayRef());
    EXPECT_EQ(open.HostCtx, host->info().HostCtx);
    EXPECT_EQ(open.ViewCode, 0x0707);
    EXPECT_EQ(open.Seen.AreaSize, 6);
    EXPECT_NE(open.Seen.AreaData, nullptr);
    EXPECT_NE(open.Seen.ModData, nullptr);
    // Side blocks are attached only after OpenCompo, so at this point their data pointers are null
    // even though the file has data for them.
    EXPECT_EQ(open.Seen.SideBlocks[0].Data, nullptr);

    std::vector<FakeCall> callsB = moduleB->Journal();
    ASSERT_EQ(callsB.size(), 2u);
    EXPECT_EQ(callsB[1].Entry, uint32_t{FAKE_AREA_COMPO});
    EXPECT_EQ(callsB[1].Seen.TypeId, kTypeB);

    std::vector<FakeCall> changes = moduleC->Calls(FAKE_CHANGE_COMPO);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].App, host->appWindow());
    EXPECT_EQ(changes[0].Index, 2);
    // Both index arguments carry the record's own position, 2 for the third record.
    EXPECT_EQ(changes[0].SameIndex, 2);
    EXPECT_EQ(changes[0].ComposRef, &host->doc().Compos);
    EXPECT_EQ(changes[0].ModuleArrayRef, host->moduleArrayRef());
    EXPECT_EQ(changes[0].HostCtx, host->info().HostCtx);
    EXPECT_EQ(changes[0].ViewCode, 0x0707);
    EXPECT_TRUE(moduleD->Journal().empty()) << "the module behind the unused entry was called";

    // The host's other records are not written; of the module array only the use counts.
    EXPECT_EQ(std::memcmp(&view, &host->view(), sizeof view), 0) << "the view record was written";
    EXPECT_EQ(std::memcmp(&info, &host->info(), sizeof info), 0) << "the host record was written";
    EXPECT_EQ(std::memcmp(&grid, &host->grid(), sizeof grid), 0) << "the grid record was written";
    // Writes the new use counts into the old copy of the module array, so the comparison of all
    // bytes below can fail only on some other change. The entries start 8 bytes into the array:
    // entry 2 lies at 8 + 2 * sizeof(TModuleEntry).
    for (size_t m = 0; m < 5; ++m) {
        uint16_t count = host->module(m).UseCount;
        std::memcpy(&modules[8 + m * sizeof(TModuleEntry) + offsetof(TModuleEntry, UseCount)], &count, 2);
    }
    EXPECT_TRUE(modules == host->moduleBytes()) << "the module array changed beyond the use counts";
}

INSTANTIATE_TEST_SUITE_P(Movers, PlainOpen7Test,
                         ::testing::Values(Mover::HostOnReserve, Mover::HostOnEveryMessage, Mover::ModulesDuringCalls),
                         [](const ::testing::TestParamInfo<Mover>& p) { return std::string(MoverName(p.param)); });

// ---- failures ------------------------------------------------------------------

class OpenFailure7Test;

// The function pointer takes templates and lambdas without captures. The fixture is declared ahead
// because this struct names it, while the fixture itself needs the struct as its parameter type.
struct FailureCase {
    const char* label;
    // Changes the standard file, the host or the modules before the open.
    void (*prepare)(OpenFailure7Test& test, build::Bytes& file);
    bool merge = false;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
}

// The functions that prepare a case are not members and cannot reach the protected fixture, so
// these public accessors pass on what they need.
class OpenFailure7Test : public OpenTest, public ::testing::WithParamInterface<FailureCase> {
public:
    Host& H() { return *host; }
    FakeModule& A() { return *moduleA; }
    FakeModule& C() { return *moduleC; }
    // OpenFile still writes the bytes to the fixture's own path. Only the name that the host
    // reports leads elsewhere.
    void UseFile(const std::wstring& path) { host->SetFileName(path); }
};

// The count has to stay 0 even when the failure comes late. With the fifth block refused, record 0
// is already attached, but it must not be counted.
TEST_P(OpenFailure7Test, EndsWithOneAndKeepsTheCount) {
    build::Bytes bytes = build::BuildV7(ThreeComponents());
    GetParam().prepare(*this, bytes);

    EXPECT_EQ(OpenFile(bytes, GetParam().merge), 1);

    EXPECT_EQ(host->doc().Count, 0);
    EXPECT_EQ(host->doc().LastIndex, -1);
}

constexpr size_t kRecord = sizeof(TCompoRec);

// One A record whose count the file can hold, so that a file cut inside its
// data ends an individual read and not the check of the count.
template <size_t Offset>
void CutOneRecordAt(OpenFailure7Test&, build::Bytes& file) {
    // The layout is 8 header bytes, the record, 6 bytes of area data and 4 of the side block. A
    // cut at 8 + kRecord + 3 leaves half the area data, one at 8 + kRecord + 6 + 2 half the side
    // block.
    build::Circuit c;
    build::Component a = MakeComponent(kTypeA, 1, 1, Bytes(6, 0x66));
    AddSideBlock(a, kTypeA, {1, 2, 3, 4});
    c.components.push_back(a);
    file = build::BuildV7(c);
    file.resize(Offset);
}
template <size_t Offset>
void CutAt(OpenFailure7Test&, build::Bytes& file) {
    // In the standard file A's record is followed by 16 bytes, 6 of area data and 3 + 2 + 1 + 4 of
    // side blocks, and B's by 4. The longest cut therefore leaves 10 bytes of the third record.
    file.resize(Offset);
}
template <unsigned K>
void FailAlloc(OpenFailure7Test& fixture, build::Bytes&) {
    // The count of blocks starts at 1, so K = 1 refuses the very first request.
    fixture.H().failAllocAt = K;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailure7Test,
    ::testing::Values(
        FailureCase{"NoFile",
                    [](OpenFailure7Test& fixture, build::Bytes&) { fixture.UseFile(L"C:\\no\\such\\circuit.trvc"); }},
        FailureCase{"ShorterThanItsVersion", CutAt<3>}, FailureCase{"EndsInHeader", CutAt<6>},
        FailureCase{"CountBeyondTheRecords", CutAt<8 + kRecord + 16 + kRecord + 4 + 10>},
        FailureCase{"EndsInRecord", CutOneRecordAt<8 + 100>},
        FailureCase{"EndsInSkippedAreaData", CutOneRecordAt<8 + kRecord + 3>},
        FailureCase{"EndsInSideBlockData", CutOneRecordAt<8 + kRecord + 6 + 2>},
        FailureCase{"ReserveRefused", [](OpenFailure7Test& fixture, build::Bytes&) { fixture.H().failReserve = true; }},
        // Blocks in the order of the attach steps: A's module data, area data and
        // two side blocks (the dropped ones take none), then B's area data.
        FailureCase{"NoBlockForModuleData", FailAlloc<1>}, FailureCase{"NoBlockForAreaData", FailAlloc<2>},
        FailureCase{"NoBlockForSideBlock", FailAlloc<3>}, FailureCase{"NoBlockForSecondSideBlock", FailAlloc<4>},
        FailureCase{"NoBlockForSecondRecordArea", FailAlloc<5>},
        FailureCase{"OpenCompoFails",
                    [](OpenFailure7Test& fixture, build::Bytes&) {
                        FakeCompoConfig c = ConfigA();
                        c.OpenReply = 1;
                        fixture.A().Configure(c);
                    }},
        FailureCase{"ChangeCompoFails",
                    [](OpenFailure7Test& fixture, build::Bytes&) {
                        FakeCompoConfig c = ConfigC();
                        c.ChangeReply = 1;
                        fixture.C().Configure(c);
                    }},
        // Record 1's type becomes one that only the entry behind the unused one has.
        FailureCase{"TypeBehindUnusedEntry",
                    [](OpenFailure7Test&, build::Bytes& f) { std::memcpy(&f[8 + kRecord + 16], &kTypeD, 4); }},
        FailureCase{"TypeInNoEntry",
                    [](OpenFailure7Test&, build::Bytes& f) { std::memcpy(&f[8 + kRecord + 16], &kTypeNone, 4); }},
        // Record 0's link 0 reaches a type that no entry has: the merge finish fails.
        FailureCase{"MergeLinkToNoModule",
                    [](OpenFailure7Test&,
                       build::Bytes& f) { std::memcpy(&f[8 + offsetof(TCompoRec, Links) + 4], &kTypeNone, 4); },
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.label); });

TEST_F(OpenTest, UnknownVersionChangesNothing) {
    // These values lie on both sides of the formats 3 to 7 that the builders write.
    for (int32_t version : {8, 1, 0}) {
        SCOPED_TRACE("version " + std::to_string(version));
        build::Bytes bytes = build::BuildV7(ThreeComponents());
        // The version is the file's first four bytes. The rest stays a valid format-7 file, so
        // nothing else can cause the failure.
        std::memcpy(bytes.data(), &version, 4);
        const TCircuitDoc before = host->doc();
        EXPECT_EQ(OpenFile(bytes), 1);
        EXPECT_EQ(Names(Changed(before, host->doc())), "(none)");
        EXPECT_TRUE(host->messages.empty()) << "the host was asked for something";
        EXPECT_TRUE(moduleA->Journal().empty());
    }
}

TEST_F(OpenTest, RefusedReserveReadsNoRecord) {
    host->failReserve = true;
    EXPECT_EQ(OpenFile(build::BuildV7(ThreeComponents())), 1);
    // The single message is the refused HM_RESERVE; no block may be requested after it.
    EXPECT_EQ(host->messages.size(), 1u);
    EXPECT_TRUE(moduleA->Journal().empty());
    EXPECT_EQ(host->doc().DocMode, 0x0321) << "the header word is taken before the host is asked";
    EXPECT_EQ(host->doc().Count, 0);
}

}  // namespace
}  // namespace wintest
