// Saving in format 7: EnregistrerAct writes every component, completed by its
// module on a copy; EnregistrerSelAct writes the selected ones with their links
// to the others cut.  A failed save keeps the previous file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>

#include "fake_module.h"
#include "scratch.h"
#include "test_host.h"

namespace tarvers {
namespace {

using test::EntryPoint;
using test::FakeModule;
using test::ReadBytes;
using test::TestHost;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTypeA = 0x1001;
constexpr uint32_t kTypeB = 0x2002;
constexpr uint32_t kSideType = 0x3003;

void Append(Bytes& out, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
template <typename T>
void AppendValue(Bytes& out, T v) {
    Append(out, &v, sizeof v);
}

// Today as an OLE Automation date of whole days, computed through the C library.
double TodayOle() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::tm midnight{};
    midnight.tm_year = local.tm_year;
    midnight.tm_mon = local.tm_mon;
    midnight.tm_mday = local.tm_mday;
    return static_cast<double>(timegm(&midnight) / 86400 + 25569);
}

// A record whose every byte holds something, so that the image shows any byte
// that the save would lose; links, side blocks and pointers are cleared.
TCompoRec PatternRecord(uint32_t typeId, uint8_t seed) {
    TCompoRec r;
    auto* b = reinterpret_cast<uint8_t*>(&r);
    for (size_t i = 0; i < sizeof r; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    r.TypeId = typeId;
    r.LinkCount = 0;
    for (TCompoLink& l : r.Links) l.TypeId = 0;
    for (TSideBlock& s : r.SideBlocks) s = TSideBlock{};
    r.Selected = 0;
    r.ModData = nullptr;
    r.ModDataSize = 0;
    r.AreaData = nullptr;
    r.AreaSize = 0;
    return r;
}

Bytes Trailer(const TCircuitDoc& d, uint8_t track, uint8_t distance, double saveDate) {
    Bytes t;
    AppendValue(t, track);
    AppendValue(t, distance);
    Append(t, d.CreateDate, 8);
    AppendValue(t, saveDate);
    Append(t, d.Title, sizeof d.Title);
    AppendValue(t, d.SheetWidth);
    AppendValue(t, d.SheetHeight);
    AppendValue(t, d.SheetKind);
    AppendValue(t, d.TrailerInt1);
    AppendValue(t, d.TrailerInt2);
    return t;
}

class Save : public ::testing::Test {
protected:
    Save() : a(kTypeA, &host), b(kTypeB, &host) {
        host.SetFileName(path);
        host.doc.DocMode = -2;
        const uint8_t created[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        std::memcpy(host.doc.CreateDate, created, 8);
        host.doc.SaveDate = 12.5;
        std::u16string title = u"Amplifier";
        std::copy(title.begin(), title.end(), host.doc.Title);
        host.doc.SheetWidth = 2100;
        host.doc.SheetHeight = 2970;
        host.doc.SheetKind = 5;
        host.doc.TrailerInt1 = -7;
        host.doc.TrailerInt2 = 0x01020304;
        host.doc.TrackMode = 9;
        host.doc.DistanceMode = 9;
    }

    void UseModules() { host.SetModules({a.Entry(), b.Entry()}); }

    std::string Listing() const {
        std::string s;
        for (const std::string& e : dir.Entries()) s += e + " ";
        return s;
    }

public:  // the case tables set the fixture up
    test::TempDir dir;
    test::ScopedSettings settings;  // no settings file unless a test writes one
    std::string path = dir.File("circuit.trvc");
    TestHost host;
    FakeModule a;
    FakeModule b;
};

TEST_F(Save, WritesHeaderRecordImagesAreaAndSideDataAndTrailer) {
    a.onPointCompo = [](TCompoRec& r) {
        r.Width = 77;
        r.Points[0][0] = {5, 6};
    };
    a.onInitFlag = [](TCompoRec& r) { r.Style = 9; };
    b.Without(EntryPoint::InitFlag);
    b.onPointCompo = [](TCompoRec& r) { r.Height = 12; };
    UseModules();

    TCompoRec r0 = PatternRecord(kTypeA, 3);
    r0.ModData = host.BlockWith({0xAA, 0xBB});
    r0.ModDataSize = 2;
    r0.AreaData = host.BlockWith({1, 2, 3, 4, 5});
    r0.AreaSize = 5;
    r0.SideBlocks[0] = {kSideType, 3, {}, host.BlockWith({7, 8, 9})};
    r0.SideBlocks[1] = {kTypeB, 2, {}, host.BlockWith({10, 11})};
    TCompoRec r1 = PatternRecord(kTypeB, 40);
    r1.Selected = 1;
    host.AddRecord(r0);
    host.AddRecord(r1);
    const TCompoRec before0 = host.Record(0), before1 = host.Record(1);

    ASSERT_EQ(host.Save(), 0);

    TCompoRec w0 = r0, w1 = r1;
    w0.Width = 77;
    w0.Points[0][0] = {5, 6};
    w0.Style = 9;
    w1.Height = 12;
    Bytes want;
    AppendValue<int32_t>(want, 7);
    AppendValue<int16_t>(want, -2);
    AppendValue<uint16_t>(want, 2);
    Append(want, &w0, sizeof w0);
    want.insert(want.end(), {1, 2, 3, 4, 5, 7, 8, 9, 10, 11});
    Append(want, &w1, sizeof w1);
    Bytes trailer = Trailer(host.doc, 1, 1, TodayOle());
    want.insert(want.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(ReadBytes(path), want);

    // The modules worked on copies; the document's records are as they were.
    EXPECT_EQ(std::memcmp(&host.Record(0), &before0, sizeof before0), 0);
    EXPECT_EQ(std::memcmp(&host.Record(1), &before1, sizeof before1), 0);
    EXPECT_EQ(a.CallNames(), (std::vector<std::string>{"PointCompo", "InitFlag"}));
    EXPECT_EQ(a.Calls()[1].rec.Width, 77);  // InitFlag sees what PointCompo did
    for (const auto& c : a.Calls()) EXPECT_EQ(c.index, -1) << "a module got the document's record";
    EXPECT_EQ(b.CallNames(), (std::vector<std::string>{"PointCompo"}));

    EXPECT_EQ(host.doc.Saved, 1);
    EXPECT_EQ(host.view.SavedMark, 1);
    EXPECT_EQ(host.doc.SaveDate, TodayOle());
    EXPECT_EQ(host.doc.TrackMode, 1);
    EXPECT_EQ(host.doc.DistanceMode, 1);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"circuit.trvc"}) << Listing();
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_TRUE(host.Problems().empty());
}

TEST_F(Save, EmptyDocumentGivesHeaderAndTrailerOnly) {
    ASSERT_EQ(host.Save(), 0);
    Bytes want;
    AppendValue<int32_t>(want, 7);
    AppendValue<int16_t>(want, -2);
    AppendValue<uint16_t>(want, 0);
    Bytes trailer = Trailer(host.doc, 1, 1, TodayOle());
    want.insert(want.end(), trailer.begin(), trailer.end());
    ASSERT_EQ(want.size(), 84u);
    EXPECT_EQ(ReadBytes(path), want);
}

TEST_F(Save, AreaDataWithAreaSizeZeroAddsNoBytes) {
    UseModules();
    TCompoRec r = PatternRecord(kTypeA, 1);
    r.AreaData = host.BlockWith({1, 2, 3});
    r.AreaSize = 0;
    host.AddRecord(r);
    ASSERT_EQ(host.Save(), 0);
    EXPECT_EQ(ReadBytes(path).size(), 8 + sizeof(TCompoRec) + 76);
}

TEST_F(Save, ReplacesAnExistingLongerFile) {
    test::WriteBytes(path, Bytes(100000, 0x11));
    ASSERT_EQ(host.Save(), 0);
    EXPECT_EQ(ReadBytes(path).size(), 84u);
}

TEST_F(Save, ModuleEntryIsSearchedPastEntriesWithoutHandle) {
    host.SetModules({test::MakeModuleEntry(u"old.dll", nullptr, 0x77), a.Entry()});
    host.AddRecord(PatternRecord(kTypeA, 1));
    EXPECT_EQ(host.Save(), 0);
    EXPECT_EQ(a.CallCount(EntryPoint::PointCompo), 1u);
}

TEST_F(Save, PathWithCharactersBeyondAscii) {
    path = dir.File("sch\xC3\xA9ma \xE6\x97\xA5.trvc");
    host.SetFileName(path);
    ASSERT_EQ(host.Save(), 0);
    EXPECT_EQ(ReadBytes(path).size(), 84u);
}

struct SettingsCase {
    const char* what;
    std::optional<std::vector<std::string>> lines;  // nullopt: no settings file
    uint8_t track;
    uint8_t distance;
};

class SaveSettings : public Save, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SaveSettings, TrackAndDistanceModesComeFromTheSettings) {
    const SettingsCase& c = GetParam();
    if (c.lines) settings.Write(*c.lines);
    ASSERT_EQ(host.Save(), 0) << c.what;
    EXPECT_EQ(host.doc.TrackMode, c.track) << c.what;
    EXPECT_EQ(host.doc.DistanceMode, c.distance) << c.what;
    Bytes file = ReadBytes(path);
    ASSERT_EQ(file.size(), 84u);
    EXPECT_EQ(file[8], c.track) << c.what;
    EXPECT_EQ(file[9], c.distance) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveSettings,
    ::testing::Values(SettingsCase{"no settings file", std::nullopt, 1, 1},
                      SettingsCase{"both values", std::vector<std::string>{"Pistes=4", "Distance=2"}, 4, 2},
                      SettingsCase{"negative", std::vector<std::string>{"Pistes=-3", "Distance=-250"}, 3, 250},
                      SettingsCase{"above a byte", std::vector<std::string>{"Pistes=300", "Distance=256"}, 44, 0},
                      SettingsCase{"lowest integer", std::vector<std::string>{"Pistes=-2147483648"}, 0, 1},
                      SettingsCase{"values missing", std::vector<std::string>{"Textes=3"}, 1, 1},
                      SettingsCase{"spaces around", std::vector<std::string>{"  Pistes = 6  ", "Distance=0"}, 6, 0}));

TEST_F(Save, SettingsOfAnotherSectionAreNotRead) {
    settings.WriteRaw("[Other]\nPistes=5\nDistance=6\n");
    ASSERT_EQ(host.Save(), 0);
    EXPECT_EQ(host.doc.TrackMode, 1);
    EXPECT_EQ(host.doc.DistanceMode, 1);
}

// Failures that must leave the previous file and the document as they were.
struct FailureCase {
    const char* what;
    std::function<void(Save&)> setup;
};

class SaveFailure : public Save, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SaveFailure, ReturnsOneAndKeepsTheOldFileAndTheDocument) {
    UseModules();
    host.AddRecord(PatternRecord(kTypeA, 1));
    host.AddRecord(PatternRecord(kTypeB, 2));
    GetParam().setup(*this);
    const Bytes old(5000, 0x42);
    test::WriteBytes(path, old);
    const TCircuitDoc docBefore = host.doc;
    const THostView viewBefore = host.view;
    const TCompoRec rec0 = host.Record(0), rec1 = host.Record(1);

    EXPECT_EQ(host.Save(), 1);

    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"circuit.trvc"}) << Listing();
    EXPECT_EQ(std::memcmp(&host.doc, &docBefore, sizeof docBefore), 0);
    EXPECT_EQ(std::memcmp(&host.view, &viewBefore, sizeof viewBefore), 0);
    EXPECT_EQ(std::memcmp(&host.Record(0), &rec0, sizeof rec0), 0);
    EXPECT_EQ(std::memcmp(&host.Record(1), &rec1, sizeof rec1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailure,
    ::testing::Values(
        FailureCase{"second module without PointCompo", [](Save& s) { s.b.Without(EntryPoint::PointCompo); }},
        FailureCase{"component type without module", [](Save& s) { s.host.Record(1).TypeId = 0x9999; }},
        FailureCase{"module entry of the type without handle",
                    [](Save& s) {
                        s.host.SetModules({s.a.Entry(), test::MakeModuleEntry(u"b.dll", nullptr, kTypeB)});
                    }},
        FailureCase{"Pistes not an integer",
                    [](Save& s) {
                        s.settings.Write({"Pistes=abc", "Distance=2"});
                    }},
        FailureCase{"Distance not an integer",
                    [](Save& s) {
                        s.settings.Write({"Pistes=2", "Distance=1.5"});
                    }},
        FailureCase{"Pistes empty", [](Save& s) { s.settings.Write({"Pistes="}); }},
        FailureCase{"error raised inside PointCompo",
                    [](Save& s) { s.b.onPointCompo = [](TCompoRec&) { throw std::runtime_error("module failure"); }; }},
        FailureCase{"used side block without data",
                    [](Save& s) {
                        s.host.Record(1).SideBlocks[0] = {kSideType, 4, {}, nullptr};
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return "case" + std::to_string(param.index); });

TEST_F(Save, TargetInAFolderThatDoesNotExistFails) {
    path = dir.File("missing/circuit.trvc");
    host.SetFileName(path);
    EXPECT_EQ(host.Save(), 1);
    EXPECT_EQ(host.doc.Saved, 0);
    EXPECT_EQ(host.view.SavedMark, 0);
    EXPECT_EQ(host.SaveSelection(), 1);
}

TEST_F(Save, TargetThatCannotBeReplacedFailsAndLeavesNoTemporaryFile) {
    // A folder in the target's place: the written file cannot be put there.
    path = dir.File("taken");
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    host.SetFileName(path);
    EXPECT_EQ(host.Save(), 1);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"taken"}) << Listing();
    EXPECT_EQ(host.doc.Saved, 0);
}

TEST_F(Save, UnwritableFolderFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    test::WriteBytes(path, Bytes{1, 2, 3});
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    EXPECT_EQ(host.Save(), 1);
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
}

// --- selection save -------------------------------------------------------

TCompoLink Link(uint32_t typeId, uint16_t number, uint8_t peer) {
    TCompoLink l{};
    l.OffsetX = static_cast<int16_t>(-number);
    l.OffsetY = static_cast<int16_t>(number * 2);
    l.TypeId = typeId;
    l.Number = number;
    l.PeerSlot = peer;
    l.LinkAux = static_cast<uint8_t>(0xC0 + peer);
    return l;
}

void FillPoints(TCompoRec& r, size_t k, int16_t v) {
    for (auto& p : r.Points[k]) p = {v, static_cast<int16_t>(v + 1)};
}

TEST_F(Save, SelectionWritesSelectedComponentsAndCutsLinksToUnselectedOnes) {
    a.Without(EntryPoint::PointCompo);  // a selection save neither needs nor calls it
    a.onInitFlag = [](TCompoRec& r) { r.Style = 4; };
    UseModules();

    TCompoRec s0 = PatternRecord(kTypeA, 1);  // selected, links to all kinds of components
    s0.Number = 1;
    s0.Selected = 1;
    s0.LinkCount = 5;
    s0.Links[0] = Link(kTypeB, 2, 3);   // to the unselected B2: cut
    s0.Links[1] = Link(kTypeA, 3, 1);   // to the selected A3: stays
    s0.Links[2] = Link(kTypeB, 99, 4);  // to no component of the document: stays
    s0.Links[4] = Link(kTypeB, 2, 6);   // to B2 again: cut
    s0.Links[6] = Link(kTypeB, 2, 7);   // behind LinkCount: stays
    for (size_t k = 0; k < 7; ++k) FillPoints(s0, k, static_cast<int16_t>(10 * (k + 1)));
    TCompoRec u1 = PatternRecord(kTypeB, 2);  // not selected
    u1.Number = 2;
    u1.LinkCount = 1;
    u1.Links[0] = Link(kTypeA, 1, 0);
    TCompoRec s2 = PatternRecord(kTypeA, 3);  // selected
    s2.Number = 3;
    s2.Selected = 1;
    s2.AreaData = host.BlockWith({0xE1, 0xE2});
    s2.AreaSize = 2;
    // The unselected component comes first, so that a link whose component is
    // missing cannot pass for a link to it.
    host.AddRecord(u1);
    host.AddRecord(s0);
    host.AddRecord(s2);

    ASSERT_EQ(host.SaveSelection(), 0);

    TCompoRec w0 = s0;
    w0.Style = 4;
    for (size_t k : {0u, 4u}) {
        TCompoLink cut = s0.Links[k];
        cut.TypeId = 0;
        cut.Number = 0;
        cut.PeerSlot = 0;  // OffsetX, OffsetY and LinkAux stay
        w0.Links[k] = cut;
        for (auto& p : w0.Points[k]) p = {0, 0};
    }
    TCompoRec w2 = s2;
    w2.Style = 4;
    Bytes want;
    AppendValue<int32_t>(want, 7);
    AppendValue<int16_t>(want, -2);
    AppendValue<uint16_t>(want, 2);
    Append(want, &w0, sizeof w0);
    Append(want, &w2, sizeof w2);
    want.insert(want.end(), {0xE1, 0xE2});
    Bytes trailer = Trailer(host.doc, 1, 1, TodayOle());
    want.insert(want.end(), trailer.begin(), trailer.end());
    Bytes got = ReadBytes(path);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    // Say which link differs when the images do not match.
    TCompoRec g0;
    std::memcpy(&g0, got.data() + 8, sizeof g0);
    for (size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(std::memcmp(&g0.Links[k], &w0.Links[k], sizeof(TCompoLink)), 0) << "link " << k;
        EXPECT_EQ(std::memcmp(g0.Points[k], w0.Points[k], sizeof w0.Points[k]), 0) << "points of link " << k;
    }

    // The document keeps its links.
    EXPECT_EQ(std::memcmp(&host.Record(1), &s0, sizeof s0), 0);
    EXPECT_EQ(a.CallCount(EntryPoint::PointCompo), 0u);
    EXPECT_EQ(a.CallCount(EntryPoint::InitFlag), 2u);
    EXPECT_EQ(b.Calls().size(), 0u);  // the unselected component is not written
    EXPECT_EQ(host.doc.Saved, 1);
    EXPECT_EQ(host.view.SavedMark, 1);
}

struct FirstMatchCase {
    uint8_t firstSelected;
    uint8_t secondSelected;
    bool cut;
};

class SelectionFirstMatch : public Save, public ::testing::WithParamInterface<FirstMatchCase> {};

TEST_P(SelectionFirstMatch, FirstComponentWithTheLinksTypeAndNumberDecides) {
    UseModules();
    TCompoRec s = PatternRecord(kTypeA, 1);
    s.Number = 1;
    s.Selected = 1;
    s.LinkCount = 1;
    s.Links[0] = Link(kTypeB, 5, 0);
    TCompoRec first = PatternRecord(kTypeB, 2), second = PatternRecord(kTypeB, 3);
    first.Number = second.Number = 5;
    first.Selected = GetParam().firstSelected;
    second.Selected = GetParam().secondSelected;
    host.AddRecord(s);
    host.AddRecord(first);
    host.AddRecord(second);
    ASSERT_EQ(host.SaveSelection(), 0);
    TCompoRec g;
    std::memcpy(&g, ReadBytes(path).data() + 8, sizeof g);
    EXPECT_EQ(g.Links[0].TypeId, GetParam().cut ? 0u : kTypeB);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectionFirstMatch,
                         ::testing::Values(FirstMatchCase{0, 1, true}, FirstMatchCase{1, 0, false},
                                           FirstMatchCase{0, 0, true}));

TEST_F(Save, SelectionWithoutSelectedComponentsWritesAnEmptyCircuit) {
    UseModules();
    host.AddRecord(PatternRecord(kTypeA, 1));
    host.AddRecord(PatternRecord(kTypeB, 2));
    ASSERT_EQ(host.SaveSelection(), 0);
    Bytes file = ReadBytes(path);
    ASSERT_EQ(file.size(), 84u);
    EXPECT_EQ(file[6], 0);
    EXPECT_EQ(file[7], 0);
    EXPECT_EQ(host.doc.Saved, 1);
    EXPECT_EQ(host.view.SavedMark, 1);
    EXPECT_TRUE(a.Calls().empty());
}

TEST_F(Save, SelectionOfAComponentWithoutModuleIsWritten) {
    UseModules();
    TCompoRec r = PatternRecord(0x5555, 1);
    r.Selected = 1;
    host.AddRecord(r);
    ASSERT_EQ(host.SaveSelection(), 0);
    EXPECT_EQ(ReadBytes(path).size(), 84u + sizeof(TCompoRec));
}

TEST_F(Save, ModulesMovingTheArraysDuringTheirCallsDoNotDisturbTheSave) {
    a.moveComposInCalls = b.moveComposInCalls = true;
    a.moveModulesInCalls = b.moveModulesInCalls = true;
    UseModules();
    for (uint8_t i = 0; i < 4; ++i) {
        TCompoRec r = PatternRecord(i % 2 ? kTypeB : kTypeA, i);
        r.Selected = i % 2;
        r.Number = i;
        host.AddRecord(r);
    }
    ASSERT_EQ(host.Save(), 0);
    EXPECT_EQ(ReadBytes(path).size(), 84u + 4 * sizeof(TCompoRec));
    ASSERT_EQ(host.SaveSelection(), 0);
    EXPECT_EQ(ReadBytes(path).size(), 84u + 2 * sizeof(TCompoRec));
}

}  // namespace
}  // namespace tarvers
