// EnregistrerAct and EnregistrerSelAct on the real DLL: the bytes of the saved
// file, the settings from the registry, and the failures that keep the previous
// file.
#include <climits>
#include <cstring>

#include "saved_file.h"
#include "win_host.h"

namespace wintest {
namespace {

// SetUp gives each of these ids its own module entry, so the id in a record decides which fake
// module completes it during a save.
constexpr uint32_t kTypeA = 0x0A000001;
constexpr uint32_t kTypeB = 0x0B000002;
constexpr uint32_t kTypeNoPoint = 0x0E000003;
const Bytes kPreviousFile = {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};

// Offsets and LinkAux are derived from the slot, so no two slots look alike: slot 3 gets 13, -23
// and 0xC3. Cut leaves these three fields alone, so a save that cleared them, or mixed up two
// slots, would show in the byte comparison.
void Link(TCompoRec& r, size_t k, uint32_t typeId, uint16_t number, uint8_t peerSlot) {
    r.Links[k].TypeId = typeId;
    r.Links[k].Number = number;
    r.Links[k].PeerSlot = peerSlot;
    r.Links[k].OffsetX = static_cast<int16_t>(10 + k);
    r.Links[k].OffsetY = static_cast<int16_t>(-20 - static_cast<int>(k));
    r.Links[k].LinkAux = static_cast<uint8_t>(0xC0 + k);
}

// A link cut by the selection save: its target and its points go, its place on
// the component stays.
void Cut(TCompoRec& r, size_t k) {
    r.Links[k].TypeId = 0;
    r.Links[k].Number = 0;
    r.Links[k].PeerSlot = 0;
    // Clears the whole row of points of slot k, not just its first point. LinkCount stays as it
    // is, because a cut link still takes up its slot.
    std::memset(r.Points[k], 0, sizeof r.Points[k]);
}

// Base fixture for the save tests: three fake modules in the host's table, a document with
// recognisable field values, and a target path. Tests set the records and registry values, run a
// save, then compare the file with bytes they build themselves.
class SaveTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        moduleA = std::make_unique<FakeModule>(L"fakecompo", ConfigA());
        moduleB = std::make_unique<FakeModule>(L"fakecompo", ConfigB());
        moduleNoPoint = std::make_unique<FakeModule>(L"fakecompo_nopoint", ConfigNoPoint());
        ModuleSetup unused;  // the whole save looks past entries without a handle
        host->SetModules({{u"a.dll", moduleA->handle(), kTypeA, 2, 4, 0},
                          unused,
                          {u"b.dll", moduleB->handle(), kTypeB, 0, 0, 0},
                          {u"np.dll", moduleNoPoint->handle(), kTypeNoPoint, 0, 0, 0}});
        TCircuitDoc& d = host->doc();
        d.DocMode = 0x1234;
        // The literal ends in a ninth byte, its terminating zero, which the count of 8 leaves out.
        // Eight different bytes make a changed byte order visible.
        std::memcpy(d.CreateDate, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
        SetText(d.Title, TARVERS_TITLE_UNITS, u"Circuit seven");
        d.SheetWidth = 4000;
        d.SheetHeight = 3000;
        d.SheetKind = 5;
        d.TrailerInt1 = -7;
        d.TrailerInt2 = 0x01020304;
        target = PathFor(L"circuit.trvc");
        host->SetFileName(target);
    }

    static FakeCompoConfig ConfigA() {
        FakeCompoConfig c{};
        c.PointX = 11;
        c.PointY = -12;
        c.InitStyle = 0x4242;
        return c;
    }
    // InitStyle stays 0 here, and the whole-save test then expects Style to keep the record's own
    // value. PointWidth is set only in this configuration, so a changed Width points to module B.
    static FakeCompoConfig ConfigB() {
        FakeCompoConfig c{};
        c.PointX = 21;
        c.PointY = 22;
        c.PointWidth = 77;
        return c;
    }
    static FakeCompoConfig ConfigNoPoint() {
        FakeCompoConfig c{};
        c.InitStyle = 0x0B0B;
        return c;
    }

    // Passes on the DLL's result, which the tests expect to be 0 after a success and 1 after a
    // failure.
    uint8_t SaveWhole() {
        return plugin->EnregistrerAct(host->appWindow(), host->docRef(), host->viewRef(), nullptr, host->tableRef());
    }
    uint8_t SaveSelection() {
        return plugin->EnregistrerSelAct(host->appWindow(), host->docRef(), host->viewRef(), nullptr, host->tableRef());
    }
    // A missing file is a non-fatal failure, since a function that returns a value cannot use
    // ASSERT. The caller then goes on with empty bytes, and its comparison fails too.
    Bytes Saved() {
        std::optional<Bytes> bytes = ReadBytes(target);
        EXPECT_TRUE(bytes.has_value()) << "no file was saved";
        return bytes.value_or(Bytes{});
    }
    // The document after a successful save: the settings, the date and the two
    // marks changed, nothing else.
    void ExpectSavedDocument(const TCircuitDoc& before, uint8_t trackMode, uint8_t distanceMode) {
        const TCircuitDoc& d = host->doc();
        EXPECT_EQ(d.Saved, 1);
        EXPECT_EQ(host->view().SavedMark, 1);
        EXPECT_EQ(d.TrackMode, trackMode);
        EXPECT_EQ(d.DistanceMode, distanceMode);
        // Today with a time of day of 0; yesterday only when midnight passed during the save.
        const double today = TodayOleDate();
        // The clock is read after the save, so the stored date can only be equal or one day
        // behind. Dates without a time of day are whole numbers, which a double compares exactly.
        EXPECT_TRUE(d.SaveDate == today || d.SaveDate == today - 1) << "SaveDate " << d.SaveDate << ", today " << today;
        std::vector<std::string> changed = DocDiff(before, d);
        // A field is listed only if its value changed. The document must therefore start with a
        // TrackMode and DistanceMode that differ from what the test expects, including the values
        // 0 and 1.
        EXPECT_EQ(Join(changed), Join({"SaveDate", "Saved", "TrackMode", "DistanceMode"}));
    }

    // The host's table gets only the handles of these modules, so the fixture keeps the objects
    // alive through the save and for reading their journals afterwards.
    std::unique_ptr<FakeModule> moduleA;
    std::unique_ptr<FakeModule> moduleB;
    std::unique_ptr<FakeModule> moduleNoPoint;
    std::wstring target;
};

TEST_F(SaveTest, WritesHeaderRecordImagesBlockDataAndTrailer) {
    CircuitSettings settings;
    // The save takes the low byte of the absolute value: -3 becomes 3, and 258, which is 0x102,
    // becomes 2. The trailer and the document must both show 3 and 2.
    settings.SetDword(L"Pistes", -3);
    settings.SetDword(L"Distance", 258);

    TCompoRec r0 = SampleRecord(kTypeA, 1, 1);
    r0.ModData = host->NewBlock(Bytes{0xAA, 0xBB, 0xCC, 0xDD});  // never stored
    r0.ModDataSize = 4;
    r0.AreaData = host->NewBlock(Bytes{1, 2, 3, 4, 5});
    r0.AreaSize = 5;
    r0.SideBlocks[0] = {kTypeA, 3, {}, host->NewBlock(Bytes{9, 8, 7})};
    r0.SideBlocks[1] = {kTypeB, 2, {}, host->NewBlock(Bytes{6, 6})};
    TCompoRec r1 = SampleRecord(kTypeB, 2, 2);
    r1.AreaData = host->NewBlock(Bytes{0x77});  // a block of size 0 adds no bytes
    r1.AreaSize = 0;
    host->SetRecords({r0, r1});
    // A copy taken after SetRecords, so that the later comparison shows only what the save itself
    // changed.
    const TCircuitDoc before = host->doc();

    ASSERT_EQ(SaveWhole(), 0);

    // The records as the modules completed them: A's PointCompo and InitFlag, B's PointCompo.
    TCompoRec e0 = r0;
    e0.Points[0][0] = {11, -12};
    e0.Style = 0x4242;
    TCompoRec e1 = r1;
    e1.Points[0][0] = {21, 22};
    e1.Width = 77;
    Bytes expected = Header(0x1234, 2);
    Append(expected, StoredImageOf(e0));
    // Block data follows directly after the image of its own record and before the next record:
    // first the area's five bytes, then the side blocks in slot order. The four ModData bytes must
    // not appear.
    Append(expected, {1, 2, 3, 4, 5, 9, 8, 7, 6, 6});
    Append(expected, StoredImageOf(e1));
    // The date is read back from the document, so this has to come after the save.
    // ExpectSavedDocument checks separately that the date is right.
    Append(expected, Trailer(host->doc(), 3, 2, host->doc().SaveDate));
    Bytes file = Saved();
    EXPECT_TRUE(file == expected) << FirstDifference(expected, file);

    ExpectSavedDocument(before, 3, 2);
    EXPECT_EQ(Join(RecordDiff(r0, host->record(0))), "(none)") << "the document's record was changed";
    EXPECT_EQ(Join(RecordDiff(r1, host->record(1))), "(none)") << "the document's record was changed";

    // Each module completed a copy, not the document's record: PointCompo, then InitFlag.
    for (auto [module, original, rec] :
         {std::tuple{moduleA.get(), &r0, &host->record(0)}, std::tuple{moduleB.get(), &r1, &host->record(1)}}) {
        std::vector<FakeCall> calls = module->Journal();
        // Fatal, because the lines below index both calls.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].Entry, uint32_t{FAKE_POINT_COMPO});
        EXPECT_EQ(calls[1].Entry, uint32_t{FAKE_INIT_FLAG});
        EXPECT_NE(calls[0].Record, rec);
        // Both entries get the same copy, so what PointCompo filled in is still there when
        // InitFlag runs and when the record is written.
        EXPECT_EQ(calls[0].Record, calls[1].Record);
        // Seen holds the record as it was on entry to the first call, so the module must receive
        // an unaltered copy of the document's record.
        EXPECT_EQ(Join(RecordDiff(*original, calls[0].Seen)), "(none)");
    }
}

// An empty optional means the value is absent from the key. keyPresent set to false removes the
// key itself, which is a separate case with the same expected defaults.
struct SettingsCase {
    const char* label;
    std::optional<int32_t> pistes;
    std::optional<int32_t> distance;
    bool keyPresent;
    uint8_t trackMode;
    uint8_t distanceMode;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// SettingsCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.label;
}

// SaveTest already derives from the GoogleTest base class, so only the parameter interface is
// added. TestWithParam would bring in that base a second time.
class SaveSettingsTest : public SaveTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SaveSettingsTest, TakesTheLowByteOfTheAbsoluteValueOrOne) {
    const SettingsCase& c = GetParam();
    CircuitSettings settings;
    if (c.pistes) settings.SetDword(L"Pistes", *c.pistes);
    if (c.distance) settings.SetDword(L"Distance", *c.distance);
    if (!c.keyPresent) settings.RemoveKey();
    const TCircuitDoc before = host->doc();

    ASSERT_EQ(SaveWhole(), 0);

    Bytes file = Saved();
    Bytes expected = Header(0x1234, 0);
    Append(expected, Trailer(host->doc(), c.trackMode, c.distanceMode, host->doc().SaveDate));
    EXPECT_TRUE(file == expected) << FirstDifference(expected, file);
    ExpectSavedDocument(before, c.trackMode, c.distanceMode);
}

// -300 gives 300, or 0x12C, whose low byte is 44. 256 gives 0, which is kept: the default of 1 is
// for missing values only. INT32_MIN has the absolute value 0x80000000 and gives 0, while
// INT32_MAX gives 0xFF.
INSTANTIATE_TEST_SUITE_P(Registry, SaveSettingsTest,
                         ::testing::Values(SettingsCase{"Negative", -3, 7, true, 3, 7},
                                           SettingsCase{"Above255", 300, -300, true, 44, 44},
                                           SettingsCase{"LowByteZero", 256, 1, true, 0, 1},
                                           SettingsCase{"Smallest", INT32_MIN, INT32_MAX, true, 0, 0xFF},
                                           SettingsCase{"PistesMissing", std::nullopt, 5, true, 1, 5},
                                           SettingsCase{"DistanceMissing", 9, std::nullopt, true, 9, 1},
                                           SettingsCase{"BothMissing", std::nullopt, std::nullopt, true, 1, 1},
                                           SettingsCase{"NoKey", std::nullopt, std::nullopt, false, 1, 1}),
                         [](const ::testing::TestParamInfo<SettingsCase>& p) { return std::string(p.param.label); });

// A failed save leaves the previous file as it was, writes nothing beside it and
// does not mark the document saved.
class SaveFailureTest : public SaveTest {
protected:
    // Needs kPreviousFile written to the target and the document copied to before ahead of the
    // save. The single file allowed in the directory is the target, so a leftover temporary file
    // fails the check. SavedMark belongs to the view, not the document, so it is checked apart
    // from DocDiff.
    void ExpectFailureKeepsEverything(uint8_t result) {
        EXPECT_EQ(result, 1);
        std::optional<Bytes> file = ReadBytes(target);
        ASSERT_TRUE(file.has_value()) << "the previous file is gone";
        EXPECT_TRUE(*file == kPreviousFile) << "the previous file was changed";
        std::vector<std::wstring> files = FilesIn(dir());
        EXPECT_EQ(files.size(), 1u) << "the save left files beside its target";
        EXPECT_EQ(Join(DocDiff(before, host->doc())), "(none)");
        EXPECT_EQ(host->view().SavedMark, 0);
    }
    TCircuitDoc before;
};

TEST_F(SaveFailureTest, SettingOfAnotherTypeFailsTheSave) {
    for (const wchar_t* name : {L"Pistes", L"Distance"}) {
        SCOPED_TRACE(std::string(name, name + std::wcslen(name)) + " holds text");
        CircuitSettings settings;
        settings.SetDword(L"Pistes", 2);
        settings.SetDword(L"Distance", 2);
        // Replaces one of the two valid integers with text, so only this value can cause the
        // failure. The text "3" must not be converted to a number.
        settings.SetString(name, L"3");
        host->SetRecords({SampleRecord(kTypeA, 1, 1)});
        WriteBytes(target, kPreviousFile);
        before = host->doc();
        DebugOutput debug;
        ExpectFailureKeepsEverything(SaveWhole());
        // The document and file need no reset between the two saves, because the check before has
        // just confirmed that the first left both unchanged.
        ExpectFailureKeepsEverything(SaveSelection());
        // The reason names the value and the key that hold it.
        const std::string reason = "the setting " + Narrow(name) +
                                   " (a value of the registry key HKEY_CURRENT_USER\\SoftWare\\Tarvel\\Circuit) "
                                   "holds a value that is not an integer";
        EXPECT_NE(debug.Text().find(reason), std::string::npos) << debug.Text();
    }
}

TEST_F(SaveFailureTest, RecordWithoutPointCompoFailsTheWholeSave) {
    struct Case {
        const char* label;
        uint32_t typeId;
    };
    for (const Case& c :
         {Case{"module without PointCompo", kTypeNoPoint}, Case{"type in no module entry", 0x0F0F0F0F}}) {
        SCOPED_TRACE(c.label);
        // The first record saves; the second one has no PointCompo to call.
        host->SetRecords({SampleRecord(kTypeA, 1, 1), SampleRecord(c.typeId, 1, 2)});
        WriteBytes(target, kPreviousFile);
        before = host->doc();
        // The failure comes at the second record, after one that can be saved, so output already
        // produced for the first must not reach the target.
        ExpectFailureKeepsEverything(SaveWhole());
    }
}

TEST_F(SaveTest, SelectionSaveCutsLinksToUnselectedComponentsInTheFileOnly) {
    CircuitSettings settings;
    settings.SetDword(L"Pistes", 4);
    settings.SetDword(L"Distance", 6);

    TCompoRec a1 = SampleRecord(kTypeA, 1, 1);
    a1.Selected = 1;
    // Only slots 0 to 3 count as links, which is what keeps slot 5 out of the cutting although its
    // target, component 2, is unselected.
    a1.LinkCount = 4;
    Link(a1, 0, kTypeNoPoint, 2, 3);  // to an unselected component: cut
    Link(a1, 1, kTypeA, 3, 1);        // to a selected component: stays
    Link(a1, 2, 0, 0, 0);             // not connected: stays with its points
    Link(a1, 3, kTypeNoPoint, 9, 2);  // to no component of the document: stays
    Link(a1, 5, kTypeNoPoint, 2, 4);  // behind LinkCount: not a link, stays
    TCompoRec n2 = SampleRecord(kTypeNoPoint, 2, 2);
    Link(n2, 0, kTypeA, 1, 0);
    // The owner is not selected, so these three bytes must be absent from the file along with its
    // record.
    n2.SideBlocks[0] = {kTypeNoPoint, 3, {}, host->NewBlock(Bytes{0x31, 0x32, 0x33})};
    TCompoRec a3 = SampleRecord(kTypeA, 3, 3);
    a3.Selected = 1;
    // Two records share this type and number. The first match, n5, decides, so the link is cut
    // even though the later n5b is selected.
    Link(a3, 0, kTypeNoPoint, 5, 0);  // the first component numbered 5 is unselected: cut
    Link(a3, 1, kTypeA, 1, 1);
    TCompoRec n5 = SampleRecord(kTypeNoPoint, 5, 4);
    TCompoRec n5b = SampleRecord(kTypeNoPoint, 5, 5);
    n5b.Selected = 1;
    Link(n5b, 0, kTypeNoPoint, 2, 0);
    n5b.SideBlocks[0] = {kTypeNoPoint, 2, {}, host->NewBlock(Bytes{0x44, 0x45})};
    host->SetRecords({a1, n2, a3, n5, n5b});
    const TCircuitDoc before = host->doc();

    // Without PointCompo calls, a module without it saves as well.
    ASSERT_EQ(SaveSelection(), 0);

    // Expected records differ from the originals by the cut and by the Style from InitFlag. Their
    // other points stay, since this save does not call PointCompo.
    TCompoRec e1 = a1;
    Cut(e1, 0);
    e1.Style = 0x4242;
    TCompoRec e3 = a3;
    Cut(e3, 0);
    e3.Style = 0x4242;
    TCompoRec e5 = n5b;
    Cut(e5, 0);
    e5.Style = 0x0B0B;
    // The count covers the three selected records out of five, and their images follow in document
    // order.
    Bytes expected = Header(0x1234, 3);
    Append(expected, StoredImageOf(e1));
    Append(expected, StoredImageOf(e3));
    Append(expected, StoredImageOf(e5));
    Append(expected, {0x44, 0x45});
    Append(expected, Trailer(host->doc(), 4, 6, host->doc().SaveDate));
    Bytes file = Saved();
    EXPECT_TRUE(file == expected) << FirstDifference(expected, file);

    ExpectSavedDocument(before, 4, 6);
    const TCompoRec* originals[] = {&a1, &n2, &a3, &n5, &n5b};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(Join(RecordDiff(*originals[i], host->record(i))), "(none)") << "record " << i << " was changed";
    EXPECT_TRUE(moduleA->Calls(FAKE_POINT_COMPO).empty());
    // One call for each selected record: a1 and a3 here, n5b on the other module. The unselected
    // n2 and n5 reach no module.
    EXPECT_EQ(moduleA->Calls(FAKE_INIT_FLAG).size(), 2u);
    EXPECT_EQ(moduleNoPoint->Calls(FAKE_INIT_FLAG).size(), 1u);
}

TEST_F(SaveTest, SavesOfNoComponentWriteHeaderAndTrailerOnly) {
    CircuitSettings settings;
    struct Case {
        const char* label;
        std::vector<TCompoRec> records;
        bool selection;
    };
    // The second case relies on SampleRecord leaving Selected at 0. The settings hold no values,
    // so both modes are expected to be 1.
    const Case cases[] = {
        {"empty document, whole save", {}, false},
        {"nothing selected, selection save", {SampleRecord(kTypeA, 1, 1), SampleRecord(kTypeB, 1, 2)}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host->SetRecords(c.records);
        // Both cases share one document, so the mark left by the first save is cleared to make the
        // check after the second one count.
        host->doc().Saved = 0;
        ASSERT_EQ(c.selection ? SaveSelection() : SaveWhole(), 0);
        Bytes expected = Header(0x1234, 0);
        Append(expected, Trailer(host->doc(), 1, 1, host->doc().SaveDate));
        Bytes file = Saved();
        // A literal size, independent of the Header and Trailer helpers that build the expected
        // bytes.
        EXPECT_EQ(file.size(), 84u);
        EXPECT_TRUE(file == expected) << FirstDifference(expected, file);
        EXPECT_EQ(host->doc().Saved, 1);
    }
}

}  // namespace
}  // namespace wintest
