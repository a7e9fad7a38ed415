// Saving in format 7: EnregistrerAct writes every component, completed by its
// module on a copy; EnregistrerSelAct writes the selected ones with their links
// to the others cut.  A failed save keeps the previous file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/save_temporary.h"
#include "diagnosed.h"
#include "fake_module.h"
#include "scratch.h"
#include "test_host.h"

namespace tarvers {
namespace {

using test::Diagnosed;
using test::EntryPoint;
using test::FakeModule;
using test::ReadBytes;
using test::Said;
using test::TestHost;
using Bytes = std::vector<uint8_t>;

// The fixture's module a serves kTypeA and its module b serves kTypeB. kSideType appears just as
// the TypeId of side blocks, and neither module serves it.
constexpr uint32_t kTypeA = 0x1001;
constexpr uint32_t kTypeB = 0x2002;
constexpr uint32_t kSideType = 0x3003;

// Copies the memory of the object as it stands, so expected numbers are in the byte order of the
// machine and expected records include their padding bytes.
void Append(Bytes& out, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
// The type of the value decides how many bytes are added, so callers name it where a literal would
// be an int: AppendValue<int16_t>(want, -2) adds two bytes, not four.
template <typename T>
void AppendValue(Bytes& out, T v) {
    Append(out, &v, sizeof v);
}

// Today as an OLE Automation date of whole days, computed through the C library.
double TodayOle() {
    // The calendar date is taken in local time and then read as if it were UTC. The seconds are
    // thus a whole multiple of 86400, and the division loses nothing. 25569 is the OLE date of 1
    // January 1970, so 2 January 1970 gives 86400 / 86400 + 25569 = 25570.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The hour, minute, second and daylight-saving fields stay zero. Carrying them over from local
    // would put a time of day into the sum.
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
    // With seed 3 the bytes run 3, 10, 17 and so on, modulo 256. Because 7 is odd, the run goes
    // through all 256 values before it repeats, so a byte stored at a shifted place differs from
    // the expected one.
    for (size_t i = 0; i < sizeof r; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    // From here on, the fields that steer a save get definite values in place of the pattern.
    // Patterned sizes or counts would make it look for links and bytes that the record does not
    // have.
    r.TypeId = typeId;
    r.LinkCount = 0;
    // This clears the links behind LinkCount too. The other fields of a link keep their pattern,
    // so they still show in the image.
    for (TCompoLink& l : r.Links) l.TypeId = 0;
    for (TSideBlock& s : r.SideBlocks) s = TSideBlock{};
    r.Selected = 0;
    // Pattern bytes left in a pointer would look like the address of a block that does not exist.
    r.ModData = nullptr;
    r.ModDataSize = 0;
    r.AreaData = nullptr;
    r.AreaSize = 0;
    return r;
}

// The record image that a save stores: each block pointer 0 when null and 1 when
// not, whatever the address.
TCompoRec StoredImage(TCompoRec r) {
    // The lambda changes the pointer through a reference, but r is StoredImage's own copy. The
    // caller's record keeps its real addresses and can still be used or compared afterwards.
    auto mark = [](void*& p) { p = p != nullptr ? reinterpret_cast<void*>(uintptr_t{1}) : nullptr; };
    mark(r.ModData);
    mark(r.AreaData);
    // Just the pointers change here. The sizes and type ids of the side blocks stay in the image
    // as they are.
    for (TSideBlock& b : r.SideBlocks) mark(b.Data);
    return r;
}

// Builds the expected end of a file in the order of its fields, 76 bytes in all. The modes and the
// date are arguments, because the save sets them itself and a wrong value read back from the
// document would confirm itself. The other fields are taken from d, which the save must leave
// alone there.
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

// Holds a titled document without records, its target path and two fake modules. A test adds
// records, calls UseModules if they need completing, and then saves to path in a folder of its
// own.
class Save : public ::testing::Test {
protected:
    Save() : a(kTypeA, &host), b(kTypeB, &host) {
        host.SetFileName(path);
        // A negative value shows that the two header bytes after the format number keep the sign.
        host.doc.DocMode = -2;
        const uint8_t created[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        std::memcpy(host.doc.CreateDate, created, 8);
        // The fraction makes this a date that no save writes, since a save stores whole days. A
        // successful save must replace it and a failed one must leave it.
        host.doc.SaveDate = 12.5;
        std::u16string title = u"Amplifier";
        std::copy(title.begin(), title.end(), host.doc.Title);
        host.doc.SheetWidth = 2100;
        host.doc.SheetHeight = 2970;
        host.doc.SheetKind = 5;
        host.doc.TrailerInt1 = -7;
        host.doc.TrailerInt2 = 0x01020304;
        // Neither mode has a value that the settings tests expect, so a save that left the modes
        // untouched would be noticed.
        host.doc.TrackMode = 9;
        host.doc.DistanceMode = 9;
    }

    std::string Listing() const {
        std::string s;
        for (const std::string& e : dir.Entries()) s += e + " ";
        return s;
    }

    // Runs the save and gives back its result together with the reason it reported, so that a test
    // can check both.
    Said SaveSaying() {
        return Diagnosed([this] { return host.Save(); });
    }
    Said SaveSelectionSaying() {
        return Diagnosed([this] { return host.SaveSelection(); });
    }
    // The host and path must name the same file, because the tests read path to see what the host
    // wrote. Assigning path alone would leave the host saving to the old target.
    void UseTarget(const std::string& target) {
        path = target;
        host.SetFileName(path);
    }

public:  // the case tables set the fixture up
    // The hooks, such as onPointCompo, may still be set after this call, as the link tests do. The
    // failure case that changes b's name and takes away an entry point calls this again
    // afterwards.
    void UseModules() { host.SetModules({a.Entry(), b.Entry()}); }

    // The order of these members matters, since C++ constructs them as declared and destroys them
    // in reverse. The path is built from dir, and both modules receive the address of host.
    test::TempDir dir;
    test::ScopedSettings settings;  // no settings file unless a test writes one
    std::string path = dir.File("circuit.trvc");
    TestHost host;
    FakeModule a;
    FakeModule b;
};

TEST_F(Save, WritesHeaderRecordImagesAreaAndSideDataAndTrailer) {
    // The hooks change the record they are handed. The expected images below repeat these changes,
    // which shows that the completed copy is written and not the document's record.
    a.onPointCompo = [](TCompoRec& r) {
        r.Width = 77;
        r.Points[0][0] = {5, 6};
    };
    a.onInitFlag = [](TCompoRec& r) { r.Style = 9; };
    // A module may lack InitFlag and the save still succeeds, whereas a missing PointCompo makes a
    // whole save fail, as a case of SaveFailure shows.
    b.Without(EntryPoint::InitFlag);
    b.onPointCompo = [](TCompoRec& r) { r.Height = 12; };
    UseModules();

    TCompoRec r0 = PatternRecord(kTypeA, 3);
    // These two bytes do not appear among the expected ones. ModData leaves only its mark of 1 and
    // its size in the record image.
    r0.ModData = host.BlockWith({0xAA, 0xBB});
    r0.ModDataSize = 2;
    r0.AreaData = host.BlockWith({1, 2, 3, 4, 5});
    r0.AreaSize = 5;
    // The two side blocks have different lengths and distinct bytes, so blocks written in the
    // wrong order or with each other's size would show.
    r0.SideBlocks[0] = {kSideType, 3, {}, host.BlockWith({7, 8, 9})};
    r0.SideBlocks[1] = {kTypeB, 2, {}, host.BlockWith({10, 11})};
    TCompoRec r1 = PatternRecord(kTypeB, 40);
    // A whole save takes the record whether it is selected or not, and stores the flag as part of
    // the image.
    r1.Selected = 1;
    host.AddRecord(r0);
    host.AddRecord(r1);
    // Copies from before the save, to compare with the document's records afterwards.
    const TCompoRec before0 = host.Record(0), before1 = host.Record(1);

    ASSERT_EQ(host.Save(), 0);

    TCompoRec w0 = r0, w1 = r1;
    w0.Width = 77;
    w0.Points[0][0] = {5, 6};
    w0.Style = 9;
    w1.Height = 12;
    Bytes want;
    // The header is 4 bytes of format number, 2 of DocMode and 2 of record count. The first record
    // image therefore starts at offset 8, which other tests rely on when they pick a record out of
    // a file.
    AppendValue<int32_t>(want, 7);
    AppendValue<int16_t>(want, -2);
    AppendValue<uint16_t>(want, 2);
    const TCompoRec s0 = StoredImage(w0), s1 = StoredImage(w1);
    Append(want, &s0, sizeof s0);
    // The bytes of a record follow its image directly: the five area bytes, then side block 0 with
    // 7, 8, 9 and side block 1 with 10, 11. Nothing separates them, so record 1 starts 10 bytes
    // after the end of the first image.
    want.insert(want.end(), {1, 2, 3, 4, 5, 7, 8, 9, 10, 11});
    Append(want, &s1, sizeof s1);
    // With no settings file both modes are 1. The date is computed here anew and not read from the
    // document.
    Bytes trailer = Trailer(host.doc, 1, 1, TodayOle());
    want.insert(want.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(ReadBytes(path), want);

    // The modules worked on copies; the document's records are as they were.
    EXPECT_EQ(std::memcmp(&host.Record(0), &before0, sizeof before0), 0);
    EXPECT_EQ(std::memcmp(&host.Record(1), &before1, sizeof before1), 0);
    // The order counts as well as the names: PointCompo runs before InitFlag, on the same copy.
    EXPECT_EQ(a.CallNames(), (std::vector<std::string>{"PointCompo", "InitFlag"}));
    EXPECT_EQ(a.Calls()[1].rec.Width, 77);  // InitFlag sees what PointCompo did
    for (const auto& c : a.Calls()) EXPECT_EQ(c.index, -1) << "a module got the document's record";
    EXPECT_EQ(b.CallNames(), (std::vector<std::string>{"PointCompo"}));

    EXPECT_EQ(host.doc.Saved, 1);
    EXPECT_EQ(host.view.SavedMark, 1);
    EXPECT_EQ(host.doc.SaveDate, TodayOle());
    EXPECT_EQ(host.doc.TrackMode, 1);
    EXPECT_EQ(host.doc.DistanceMode, 1);
    // The temporary file must be gone after a successful save too.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"circuit.trvc"}) << Listing();
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_TRUE(host.Problems().empty());
}

// No modules are set here, which is no error as long as there is no record to complete.
TEST_F(Save, EmptyDocumentGivesHeaderAndTrailerOnly) {
    ASSERT_EQ(host.Save(), 0);
    Bytes want;
    AppendValue<int32_t>(want, 7);
    AppendValue<int16_t>(want, -2);
    AppendValue<uint16_t>(want, 0);
    Bytes trailer = Trailer(host.doc, 1, 1, TodayOle());
    want.insert(want.end(), trailer.begin(), trailer.end());
    // 8 header bytes and 76 trailer bytes. The tests below use 84 as the size of a file without
    // components.
    ASSERT_EQ(want.size(), 84u);
    EXPECT_EQ(ReadBytes(path), want);
}

TEST_F(Save, AreaDataWithAreaSizeZeroAddsNoBytes) {
    UseModules();
    TCompoRec r = PatternRecord(kTypeA, 1);
    // AreaSize decides how many area bytes are written, whatever the block holds. The file is the
    // 84 bytes of an empty document plus one record image.
    r.AreaData = host.BlockWith({1, 2, 3});
    r.AreaSize = 0;
    host.AddRecord(r);
    ASSERT_EQ(host.Save(), 0);
    EXPECT_EQ(ReadBytes(path).size(), 8 + sizeof(TCompoRec) + 76);
}

TEST_F(Save, ReplacesAnExistingLongerFile) {
    // The old file is far longer than the 84 new bytes, so any rest of it that survived the save
    // would show in the size.
    test::WriteBytes(path, Bytes(100000, 0x11));
    ASSERT_EQ(host.Save(), 0);
    EXPECT_EQ(ReadBytes(path).size(), 84u);
}

TEST_F(Save, ModuleEntryIsSearchedPastEntriesWithoutHandle) {
    // The first entry has neither a handle nor the wanted type. A search that stopped there would
    // never reach a's entry, and the save would fail.
    host.SetModules({test::MakeModuleEntry(u"old.dll", nullptr, 0x77), a.Entry()});
    host.AddRecord(PatternRecord(kTypeA, 1));
    EXPECT_EQ(host.Save(), 0);
    EXPECT_EQ(a.CallCount(EntryPoint::PointCompo), 1u);
}

TEST_F(Save, PathWithCharactersBeyondAscii) {
    // The name holds a character of two bytes and one of three in UTF-8. The test reads back under
    // the same bytes, so a save that converted the name differently would leave nothing to find
    // here.
    path = dir.File("sch\xC3\xA9ma \xE6\x97\xA5.trvc");
    host.SetFileName(path);
    ASSERT_EQ(host.Save(), 0);
    EXPECT_EQ(ReadBytes(path).size(), 84u);
}

// The two numbers are what a save must give for the settings, both in the document and in the
// file.
struct SettingsCase {
    const char* what;
    std::optional<std::vector<std::string>> lines;  // nullopt: no settings file
    uint8_t track;
    uint8_t distance;
};

class SaveSettings : public Save, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SaveSettings, TrackAndDistanceModesComeFromTheSettings) {
    const SettingsCase& c = GetParam();
    // Without lines no file is written at all, which is not the same case as a file that lacks the
    // two values.
    if (c.lines) settings.Write(*c.lines);
    ASSERT_EQ(host.Save(), 0) << c.what;
    EXPECT_EQ(host.doc.TrackMode, c.track) << c.what;
    EXPECT_EQ(host.doc.DistanceMode, c.distance) << c.what;
    Bytes file = ReadBytes(path);
    ASSERT_EQ(file.size(), 84u);
    // The document has no records, so the trailer begins right behind the 8 header bytes, and its
    // first two bytes are the modes.
    EXPECT_EQ(file[8], c.track) << c.what;
    EXPECT_EQ(file[9], c.distance) << c.what;
}

// A mode is the low byte of the value without its sign: -250 gives 250, 300 gives 300 - 256 = 44,
// and 256 gives 0. The lowest integer has the magnitude 2147483648, whose low byte is 0. A missing
// value gives 1, but a written 0 stays 0.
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
    // The names are right but the section is not, so the defaults of 1 must come out and not 5 and
    // 6.
    settings.WriteRaw("[Other]\nPistes=5\nDistance=6\n");
    ASSERT_EQ(host.Save(), 0);
    EXPECT_EQ(host.doc.TrackMode, 1);
    EXPECT_EQ(host.doc.DistanceMode, 1);
}

// Failures that must leave the previous file and the document as they were, and
// say why.
struct FailureCase {
    const char* what;
    // Runs when the modules and two good records are already in place, so what it changes is the
    // one reason for the save to fail.
    std::function<void(Save&)> setup;
    const char* reason;              // a part of what the save says
    bool namesSettingsFile = false;  // and it names the settings file
    bool raisedByModule = false;     // the module's own error, passed on as it is
};

// GoogleTest finds this function by the type of its argument and prints the description of a
// failing case with it, instead of the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.what;
}

class SaveFailure : public Save, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SaveFailure, ReturnsOneAndKeepsTheOldFileAndTheDocument) {
    UseModules();
    host.AddRecord(PatternRecord(kTypeA, 1));
    host.AddRecord(PatternRecord(kTypeB, 2));
    // The setup must come before the copies below are taken. It often damages a record on purpose,
    // and that damage has to count as the state to keep.
    GetParam().setup(*this);
    const Bytes old(5000, 0x42);
    test::WriteBytes(path, old);
    // Copies of the whole structures, compared byte by byte after the save, so a change to a field
    // that no check names is noticed too.
    const TCircuitDoc docBefore = host.doc;
    const THostView viewBefore = host.view;
    const TCompoRec rec0 = host.Record(0), rec1 = host.Record(1);

    const Said said = SaveSaying();
    EXPECT_EQ(said.result, 1);
    EXPECT_NE(said.reason.find(GetParam().reason), std::string::npos) << said.reason;
    // The save puts its own introduction with the path before the errors it finds itself. An error
    // thrown by a module comes through without it.
    if (!GetParam().raisedByModule) {
        EXPECT_NE(said.reason.find("cannot save " + path + ": "), std::string::npos) << said.reason;
    }
    if (GetParam().namesSettingsFile) {
        EXPECT_NE(said.reason.find(settings.Path()), std::string::npos) << said.reason;
    }

    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"circuit.trvc"}) << Listing();
    // The date and the modes must not change either, even when a part of the settings was good. In
    // the case with Pistes=2 and Distance=1.5, TrackMode must still be 9.
    EXPECT_EQ(std::memcmp(&host.doc, &docBefore, sizeof docBefore), 0);
    EXPECT_EQ(std::memcmp(&host.view, &viewBefore, sizeof viewBefore), 0);
    EXPECT_EQ(std::memcmp(&host.Record(0), &rec0, sizeof rec0), 0);
    EXPECT_EQ(std::memcmp(&host.Record(1), &rec1, sizeof rec1), 0);
}

// The reasons count records from 0, so record 1 is the second one added, the one of kTypeB.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailure,
    ::testing::Values(
        FailureCase{"second module without PointCompo",
                    [](Save& s) {
                        // The name is changed so that the reason can be seen to come from the
                        // module's entry. UseModules then hands the changed entry to the host.
                        s.b.name = u"second.dll";
                        s.b.Without(EntryPoint::PointCompo);
                        s.UseModules();
                    },
                    "record 1: its module second.dll has no PointCompo"},
        FailureCase{"component type without module", [](Save& s) { s.host.Record(1).TypeId = 0x9999; },
                    "record 1: no module serves its component type 0x00009999"},
        FailureCase{"module entry of the type without handle",
                    [](Save& s) {
                        // The entry has the type of record 1 but no handle. The type therefore
                        // counts as served, and the reason speaks of the missing PointCompo and
                        // not of a missing module.
                        s.host.SetModules({s.a.Entry(), test::MakeModuleEntry(u"b.dll", nullptr, kTypeB)});
                    },
                    "record 1: its module b.dll has no PointCompo"},
        FailureCase{"Pistes not an integer",
                    [](Save& s) {
                        s.settings.Write({"Pistes=abc", "Distance=2"});
                    },
                    "the setting Pistes (section [SoftWare\\Tarvel\\Circuit] of the settings file ", true},
        FailureCase{"Distance not an integer",
                    [](Save& s) {
                        // Pistes is good here, so the reason must name Distance. A number with a
                        // fraction is refused and not cut to 1.
                        s.settings.Write({"Pistes=2", "Distance=1.5"});
                    },
                    "the setting Distance (section [SoftWare\\Tarvel\\Circuit] of the settings file ", true},
        FailureCase{"Pistes empty", [](Save& s) { s.settings.Write({"Pistes="}); },
                    "holds a value that is not an integer", true},
        FailureCase{"error raised inside PointCompo",
                    [](Save& s) { s.b.onPointCompo = [](TCompoRec&) { throw std::runtime_error("module failure"); }; },
                    "module failure", false, true},
        FailureCase{"used side block without data",
                    [](Save& s) {
                        // A size without data is refused, for the same reason as with the area:
                        // the file would promise four bytes that cannot be written.
                        s.host.Record(1).SideBlocks[0] = {kSideType, 4, {}, nullptr};
                    },
                    "record 1: its side block 0 has a Size of 4 but no data"},
        // Its area bytes would be missing from the file, and every later offset shift.
        FailureCase{"AreaSize without area data",
                    [](Save& s) {
                        s.host.Record(1).AreaData = nullptr;
                        s.host.Record(1).AreaSize = 5;
                    },
                    "record 1: its AreaSize is 5 but it has no area data"},
        FailureCase{"AreaSize without area data, behind a record with both",
                    [](Save& s) {
                        // Record 0 has both a block and a size and must pass, so a check that
                        // looks at the first record alone would let this document through.
                        s.host.Record(0).AreaData = s.host.BlockWith({1, 2});
                        s.host.Record(0).AreaSize = 2;
                        s.host.Record(1).AreaSize = 1;
                    },
                    "record 1: its AreaSize is 1 but it has no area data"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return "case" + std::to_string(param.index); });

// --- targets -----------------------------------------------------------------

// What a save must leave of a target it refuses: its kind, its identity, its
// content or its link text, and the entries of its folder that bear its name.
struct TargetState {
    bool exists = false;
    // Holds the type bits as well as the permissions, so one comparison covers both a changed kind
    // and a changed mode.
    mode_t mode = 0;
    // A file replaced by one with the same content and mode still gets another inode number, which
    // gives the replacement away.
    ino_t ino = 0;
    dev_t rdev = 0;
    Bytes content;                    // of a regular file
    std::string linkText;             // of a symbolic link
    std::vector<std::string> inside;  // of a folder
    std::vector<std::string> beside;  // entries of its folder that start with its name

    // Uses lstat, so that a link is described itself and not what it leads to. A path with nothing
    // there leaves exists false, but the names beside it are still collected.
    static TargetState Of(const std::string& path) {
        TargetState t;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            t.exists = true;
            t.mode = st.st_mode;
            t.ino = st.st_ino;
            t.rdev = st.st_rdev;
            // Only regular files are opened. Reading from a FIFO would wait for a writer, and a
            // file that gives nobody the right to read is left out.
            if (S_ISREG(st.st_mode) && (st.st_mode & 0444) != 0) t.content = ReadBytes(path);
            if (S_ISLNK(st.st_mode)) {
                char text[4096];
                // readlink does not end the text with a zero and gives -1 on failure. The length
                // is therefore passed on explicitly, and a failure becomes an empty text.
                ssize_t n = ::readlink(path.c_str(), text, sizeof text);
                t.linkText.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
            }
            if (S_ISDIR(st.st_mode)) t.inside = NamesIn(path, "");
        }
        // The path must contain a slash. One that ends in a slash, such as new/, gives the folder
        // new and an empty name. As that folder does not exist, the list stays empty.
        size_t slash = path.find_last_of('/');
        t.beside = NamesIn(path.substr(0, slash), path.substr(slash + 1));
        return t;
    }
    // A folder that cannot be opened gives an empty list. Names that begin with a dot are left
    // out, which also drops the entries for the folder itself and its parent.
    static std::vector<std::string> NamesIn(const std::string& folder, const std::string& prefix) {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0 && e->d_name[0] != '.')
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        // readdir gives names in no fixed order, and the comparisons need a fixed one.
        std::sort(names.begin(), names.end());
        return names;
    }
    bool operator==(const TargetState& o) const {
        return exists == o.exists && mode == o.mode && ino == o.ino && rdev == o.rdev && content == o.content &&
               linkText == o.linkText && inside == o.inside && beside == o.beside;
    }
};

// The first argument becomes the text of the link as it is. It need not exist, and if it is
// relative the system resolves it from the folder of the link, not from the working directory.
std::string Symlink(const std::string& to, const std::string& at) {
    if (::symlink(to.c_str(), at.c_str()) != 0) throw std::runtime_error("cannot make the link " + at);
    return at;
}

std::string Folder(const std::string& at) {
    if (::mkdir(at.c_str(), 0755) != 0) throw std::runtime_error("cannot make the folder " + at);
    return at;
}

std::string PlainFile(const std::string& at, mode_t mode) {
    // The content is written before the mode is set, since an ordinary user could not open a file
    // of mode 0444 for writing. The separate chmod also keeps the umask out of the mode.
    test::WriteBytes(at, Bytes{'o', 'l', 'd'});
    ::chmod(at.c_str(), mode);
    return at;
}

// A character device like the null device (1, 3) in the test's folder; only the
// superuser may make one.
std::optional<std::string> NullDeviceTwin(const test::TempDir& dir) {
    // Giving nothing back on failure lets the calling test skip its case when the user has no
    // right to make devices.
    std::string at = dir.File("null");
    if (::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) return std::nullopt;
    return at;
}

// A listening socket bound to a path: the file system shows it as a socket.
class BoundSocket {
public:
    // It is bind that makes the entry in the file system. If either call fails the constructor
    // throws, so a case never runs against a missing target.
    explicit BoundSocket(const std::string& at) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The structure starts zeroed and the last byte is never written, so the path stays
        // terminated even if it has to be cut.
        std::strncpy(a.sun_path, at.c_str(), sizeof a.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot bind a socket to " + at);
    }
    // Closing the descriptor does not remove the entry from the file system. The entry stays in
    // the test's folder.
    ~BoundSocket() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

private:
    int fd_;
};

// A target that a save must refuse, made in the test's folder.
struct RefusedCase {
    const char* what;
    // Makes the target and gives its path; nothing when it cannot be made here.
    std::function<std::optional<std::string>(Save&)> make;
    // This text must follow directly after the introduction with the path, so it is the beginning
    // of the reason itself.
    const char* reason;  // a part of what the save says
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.what;
}

class SaveRefused : public Save, public ::testing::WithParamInterface<RefusedCase> {
public:
    // Keeps the socket open until the test ends. The case that makes it gets a Save& and casts it
    // to SaveRefused, which is valid because just this suite runs these cases.
    std::unique_ptr<BoundSocket> socket;
};

TEST_P(SaveRefused, ReturnsOneLeavesTheTargetAsItWasAndSaysWhy) {
    const RefusedCase& c = GetParam();
    UseModules();
    host.AddRecord(PatternRecord(kTypeA, 1));
    TCompoRec selected = PatternRecord(kTypeB, 2);
    // The selected record belongs to b and the first one to a. A whole save that went ahead would
    // reach a's PointCompo, and a selection save would reach b's InitFlag. These are the two
    // counts that the end of the test adds up.
    selected.Selected = 1;
    host.AddRecord(selected);
    std::optional<std::string> target = c.make(*this);
    if (!target) GTEST_SKIP() << "this user cannot make " << c.what;
    UseTarget(*target);
    // Taken after the target is made and before the first save. Both rounds of the loop compare
    // with it, so the refused whole save must leave the target untouched for the selection save as
    // well.
    const TargetState before = TargetState::Of(path);
    const std::vector<std::string> entries = dir.Entries();
    const TCircuitDoc docBefore = host.doc;

    for (bool selection : {false, true}) {
        SCOPED_TRACE(selection ? "selection save" : "whole save");
        const Said said = selection ? SaveSelectionSaying() : SaveSaying();
        EXPECT_EQ(said.result, 1);
        EXPECT_NE(said.reason.find("cannot save " + path + ": " + c.reason), std::string::npos) << said.reason;
        EXPECT_TRUE(TargetState::Of(path) == before) << "the target or what lies beside it changed";
        EXPECT_EQ(dir.Entries(), entries) << Listing();
        EXPECT_EQ(std::memcmp(&host.doc, &docBefore, sizeof docBefore), 0);
        EXPECT_EQ(host.view.SavedMark, 0);
    }
    // Nothing of the save's own was made: no module was asked to complete a record.
    EXPECT_EQ(a.CallCount(EntryPoint::PointCompo) + b.CallCount(EntryPoint::InitFlag), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SaveRefused,
    ::testing::Values(
        RefusedCase{"a folder with a file in it",
                    [](Save& s) {
                        std::string f = Folder(s.dir.File("taken"));
                        test::WriteBytes(f + "/inside.trvc", Bytes{1});
                        return f;
                    },
                    "the target is a folder"},
        RefusedCase{"an empty folder", [](Save& s) { return Folder(s.dir.File("empty")); }, "the target is a folder"},
        RefusedCase{"a FIFO",
                    [](Save& s) {
                        std::string f = s.dir.File("pipe");
                        if (::mkfifo(f.c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
                        return f;
                    },
                    "the target is not a regular file but a named pipe (FIFO)"},
        RefusedCase{"a socket",
                    [](Save& s) {
                        std::string f = s.dir.File("sock");
                        static_cast<SaveRefused&>(s).socket = std::make_unique<BoundSocket>(f);
                        return f;
                    },
                    "the target is not a regular file but a socket"},
        // A save that wrongly replaced the system's own null device as the superuser
        // would break the machine: the superuser gets a twin of it in the test's folder.
        RefusedCase{"the null device, for an ordinary user",
                    [](Save&) -> std::optional<std::string> {
                        if (::geteuid() == 0) return std::nullopt;
                        return std::string("/dev/null");
                    },
                    "the target is not a regular file but a character device"},
        RefusedCase{"a twin of the null device", [](Save& s) { return NullDeviceTwin(s.dir); },
                    "the target is not a regular file but a character device"},
        // Read-only by its mode, for the superuser too, as the Windows build treats
        // a file with the read-only attribute.
        RefusedCase{"a read-only file", [](Save& s) { return PlainFile(s.dir.File("circuit.trvc"), 0444); },
                    "the target is read-only"},
        RefusedCase{"a file that only its owner may read",
                    [](Save& s) { return PlainFile(s.dir.File("c.trvc"), 0400); }, "the target is read-only"},
        RefusedCase{"a link to a read-only file",
                    [](Save& s) {
                        PlainFile(s.dir.File("real.trvc"), 0444);
                        return Symlink("real.trvc", s.dir.File("link.trvc"));
                    },
                    "the target is read-only"},
        RefusedCase{"a link to a folder",
                    [](Save& s) { return Symlink(Folder(s.dir.File("sub")), s.dir.File("link.trvc")); },
                    "the target is a folder"},
        RefusedCase{"a link to a twin of the null device",
                    [](Save& s) -> std::optional<std::string> {
                        std::optional<std::string> twin = NullDeviceTwin(s.dir);
                        if (!twin) return std::nullopt;
                        return Symlink(*twin, s.dir.File("link.trvc"));
                    },
                    "the target is not a regular file but a character device"},
        RefusedCase{"links in a loop",
                    [](Save& s) {
                        Symlink("b.trvc", s.dir.File("a.trvc"));
                        return Symlink("a.trvc", s.dir.File("b.trvc"));
                    },
                    "the target's symbolic links go round in a loop"},
        RefusedCase{"a file in a folder that does not exist",
                    [](Save& s) { return s.dir.File("missing/circuit.trvc"); },
                    "the folder "},  // followed by the folder's path and "does not exist"
        RefusedCase{"a file in a folder whose file system takes no files",
                    [](Save&) -> std::optional<std::string> {
                        struct stat st {};
                        if (::stat("/proc/self", &st) != 0) return std::nullopt;
                        return std::string("/proc/circuit.trvc");
                    },
                    "the temporary file beside it cannot be made: the folder /proc takes no new files"},
        RefusedCase{"a dangling link into a folder that does not exist",
                    [](Save& s) { return Symlink("missing/real.trvc", s.dir.File("link.trvc")); }, "the folder "},
        RefusedCase{"a file below a file",
                    [](Save& s) {
                        PlainFile(s.dir.File("plain"), 0644);
                        return s.dir.File("plain/circuit.trvc");
                    },
                    "a part of the target's folder is not a folder"},
        RefusedCase{"a name that ends in a slash", [](Save& s) { return s.dir.File("new/"); },
                    "the file name ends in a slash"}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return "case" + std::to_string(param.index); });

TEST_F(Save, TargetInAFolderThatDoesNotExistSaysWhichFolder) {
    // Neither of the two folders exists. The reason must name the whole folder of the target and
    // not just the first part that is missing.
    UseTarget(dir.File("missing/deeper/circuit.trvc"));
    const Said said = SaveSaying();
    EXPECT_EQ(said.result, 1);
    EXPECT_NE(said.reason.find("the folder " + dir.File("missing/deeper") + " does not exist"), std::string::npos)
        << said.reason;
}

// A symbolic link is followed, as an open for writing follows it: the file it
// leads to is replaced, with the temporary file beside that file, and the link
// stays the same link.
struct LinkCase {
    const char* what;
    // Makes the link (and what it leads to) in `dir`; gives the link's path.
    std::function<std::string(const test::TempDir& dir)> make;
    // The path is relative to the test's folder. Its last part is also the name from which the
    // temporary name is formed.
    const char* leadsTo;  // the file that the save replaces or makes, in `dir`
    // False for the dangling link. It decides whether an old mode can be checked and how many
    // names are expected while the save runs.
    bool existed;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.what;
}

class SaveThroughLink : public Save, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SaveThroughLink, ReplacesTheFileTheLinkLeadsToAndKeepsTheLink) {
    const LinkCase& c = GetParam();
    Folder(dir.File("links"));
    Folder(dir.File("real"));
    UseModules();
    host.AddRecord(PatternRecord(kTypeA, 1));
    UseTarget(c.make(dir));
    const std::string file = dir.File(c.leadsTo);
    if (c.existed) {
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    }
    const std::string linkText = TargetState::Of(path).linkText;
    ASSERT_FALSE(linkText.empty());
    // While the save writes, its temporary file lies beside the file it replaces.
    std::vector<std::string> during;
    a.onPointCompo = [&](TCompoRec&) { during = TargetState::NamesIn(dir.File("real"), ""); };

    ASSERT_EQ(host.Save(), 0);

    const TargetState link = TargetState::Of(path);
    EXPECT_TRUE(S_ISLNK(link.mode)) << "the link was replaced";
    EXPECT_EQ(link.linkText, linkText);
    EXPECT_EQ(ReadBytes(file).size(), 84u + sizeof(TCompoRec));
    EXPECT_EQ(ReadBytes(path).size(), 84u + sizeof(TCompoRec));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    if (c.existed) {
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    const std::string name = file.substr(file.find_last_of('/') + 1);
    EXPECT_EQ(TargetState::NamesIn(dir.File("real"), ""), std::vector<std::string>{name});
    ASSERT_EQ(during.size(), c.existed ? 2u : 1u) << "no temporary file beside the file the link leads to";
    const std::string& temp = during[0] == name ? during.back() : during[0];
    EXPECT_TRUE(IsSaveTemporaryOf(temp, name)) << temp;
}

INSTANTIATE_TEST_SUITE_P(
    Links, SaveThroughLink,
    ::testing::Values(LinkCase{"an absolute link to a file in another folder",
                               [](const test::TempDir& d) {
                                   PlainFile(d.File("real/circuit.trvc"), 0644);
                                   return Symlink(d.File("real/circuit.trvc"), d.File("links/circuit.trvc"));
                               },
                               "real/circuit.trvc", true},
                      LinkCase{"a relative link, resolved from the link's folder",
                               [](const test::TempDir& d) {
                                   PlainFile(d.File("real/circuit.trvc"), 0644);
                                   // Seen from the folder links this leads to real/circuit.trvc.
                                   // Resolved from the working directory of the process it would
                                   // miss the file.
                                   return Symlink("../real/circuit.trvc", d.File("links/circuit.trvc"));
                               },
                               "real/circuit.trvc", true},
                      LinkCase{"a link to a link to a file",
                               [](const test::TempDir& d) {
                                   PlainFile(d.File("real/target.trvc"), 0644);
                                   // The way goes from links/circuit.trvc over links/middle to
                                   // real/target.trvc. The temporary name must come from
                                   // target.trvc, so a save that followed just one link fails the
                                   // test.
                                   Symlink("../real/target.trvc", d.File("links/middle"));
                                   return Symlink("middle", d.File("links/circuit.trvc"));
                               },
                               "real/target.trvc", true},
                      LinkCase{"a dangling link: the file it names is made",
                               [](const test::TempDir& d) {
                                   // No file is made here, so the save has to work out the end of
                                   // the link without finding anything there.
                                   return Symlink("../real/new.trvc", d.File("links/circuit.trvc"));
                               },
                               "real/new.trvc", false}),
    [](const ::testing::TestParamInfo<LinkCase>& param) { return "case" + std::to_string(param.index); });

// Names of up to 255 bytes, the most a Linux file system takes: the temporary
// name beside them is shortened, and never within a character.
struct LongNameCase {
    const char* what;
    std::string name;
};

void PrintTo(const LongNameCase& c, std::ostream* os) {
    *os << c.what;
}

class SaveLongName : public Save, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(SaveLongName, SavesTargetsOfLongNamesAndLeavesNothingBeside) {
    const std::string& name = GetParam().name;
    UseModules();
    host.AddRecord(PatternRecord(kTypeA, 1));
    UseTarget(dir.File(name));
    std::vector<std::string> during;
    a.onPointCompo = [&](TCompoRec&) { during = dir.Entries(); };

    for (int round = 0; round < 2; ++round) {  // the second save replaces the first
        SCOPED_TRACE(round == 0 ? "new file" : "replaced file");
        const Said said = SaveSaying();
        ASSERT_EQ(said.result, 0) << said.reason;
        EXPECT_EQ(ReadBytes(path).size(), 84u + sizeof(TCompoRec));
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{name}) << Listing();
        ASSERT_EQ(during.size(), round == 0 ? 1u : 2u);
        const std::string& temp = during[0] == name ? during.back() : during[0];
        EXPECT_TRUE(IsSaveTemporaryOf(temp, name)) << temp;
        EXPECT_LT(temp.size(), 80u) << temp;
    }
}

std::string Repeated(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// Cutting after 64 bytes would split a character in both of the last cases. 64 = 21 * 3 + 1 leaves
// one byte of the 22nd three-byte character. The leading x moves the two-byte characters to even
// positions, so the 32nd takes bytes 64 and 65.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SaveLongName,
    ::testing::Values(LongNameCase{"248 bytes", std::string(243, 'n') + ".trvc"},
                      LongNameCase{"251 bytes", std::string(246, 'n') + ".trvc"},
                      LongNameCase{"255 bytes", std::string(250, 'n') + ".trvc"},
                      // The 64th byte falls within a three-byte character.
                      LongNameCase{"255 bytes of three-byte characters", Repeated("\xE6\x97\xA5", 85)},
                      LongNameCase{"254 bytes of two-byte characters after one byte",
                                   "x" + Repeated("\xC3\xA9", 126) + "y"}),
    [](const ::testing::TestParamInfo<LongNameCase>& param) { return "case" + std::to_string(param.index); });

// Takes the process to the user "nobody" for a scope when it runs as the
// superuser, so that the checks of permissions bind it; otherwise it already is
// an ordinary user and stays as it is.
class OrdinaryUser {
public:
    // Used as the group number too.
    static constexpr uid_t kNobody = 65534;
    OrdinaryUser() : wasRoot_(::geteuid() == 0) {
        // The group has to change first. Once the effective user is no longer the superuser, the
        // process has lost the right to change its group.
        if (wasRoot_ && (::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0))
            throw std::runtime_error("cannot become an ordinary user");
    }
    ~OrdinaryUser() {
        // The reverse order for the same reason: the superuser's rights must be back before the
        // group can be reset. If that fails the process stops, since later tests would otherwise
        // run as the wrong user.
        if (wasRoot_ && (::seteuid(0) != 0 || ::setegid(0) != 0)) std::abort();
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    bool wasRoot_;
};

// A folder that the ordinary user of OrdinaryUser may reach: the test's folder
// is the superuser's own.
std::string SharedFolder(const test::TempDir& dir, mode_t mode) {
    ::chmod(dir.Path().c_str(), 0711);
    // The mode that mkdir receives is reduced by the umask. The chmod that follows sets the wanted
    // mode exactly, 0777 included.
    std::string f = Folder(dir.File("shared"));
    ::chmod(f.c_str(), mode);
    return f;
}

TEST_F(Save, UnwritableFolderFailsAndSaysSo) {
    const std::string folder = SharedFolder(dir, 0777);
    // The file itself may be written by anyone, so the folder must be what makes the save fail.
    UseTarget(PlainFile(folder + "/circuit.trvc", 0666));
    // Done after the file is made, because an ordinary user could not create it in a folder of
    // mode 0555.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    Said said{};
    {
        // The scope ends before the checks, so that the folder's mode is restored and the files
        // are read under the first user again.
        OrdinaryUser user;
        said = SaveSaying();
    }
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(said.result, 1);
    EXPECT_NE(
        said.reason.find("the temporary file beside it cannot be made: the folder " + folder + " is not writable"),
        std::string::npos)
        << said.reason;
    EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(TargetState::NamesIn(folder, ""), std::vector<std::string>{"circuit.trvc"});
}

TEST_F(Save, FileThatTheUserMayNotWriteIsReadOnlyForThatUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    const std::string folder = SharedFolder(dir, 0777);
    // The folder would let this user put another file in place of this one. The save must refuse
    // all the same, and its reason names this user because the mode does allow the owner to write.
    UseTarget(PlainFile(folder + "/circuit.trvc", 0644));  // the superuser's
    Said said{};
    {
        OrdinaryUser user;
        said = SaveSaying();
    }
    EXPECT_EQ(said.result, 1);
    EXPECT_NE(said.reason.find("the target is read-only for this user"), std::string::npos) << said.reason;
    EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(TargetState::NamesIn(folder, ""), std::vector<std::string>{"circuit.trvc"});
}

// The replaced file keeps its owner, group and mode where the process may give
// them; the superuser always may.
TEST_F(Save, ReplacedFileKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file to another user";
    UseTarget(PlainFile(path, 0640));
    // The owner and the group get different numbers, so that a save that mixed them up would be
    // noticed.
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    ASSERT_EQ(host.Save(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(path).size(), 84u);
}

// Where it may not give them, the save goes on: the new file is the saver's own.
TEST_F(Save, OwnerThatCannotBeKeptDoesNotFailTheSave) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    const std::string folder = SharedFolder(dir, 0777);
    UseTarget(PlainFile(folder + "/circuit.trvc", 0666));
    // The mode 0666 lets the ordinary user write the file, but that user may not give a new file
    // to user 1234. The owner is therefore the one thing that cannot be kept.
    ASSERT_EQ(::chown(path.c_str(), 1234, 1234), 0);
    Said said{};
    {
        OrdinaryUser user;
        said = SaveSaying();
    }
    ASSERT_EQ(said.result, 0) << said.reason;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OrdinaryUser::kNobody);
    // The mode is still kept, since a user may set it on a file of their own.
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(ReadBytes(path).size(), 84u);
}

// A small file system of its own, where the superuser may mount one.  It is
// mounted in a mount namespace of the test's process alone, so that nothing of it
// is seen outside the process, or stays behind when the test ends early.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& at, const char* options) : at_(at) {
        // The order of the two conditions matters: nothing is mounted until the process has its
        // own mounts, or the mount would appear in the whole system. If either fails, mounted()
        // gives false and the test skips.
        mounted_ = OwnMounts() && ::mount("tarvers-test", at.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallFileSystem() {
        // Detaching takes the file system out of the folder even if something in it is still open,
        // so that the folder can then be removed.
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    static bool OwnMounts() {
        // A static value, so the process leaves the common namespace once and later objects reuse
        // the answer. Making all mounts private afterwards is needed because a new namespace may
        // still pass its mounts on to the one it came from.
        static const bool own =
            ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return own;
    }

    std::string at_;
    bool mounted_ = false;
};

TEST_F(Save, FullDiskFailsKeepsTheOldFileAndSaysSo) {
    const std::string folder = Folder(dir.File("small"));
    // This local object is destroyed before the fixture's dir, so the file system is unmounted
    // before the folder is cleaned up.
    SmallFileSystem small(folder, "size=64k");
    if (!small.mounted()) GTEST_SKIP() << "no small file system can be mounted here (" << std::strerror(errno) << ")";
    UseModules();
    for (uint8_t i = 0; i < 20; ++i) host.AddRecord(PatternRecord(kTypeA, i));  // 134 kB
    // Made after the mount, which hides whatever the folder held before. The old file thus lies on
    // the small file system, where the temporary one has to go as well.
    UseTarget(PlainFile(folder + "/circuit.trvc", 0644));
    const Said said = SaveSaying();
    EXPECT_EQ(said.result, 1);
    EXPECT_NE(said.reason.find("no space is left on the device"), std::string::npos) << said.reason;
    EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(TargetState::NamesIn(folder, ""), std::vector<std::string>{"circuit.trvc"});
    EXPECT_EQ(host.doc.Saved, 0);
}

TEST_F(Save, ReadOnlyFileSystemFailsAndSaysSo) {
    const std::string folder = Folder(dir.File("frozen"));
    SmallFileSystem frozen(folder, "size=64k");
    if (!frozen.mounted()) GTEST_SKIP() << "no small file system can be mounted here (" << std::strerror(errno) << ")";
    UseTarget(PlainFile(folder + "/circuit.trvc", 0644));
    // The file had to be made while the file system could still be written. Being the superuser
    // does not help against a read-only mount, so this failure does not depend on permissions.
    ASSERT_EQ(::mount("tarvers-test", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    const Said said = SaveSaying();
    EXPECT_EQ(said.result, 1);
    EXPECT_NE(said.reason.find("the target is on a read-only file system"), std::string::npos) << said.reason;
    EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));
}

// --- temporaries of saves that were killed -----------------------------------

// A save of another process in the middle of writing: its temporary file, open
// and locked as a save holds its own.
class HeldTemporary {
public:
    explicit HeldTemporary(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644)) {
        if (fd_ < 0 || ::write(fd_, "half", 4) != 4 || ::flock(fd_, LOCK_EX) != 0)
            throw std::runtime_error("cannot hold " + path);
    }
    ~HeldTemporary() { ::close(fd_); }
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;

private:
    int fd_;
};

struct LeftoverCase {
    const char* what;
    std::string target;          // the target's name in the test's folder
    std::vector<size_t> killed;  // slots whose temporary a killed save left
    std::vector<size_t> held;    // slots whose temporary a save in progress holds
    const char* refusal;         // what a save that cannot go on says; null: it saves
};

void PrintTo(const LeftoverCase& c, std::ostream* os) {
    *os << c.what;
}

class SaveLeftovers : public Save, public ::testing::WithParamInterface<LeftoverCase> {};

// A save first removes the temporaries of its target that killed saves left, and
// passes by those that saves in progress hold; it never touches a name that the
// naming rule does not give its target.
TEST_P(SaveLeftovers, RemovesWhatKilledSavesLeftAndKeepsWhatSavesInProgressHold) {
    const LeftoverCase& c = GetParam();
    UseModules();
    host.AddRecord(PatternRecord(kTypeA, 1));
    UseTarget(PlainFile(dir.File(c.target), 0644));
    for (size_t slot : c.killed) test::WriteBytes(dir.File(SaveTemporaryName(c.target, slot)), Bytes(70000, 0x11));
    std::vector<std::unique_ptr<HeldTemporary>> held;
    for (size_t slot : c.held)
        held.push_back(std::make_unique<HeldTemporary>(dir.File(SaveTemporaryName(c.target, slot))));
    const std::vector<std::string> others = {c.target + ".~X4K5t6", SaveTemporaryName("other.trvc", 0),
                                             c.target + ".~tarvers-9"};
    for (const std::string& name : others) test::WriteBytes(dir.File(name), Bytes{'x'});
    std::vector<std::string> during;
    a.onPointCompo = [&](TCompoRec&) { during = dir.Entries(); };

    const Said said = SaveSaying();

    std::vector<std::string> want = others;
    want.push_back(c.target);
    for (size_t slot : c.held) want.push_back(SaveTemporaryName(c.target, slot));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.Entries(), want) << Listing();
    if (c.refusal != nullptr) {
        EXPECT_EQ(said.result, 1);
        EXPECT_NE(said.reason.find(c.refusal), std::string::npos) << said.reason;
        EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));
        return;
    }
    ASSERT_EQ(said.result, 0) << said.reason;
    EXPECT_EQ(ReadBytes(path).size(), 84u + sizeof(TCompoRec));
    // While it wrote, its own temporary was the one new name: in the first free slot.
    size_t slot = 0;
    while (std::find(c.held.begin(), c.held.end(), slot) != c.held.end()) ++slot;
    std::vector<std::string> writing = want;
    writing.push_back(SaveTemporaryName(c.target, slot));
    std::sort(writing.begin(), writing.end());
    EXPECT_EQ(during, writing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveLeftovers,
    ::testing::Values(LeftoverCase{"nothing left", "circuit.trvc", {}, {}, nullptr},
                      LeftoverCase{"a killed save's temporary", "circuit.trvc", {0}, {}, nullptr},
                      LeftoverCase{
                          "killed saves' temporaries in several slots", "circuit.trvc", {1, 4, 7}, {}, nullptr},
                      LeftoverCase{"a long name's", std::string(200, 'L') + ".trvc", {0, 2}, {}, nullptr},
                      LeftoverCase{"a save in progress", "circuit.trvc", {}, {0}, nullptr},
                      LeftoverCase{"saves in progress and killed ones", "circuit.trvc", {1, 3}, {0, 2}, nullptr},
                      LeftoverCase{"every slot held",
                                   "circuit.trvc",
                                   {},
                                   {0, 1, 2, 3, 4, 5, 6, 7},
                                   "its 8 names are all held by other saves of the file"}),
    [](const ::testing::TestParamInfo<LeftoverCase>& param) { return "case" + std::to_string(param.index); });

// Two saves of the same file at once, on two threads: the second, made while the
// first is writing, leaves the first one's temporary alone, and the first then
// takes the target's place as it would have.
TEST_F(Save, ASaveOnAnotherThreadKeepsTheTemporaryOfASaveInProgress) {
    UseModules();
    host.AddRecord(PatternRecord(kTypeA, 1));
    host.AddRecord(PatternRecord(kTypeA, 2));
    TestHost other;
    FakeModule c(kTypeA, &other);
    other.SetModules({c.Entry()});
    other.AddRecord(PatternRecord(kTypeA, 3));
    other.SetFileName(path);

    std::promise<void> writing;
    std::promise<void> otherDone;
    std::future<void> mayGoOn = otherDone.get_future();
    bool waited = false;
    a.onPointCompo = [&](TCompoRec&) {
        if (waited) return;
        waited = true;
        writing.set_value();
        mayGoOn.wait();
    };
    uint8_t first = 1;
    std::thread saving([&] { first = host.Save(); });
    writing.get_future().wait();
    const uint8_t second = other.Save();
    otherDone.set_value();
    saving.join();

    EXPECT_EQ(second, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ReadBytes(path).size(), 84u + 2 * sizeof(TCompoRec));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"circuit.trvc"}) << Listing();
}

// --- what a saved file holds of the host's memory ------------------------------

// Block pointers are stored as 0 or 1, so that two saves of the same document
// give the same bytes wherever the host keeps its blocks, and no address leaves
// the process in a file.
TEST_F(Save, SavesOfOneDocumentWithBlocksElsewhereGiveTheSameBytes) {
    UseModules();
    // Builds the same three records in whichever host it is given, with blocks from that host. The
    // contents agree and just the addresses differ.
    auto fill = [this](test::TestHost& h) {
        TCompoRec r0 = PatternRecord(kTypeA, 3);
        r0.ModData = h.BlockWith({0xAA, 0xBB});
        r0.ModDataSize = 2;
        r0.AreaData = h.BlockWith({1, 2, 3});
        r0.AreaSize = 3;
        r0.SideBlocks[0] = {kSideType, 2, {}, h.BlockWith({7, 8})};
        TCompoRec r1 = PatternRecord(kTypeB, 4);  // no blocks at all
        TCompoRec r2 = PatternRecord(kTypeA, 5);
        r2.AreaData = h.BlockWith({9});  // a block with AreaSize 0 adds no bytes
        r2.AreaSize = 0;
        // Record 2 is the one selected, so the selection save writes it as the first and sole
        // image.
        r2.Selected = 1;
        h.AddRecord(r0);
        h.AddRecord(r1);
        h.AddRecord(r2);
    };
    fill(host);
    test::TestHost other;
    other.BlockWith(Bytes(4096, 0));  // so that its blocks lie elsewhere
    // Copies the fields that go into the header and the trailer. The modes and the date need no
    // copy, as the save sets them.
    other.doc.DocMode = host.doc.DocMode;
    std::memcpy(other.doc.CreateDate, host.doc.CreateDate, sizeof host.doc.CreateDate);
    std::memcpy(other.doc.Title, host.doc.Title, sizeof host.doc.Title);
    other.doc.SheetWidth = host.doc.SheetWidth;
    other.doc.SheetHeight = host.doc.SheetHeight;
    other.doc.SheetKind = host.doc.SheetKind;
    other.doc.TrailerInt1 = host.doc.TrailerInt1;
    other.doc.TrailerInt2 = host.doc.TrailerInt2;
    other.SetModules({a.Entry(), b.Entry()});
    fill(other);
    // Without different addresses the comparison of the files would prove nothing.
    ASSERT_NE(other.Record(0).AreaData, host.Record(0).AreaData);
    const std::string second = dir.File("second.trvc");
    other.SetFileName(second);

    for (bool selection : {false, true}) {
        SCOPED_TRACE(selection ? "selection save" : "whole save");
        ASSERT_EQ(selection ? host.SaveSelection() : host.Save(), 0);
        ASSERT_EQ(selection ? other.SaveSelection() : other.Save(), 0);
        const Bytes first = ReadBytes(path);
        EXPECT_TRUE(first == ReadBytes(second)) << "the two files differ";

        TCompoRec stored;
        // The first image in the file: record 0 for the whole save and record 2 for the selection.
        std::memcpy(&stored, first.data() + 8, sizeof stored);
        const uintptr_t one = 1;
        if (selection) {  // only record 2: its AreaData alone is set
            EXPECT_EQ(stored.ModData, nullptr);
            EXPECT_EQ(stored.AreaData, reinterpret_cast<void*>(one));
            EXPECT_EQ(stored.SideBlocks[0].Data, nullptr);
        } else {
            EXPECT_EQ(stored.ModData, reinterpret_cast<void*>(one));
            EXPECT_EQ(stored.AreaData, reinterpret_cast<void*>(one));
            EXPECT_EQ(stored.SideBlocks[0].Data, reinterpret_cast<void*>(one));
            for (size_t k = 1; k < TARVERS_SIDE_BLOCKS; ++k) EXPECT_EQ(stored.SideBlocks[k].Data, nullptr) << k;
            TCompoRec plain;
            // Record 1 starts behind the image of record 0, its 3 area bytes and the 2 bytes of
            // its side block.
            std::memcpy(&plain, first.data() + 8 + sizeof stored + 3 + 2, sizeof plain);
            EXPECT_EQ(plain.ModData, nullptr);
            EXPECT_EQ(plain.AreaData, nullptr);
        }
        // The document keeps its blocks.
        const auto* area = static_cast<const uint8_t*>(host.Record(0).AreaData);
        EXPECT_EQ(Bytes(area, area + 3), (Bytes{1, 2, 3}));
    }
}

// --- selection save -------------------------------------------------------

TCompoLink Link(uint32_t typeId, uint16_t number, uint8_t peer) {
    TCompoLink l{};
    // The offsets and LinkAux get values that depend on the arguments, so that a cut which clears
    // too much is seen. Number 2 with peer 3 gives the offsets -2 and 4 and a LinkAux of 0xC3.
    l.OffsetX = static_cast<int16_t>(-number);
    l.OffsetY = static_cast<int16_t>(number * 2);
    l.TypeId = typeId;
    l.Number = number;
    l.PeerSlot = peer;
    l.LinkAux = static_cast<uint8_t>(0xC0 + peer);
    return l;
}

// Gives all points of link k the same recognisable pair, v and v + 1, so that points set to zero
// by a cut stand out.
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
    // Covers the links 0 to 4. Link 3 keeps TypeId 0 from PatternRecord, so an unused link between
    // used ones is passed over and link 4 must still be found.
    s0.LinkCount = 5;
    s0.Links[0] = Link(kTypeB, 2, 3);   // to the unselected B2: cut
    s0.Links[1] = Link(kTypeA, 3, 1);   // to the selected A3: stays
    s0.Links[2] = Link(kTypeB, 99, 4);  // to no component of the document: stays
    s0.Links[4] = Link(kTypeB, 2, 6);   // to B2 again: cut
    s0.Links[6] = Link(kTypeB, 2, 7);   // behind LinkCount: stays
    // Link 0 gets the points {10, 11} and link 4 gets {50, 51}. These are the two that the cut
    // must set to zero, and the points of the other links must survive.
    for (size_t k = 0; k < 7; ++k) FillPoints(s0, k, static_cast<int16_t>(10 * (k + 1)));
    TCompoRec u1 = PatternRecord(kTypeB, 2);  // not selected
    u1.Number = 2;
    u1.LinkCount = 1;
    // A link back to the selected component. Since u1 is not written, this link must not appear in
    // the file.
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
    // The expected changes are written out by hand for links 0 and 4. Their type, number, peer
    // slot and points become zero.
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
    // The count is that of the written components, not the three of the document. They keep the
    // order they have in the document.
    AppendValue<uint16_t>(want, 2);
    const TCompoRec stored0 = StoredImage(w0), stored2 = StoredImage(w2);
    Append(want, &stored0, sizeof stored0);
    Append(want, &stored2, sizeof stored2);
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
    // Once for each of the two selected components.
    EXPECT_EQ(a.CallCount(EntryPoint::InitFlag), 2u);
    EXPECT_EQ(b.Calls().size(), 0u);  // the unselected component is not written
    EXPECT_EQ(host.doc.Saved, 1);
    EXPECT_EQ(host.view.SavedMark, 1);
}

struct FirstMatchCase {
    // Both candidates have the type and number that the link names, and they differ in whether
    // they are selected. The first one in the document decides: 0 and 1 cut the link although the
    // second is selected, while 1 and 0 keep it.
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
    // The same number on purpose, so that the link fits two components.
    first.Number = second.Number = 5;
    first.Selected = GetParam().firstSelected;
    second.Selected = GetParam().secondSelected;
    host.AddRecord(s);
    host.AddRecord(first);
    host.AddRecord(second);
    ASSERT_EQ(host.SaveSelection(), 0);
    TCompoRec g;
    // The linking record was added first and is selected, so its image starts right behind the
    // header, at offset 8.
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
    // Bytes 6 and 7 are the record count of the header.
    EXPECT_EQ(file[6], 0);
    EXPECT_EQ(file[7], 0);
    EXPECT_EQ(host.doc.Saved, 1);
    EXPECT_EQ(host.view.SavedMark, 1);
    EXPECT_TRUE(a.Calls().empty());
}

// The selection is taken once, before anything is written: a module that
// changes what is selected while the save runs cannot make the header's count
// disagree with the entries behind it.
TEST_F(Save, SelectionIsTakenBeforeTheSaveWritesAndKeepsItsCount) {
    UseModules();
    for (uint8_t i = 0; i < 3; ++i) {
        TCompoRec r = PatternRecord(kTypeA, i);
        r.Selected = i < 2 ? 1 : 0;
        host.AddRecord(r);
    }
    a.onInitFlag = [this](TCompoRec&) {
        host.Record(1).Selected = 0;
        host.Record(2).Selected = 1;
    };
    ASSERT_EQ(host.SaveSelection(), 0);
    const Bytes file = ReadBytes(path);
    ASSERT_EQ(file.size(), 84u + 2 * sizeof(TCompoRec));
    EXPECT_EQ(file[6] | file[7] << 8, 2);
    TCompoRec second;
    std::memcpy(&second, file.data() + 8 + sizeof(TCompoRec), sizeof second);
    EXPECT_EQ(second.Width, host.Record(1).Width) << "the second entry is not record 1";
}

TEST_F(Save, SelectionOfAComponentWithoutModuleIsWritten) {
    UseModules();
    // Neither module serves this type. A whole save refuses such a component, but a selection save
    // needs no PointCompo and writes it without being completed.
    TCompoRec r = PatternRecord(0x5555, 1);
    r.Selected = 1;
    host.AddRecord(r);
    ASSERT_EQ(host.SaveSelection(), 0);
    EXPECT_EQ(ReadBytes(path).size(), 84u + sizeof(TCompoRec));
}

TEST_F(Save, ModulesMovingTheArraysDuringTheirCallsDoNotDisturbTheSave) {
    // The fake modules move the host's arrays while the save is calling them. A pointer or
    // reference into an array that was kept across such a call would then no longer be valid.
    a.moveComposInCalls = b.moveComposInCalls = true;
    a.moveModulesInCalls = b.moveModulesInCalls = true;
    UseModules();
    for (uint8_t i = 0; i < 4; ++i) {
        // The types alternate A, B, A, B, so both modules are called. Records 1 and 3 are
        // selected, which is why the selection save below writes two images and the whole save
        // four.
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
