// AncVersions on version-2 circuits, written by the builders, through the real
// DLL with the eleven component modules and the part-database library as DLLs
// of their own: every kind in one circuit, a merge, and what only Windows
// shows: no file of an open's own in the user's temporary folder or the current one,
// structured exceptions of the modules, the regional decimal separator, two
// threads at once and the floating-point control of the host.
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "builders.h"
#include "v2_every_kind.h"
#include "win_host.h"

namespace wintest {
namespace {

namespace build = tarvers::build;
namespace v2 = tarvers::v2;

// ---- the eleven component types and their modules ---------------------------

constexpr uint32_t kType1 = 0x0AC1C8B3;
constexpr uint32_t kType2 = 0x0AC1A5C4;
constexpr uint32_t kType3 = 0x0AC18C30;
constexpr uint32_t kType4 = 0x0AC1912F;
constexpr uint32_t kType5 = 0x0AC1D241;
constexpr uint32_t kTypeCurve6 = 0x275395C9;
constexpr uint32_t kTypeSource = 0x2E808424;  // kind 6 mode 2, kinds 8, 9 and 10
constexpr uint32_t kTypeCurve7 = 0x275395C5;
constexpr uint32_t kType11 = 0x0AC1D0A3;
constexpr uint32_t kType12 = 0x0AC1B5F3;
constexpr uint32_t kType13 = 0x0AC185F0;

constexpr int32_t kTextBufferUnits = 5000;
constexpr size_t kCurveBlockBytes = sizeof(TCurveBlock);

// How the test sets up the module of one type: its entry in the module table
// and its replies.
struct ModuleTraits {
    uint32_t type;
    uint16_t flags;  // bit value 2: the module numbers in its own slot, Slot + 1
    uint16_t slot;
    int32_t memDonDll;
    int32_t areaSize;
    uint8_t makeFill;
    uint16_t makeMark;
    std::u16string valueList;               // what GetValCompo answers
    std::optional<std::u16string> ctlList;  // what CtlValCompo leaves instead of the texts list
};

const std::vector<ModuleTraits>& AllTraits() {
    static const std::vector<ModuleTraits> all = {
        {kType1, 2, 4, 8, 6, 0xA1, 0x4201, u"", std::nullopt},
        {kType2, 0, 0, 0, 0, 0xA2, 0x4202, u"", std::nullopt},
        {kType3, 2, 0, 0, 3, 0xA3, 0x4203, u"", std::nullopt},
        {kType4, 0, 0, 0, 10, 0xA4, 0x4204, u"H;0=1N4148;x;y;1=75;x;y;", u"1N4148;75;ok"},
        {kType5, 0, 0, 12, 0, 0xA5, 0x4205, u"H;0=BC547;a;b;", std::nullopt},
        // The curve sources carry their block already: AreaCompo and MakeCompo never come.
        {kTypeCurve6, 0, 0, 16, 9, 0xA6, 0x4206, u"", std::nullopt},
        {kTypeSource, 2, 9, 0, 4, 0xAB, 0x420B, u"", std::nullopt},
        {kTypeCurve7, 0, 0, 0, 9, 0xA7, 0x4207, u"", std::nullopt},
        {kType11, 0, 0, 0, 2, 0xB1, 0x4211, u"", std::nullopt},
        {kType12, 0, 0, 0, 5, 0xB2, 0x4212, u"H;0=M1;a;b;", std::nullopt},
        // Flags without the bit of value 2: slot 81 whatever Slot says.
        {kType13, 1, 3, 0, 1, 0xB3, 0x4213, u"Hd;0=x1;a;b;1=x2;a;b;", std::nullopt},
    };
    return all;
}

const ModuleTraits& TraitsOf(uint32_t type) {
    for (const ModuleTraits& s : AllTraits())
        if (s.type == type) return s;
    throw std::logic_error("no module of this type");
}

bool IsCurveType(uint32_t type) {
    return type == kTypeCurve6 || type == kTypeCurve7;
}

void SetList(TWideChar* field, uint32_t& units, const std::u16string& text) {
    if (text.size() > FAKE_LIST_UNITS) throw std::logic_error("a list too long for the module double");
    std::copy(text.begin(), text.end(), field);
    units = static_cast<uint32_t>(text.size());
}

FakeCompoConfig ConfigFor(const ModuleTraits& s) {
    FakeCompoConfig c{};
    c.MemDonDll = s.memDonDll;
    c.AreaSize = s.areaSize;
    c.MakeFill = s.makeFill;
    c.MakeMark = s.makeMark;
    SetList(c.ValueList, c.ValueListUnits, s.valueList);
    if (s.ctlList) {
        c.CtlRewrites = 1;
        SetList(c.CtlList, c.CtlListUnits, *s.ctlList);
    }
    return c;
}

// The part databases of the kinds that name a part: the first value of a record
// is the part's number, which an entry's Variant holds minus one.
std::vector<PartDatabase> Databases() {
    std::vector<double> mos1(26, 0.5), mos2(26, 0.0), mos3(26, 0.0);
    mos1[0] = 7;
    mos1[24] = 1;  // the right number, but only parts whose 25th value is 0 match
    mos2[0] = 3;
    mos3[0] = 7;
    return {{u"DBDiode.xml", {{1, 0}, {2, 0}, {9, 0}}},
            {u"DBTrans.xml", {{3, 1, 1}, {4, 1, 1}}},
            {u"DBTec.xml", {{2, 0}}},
            {u"DBMos.xml", {mos1, mos2, mos3}}};
}

// The eleven modules, each a DLL copy of its own, for one host.
class V2Modules {
public:
    V2Modules() {
        for (const ModuleTraits& s : AllTraits())
            modules_[s.type] = std::make_unique<FakeModule>(L"fakecompo", ConfigFor(s));
    }

    FakeModule& Of(uint32_t type) { return *modules_.at(type); }
    void Configure(uint32_t type, const FakeCompoConfig& c) { Of(type).Configure(c); }

    // The module table: the part-database library, the eleven modules, an entry
    // without a handle and, behind it, a twelfth module of a type already listed,
    // which the walk of the entries in use never reaches.
    void InstallIn(Host& host, HMODULE bank) {
        std::vector<ModuleSetup> entries;
        entries.push_back({u"partbank.dll", bank, 0, 0, 0, 9});
        for (const ModuleTraits& s : AllTraits())
            entries.push_back({u"m.dll", Of(s.type).handle(), s.type, s.flags, s.slot, 9});
        ModuleSetup unused;
        unused.useCount = 9;
        entries.push_back(unused);
        entries.push_back({u"late.dll", Of(kType1).handle(), kType1, 0, 0, 9});
        host.SetModules(entries);
    }

    // Every module moves the host's component array in every call it gets.
    void MoveInEveryCall(Host& host) {
        for (const ModuleTraits& s : AllTraits()) {
            FakeCompoConfig c = ConfigFor(s);
            c.MoveCompos = FAKE_MOVE_IN_AREA | FAKE_MOVE_IN_GET_VAL | FAKE_MOVE_IN_CTL_VAL | FAKE_MOVE_IN_MAKE;
            c.Services = host.services();
            Configure(s.type, c);
        }
    }

private:
    std::map<uint32_t, std::unique_ptr<FakeModule>> modules_;
};

// ---- circuits ------------------------------------------------------------------

// The slot that the host hands out for a new record: no size, so that no record
// is moved back onto the sheet unless its position says so.
TCompoRec NewSlot() {
    TCompoRec r;
    std::memset(&r, kNewSlotByte, sizeof r);
    r.Width = 0;
    r.Height = 0;
    SetText(r.Prefix, TARVERS_PREFIX_UNITS, u"Rx");
    return r;
}

build::Bytes Part(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return build::Bytes(b, b + n);
}
template <typename Part>
build::Bytes PartOf(const Part& part) {
    return build::BytesOf(part);
}

build::V2Component Entry(uint8_t kind, uint8_t serial, uint8_t letter, int32_t x, int32_t y, build::Bytes part = {}) {
    return build::V2Part(kind, letter, serial, x, y, std::move(part));
}

void Connect(build::V2Component& c, size_t pin, uint8_t peerKind, uint8_t peerSerial, uint8_t peerPin) {
    c.entry.Pins[pin].PeerKind = peerKind;
    c.entry.Pins[pin].PeerSerial = peerSerial;
    c.entry.Pins[pin].PeerPin = peerPin;
    if (c.entry.PinCount <= pin) c.entry.PinCount = static_cast<uint8_t>(pin + 1);
}

float FloatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
constexpr uint32_t kSignallingNanBits = 0x7FA00000;

build::Bytes Kind1Part(float real0, int32_t int8, int32_t int12, float real28, float real32, float real36) {
    using P = v2::Kind1Part;
    P p{};
    p.Real0 = real0;
    p.Int8 = int8;
    p.Int12 = int12;
    p.Real28 = real28;
    p.Real32 = real32;
    p.Real36 = real36;
    return PartOf(p);
}

build::Bytes Kind2Part(float real0, float real24, float real40, float real32, float real36) {
    using P = v2::Kind2Part;
    P p{};
    p.Real0 = real0;
    p.Real24 = real24;
    p.Real40 = real40;
    p.Real32 = real32;
    p.Real36 = real36;
    return PartOf(p);
}

build::Bytes Kind8Part(double real0, double real8) {
    using P = v2::Kind8Part;
    P p{};
    p.Real0 = real0;
    p.Real8 = real8;
    return PartOf(p);
}

build::Bytes Kind9Part(double real0) {
    using P = v2::Kind9Part;
    P p{};
    p.Real0 = real0;
    return PartOf(p);
}

build::Bytes Unused4() {
    return build::Bytes(4, 0x44);
}

std::unique_ptr<v2::CurvePart> NewCurve(int32_t mode, int32_t stepIndex, int32_t sign) {
    auto c = std::make_unique<v2::CurvePart>();
    std::memset(c.get(), 0, sizeof *c);
    c->Codes[TARVERS_CURVE_CODE_MODE] = mode;
    c->Codes[TARVERS_CURVE_CODE_STEP] = stepIndex;
    c->Codes[TARVERS_CURVE_CODE_SIGN] = sign;
    return c;
}

// Segment s of a formula curve: its ten coefficients and three function codes.
void SetSegment(v2::CurvePart& c, int s, const std::array<double, 10>& coefficients, std::array<int32_t, 3> codes) {
    std::copy(coefficients.begin(), coefficients.end(), c.Values + 10 * s);
    std::copy(codes.begin(), codes.end(), c.Codes + 3 * s);
    c.ValueCount = std::max(c.ValueCount, 10 * (s + 1));
}

// The formula curve of the circuit of every kind, time point k of its step of
// 0.001 s: 2 sin(2 pi 200 t) for 5 ms, then 2 e^(5 - 1000 t), as the plug-in
// evaluates it: each power is one factor, each denominator 1.
double FormulaSample(int k) {
    const double t = (0.001 * k) / 27;
    if (k < 135) return 2 * std::sin(2 * std::numbers::pi * 200 * t + 0) + 0;
    return 2 * std::exp(-1000 * t + 5) + 0;
}

// What one entry of a circuit becomes.
struct Expected {
    uint32_t type;
    uint16_t subType;
    int32_t x;
    int32_t y;
    uint16_t number;
    std::vector<std::u16string> texts;
    int16_t angle = 0;
    // The texts as CtlValCompo gets them, when they differ from `texts`.
    std::optional<std::vector<std::u16string>> textsBeforeCheck{};
    // Filled link slots: slot -> (entry, peer slot).
    std::map<size_t, std::pair<size_t, uint8_t>> links{};
};

std::u16string TextsList(const std::vector<std::u16string>& texts) {
    std::u16string list;
    for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k) list += (k < texts.size() ? texts[k] : u"") + u";";
    return list;
}

// A circuit and what each of its entries becomes.
struct V2Case {
    build::V2Circuit circuit;
    std::vector<Expected> expected;  // entry i at i - 1

    // Adds an entry and what it becomes.
    Expected& Add(build::V2Component entry, Expected becomes) {
        circuit.components.push_back(std::move(entry));
        expected.push_back(std::move(becomes));
        return expected.back();
    }
};

// The same text with its decimal points written as `separator`.
std::u16string Dec(std::u16string text, char16_t separator) {
    for (char16_t& c : text)
        if (c == u'.') c = separator;
    return text;
}

// The circuit of every kind (v2_every_kind.h) and what each of its sixteen
// entries becomes under the modules and part databases of these tests; numbers
// written with `sep`.  The entries lie on the grid of 8 already.
V2Case EveryKindCircuit(char16_t sep = u'.') {
    V2Case e;
    e.circuit = build::EveryKindV2();
    const uint16_t kept = NewSlot().SubType;
    auto add = [&e](Expected x) -> Expected& {
        e.expected.push_back(std::move(x));
        return e.expected.back();
    };
    // 1 V1, kind 9: its second pin goes to the ground.
    add({kTypeSource, 8, 96, 96, 1, {u"12", u"0"}}).links = {{0, {2, 0}}, {1, {15, 0}}};
    // 2 R1, kind 2, sub-type 0.
    add({kType2, 0, 200, 96, 1, {Dec(u"4.700000E+3", sep), u"0", u"0"}}).links = {{0, {1, 0}}, {1, {6, 0}}};
    // 3 R2, kind 2, sub-type 4, renumbered 3.
    add({kType2,
         3,
         400,
         96,
         2,
         {Dec(u"2.200000E-6", sep), Dec(u"1.000000E-3", sep), Dec(u"5.000000E-1", sep), u"25",
          Dec(u"0.1000000014901", sep)}})
        .links = {{0, {5, 1}}, {1, {6, 2}}};
    // 4 C1, kind 3, sub-type 1, reversed by its part record: its Angle stays 0.
    add({kType3, 1, 600, 96, 1, {Dec(u"1.000000E-4", sep), u"25"}}).links = {{0, {10, 0}}, {1, {5, 0}}};
    // 5 D1, kind 4: part number 2, the second record of DBDiode.xml; reversed by
    // its mark.  The module rewrites the texts list.
    Expected& d = add({kType4, 1, 600, 304, 3, {u"1N4148", u"75", u"ok"}});
    d.angle = 180;
    d.textsBeforeCheck = std::vector<std::u16string>{u"1N4148", u"75"};
    d.links = {{0, {4, 1}}, {1, {3, 0}}};
    // 6 Q1, kind 5: no part of DBTrans.xml is numbered 2, the sub-type stays.
    add({kType5, kept, 304, 200, 4, {u"BC547"}}).links = {{0, {2, 1}}, {1, {15, 0}}, {2, {3, 1}}};
    // 7 J1, kind 11: the first record of DBTec.xml; an empty value list.
    add({kType11, 0, 800, 400, 5, {}}).links = {{0, {9, 1}}};
    // 8 N1, kind 12, part number 3: the second record of DBMos.xml.
    add({kType12, 1, 800, 200, 6, {u"M1"}}).links = {{1, {10, 1}}};
    // 9 A1, kind 13.
    add({kType13, 0, 600, 400, 7, {u"x1", u"x2"}}).links = {{0, {11, 0}}, {1, {7, 0}}, {2, {12, 0}}};
    // 10 S1, kind 8.
    add({kTypeSource, 11, 800, 96, 2, {u"true", Dec(u"0.05", sep)}}).links = {{0, {4, 0}}, {1, {8, 1}}};
    // 11 F1, kind 6: the formula curve; its equation does not negate it.
    add({kTypeCurve6, 0, 400, 400, 8, {}}).links = {{0, {9, 0}}};
    // 12 T2, kind 6: the table curve, negated by its equation.
    add({kTypeCurve6, 0, 704, 504, 9, {}}).links = {{0, {9, 2}}};
    // 13 K3, kind 6 in mode 2: a source of 0.5 that names the record of entry 2.
    add({kTypeSource, 1, 96, 400, 3, {Dec(u"5.000000E-1", sep), u"Rx1"}}).links = {{0, {14, 0}}};
    // 14 W1, kind 7.
    add({kTypeCurve7, 0, 200, 400, 10, {}}).links = {{0, {13, 0}}};
    // 15 M1, kind 10, without a part file.
    add({kTypeSource, 0, 304, 304, 4, {}}).links = {{0, {6, 1}}};
    // 16 L1, kind 1, sub-type 0.
    add({kType1, 0, 96, 504, 1, {u"12", u"1", u"", u"0", u"0", Dec(u"1.5", sep), u"0"}});
    return e;
}

// A smaller circuit of other values: the sources tied together, a kind 1 and a
// kind 12.  Entries are shifted by (dx, dy) and numbered on from the bases
// given: the sources' slot, kind 1's and slot 81.  Positions on the grid of 8.
V2Case SmallCircuit(int32_t dx = 0, int32_t dy = 0, int sources = 0, int kind1 = 0, int shared = 0) {
    V2Case e;
    auto n = [](int base, int k) { return static_cast<uint16_t>(base + k); };
    build::V2Component k10 = Entry(10, 1, v2::kNoPartFile, 40, 64);
    Connect(k10, 0, 9, 1, 1);
    e.Add(k10, {kTypeSource, 0, 40 + dx, 64 + dy, n(sources, 1), {}}).links = {{0, {2, 1}}};
    e.Add(Entry(9, 1, 'B', 104, 80, Kind9Part(5)), {kTypeSource, 8, 104 + dx, 80 + dy, n(sources, 2), {u"5", u"0"}})
        .links = {{1, {1, 0}}};
    e.Add(Entry(8, 1, 'K', 200, 296, Kind8Part(0.5, 250)),
          {kTypeSource, 11, 200 + dx, 296 + dy, n(sources, 3), {u"false", u"250"}});
    e.Add(Entry(1, 3, 'R', 48, 72, Kind1Part(0.5f, 9, 4, 0.75f, 8, 1)),
          {kType1, 0, 48 + dx, 72 + dy, n(kind1, 1), {u"0.5", u"9", u"", u"4", u"1", u"0.75", u"8"}});
    build::V2Component k12 = Entry(12, 2, 'N', 400, 400, Unused4());
    k12.entry.Variant = 6;
    e.Add(k12, {kType12, 2, 400 + dx, 400 + dy, n(shared, 1), {u"M1"}});
    e.circuit.createDate = {1, 2, 3, 4, 5, 6, 7, 8};
    e.circuit.saveDate = 44000;
    return e;
}

// ---- the fixture ---------------------------------------------------------------

// TMP and TEMP name a folder of the test's own while it runs, so that the
// user's temporary folder that the plug-in finds is one that nothing else uses.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const std::wstring& folder) : folder_(folder) {
        CreateDirectoryW(folder.c_str(), nullptr);
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t value[MAX_PATH];
            DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
            saved_.push_back(n > 0 && n < MAX_PATH ? std::optional<std::wstring>(value) : std::nullopt);
            SetEnvironmentVariableW(name, folder.c_str());
        }
    }
    ~ScopedTempFolder() {
        const wchar_t* names[] = {L"TMP", L"TEMP"};
        for (size_t k = 0; k < 2; ++k) SetEnvironmentVariableW(names[k], saved_[k] ? saved_[k]->c_str() : nullptr);
    }
    const std::wstring& folder() const { return folder_; }

private:
    std::wstring folder_;
    std::vector<std::optional<std::wstring>> saved_;
};

std::wstring TempPath() {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring t(temp, n);
    if (!t.empty() && t.back() == L'\\') t.pop_back();
    return t;
}

std::string Ascii(const std::u16string& text) {
    return Narrow(std::wstring(text.begin(), text.end()));
}

std::string Names(const std::vector<std::wstring>& names) {
    std::vector<std::string> n;
    for (const std::wstring& w : names) n.push_back(Narrow(w));
    return Join(n);
}

class V2OpenTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        settings.Remove(L"Textes");  // TextsMode 0 unless a test sets it
        temp = std::make_unique<ScopedTempFolder>(PathFor(L"temp"));
        bank = std::make_unique<FakePartBank>();
        bank->SetDatabases(Databases());
        modules = std::make_unique<V2Modules>();
        PrepareHost(*host, *modules);
        Bind(*host);
        file = PathFor(L"circuit.trvc");
        host->SetFileName(file);
    }
    void TearDown() override {
        if (!savedCurrentDir.empty()) SetCurrentDirectoryW(savedCurrentDir.c_str());
        temp.reset();
        PluginTest::TearDown();
    }

    // A host with the slots, grid, view and numbering state of these tests and
    // the eleven modules in its table.
    void PrepareHost(Host& h, V2Modules& m) {
        h.newSlot = NewSlot();
        h.SetRecords({});
        m.InstallIn(h, bank->handle());
        TGridInfo& g = h.grid();
        g.GridOn = 1;
        g.SnapOn = 1;
        g.CoarseGrid = 0;
        TCircuitDoc& d = h.doc();
        d.SlotMax[5] = 7;
        d.SlotMax[40] = 3;
        d.SlotMax[81] = 30;
    }
    // The part-database library is found in the module table by Tarvel.
    void Bind(Host& h) {
        plugin->Tarvel(h.appWindow(), h.window(), 0, h.moduleArrayRef());
        ASSERT_TRUE(h.shownTexts.empty()) << "the binding reported a missing entry point";
        h.messages.clear();
    }

    uint8_t Open(bool merge = false) { return OpenIn(*host, merge); }
    uint8_t OpenIn(Host& h, bool merge = false) {
        return plugin->AncVersions(h.appWindow(), h.docRef(), h.viewRef(), h.gridRef(), h.tableRef(), h.infoRef(),
                                   merge ? 1 : 0);
    }
    uint8_t OpenCircuit(const build::V2Circuit& c, bool merge = false) {
        WriteBytes(file, build::BuildV2(c));
        return Open(merge);
    }

    // What the user's temporary folder holds: nothing, as no open makes a file.
    std::vector<std::wstring> TempFiles() const { return FilesIn(temp->folder()); }

    // ---- what a record of a version-2 circuit must hold ----

    // The record as the frame prepares it before the translation.
    static TCompoRec Prepared(const Expected& x, uint8_t textsMode) {
        TCompoRec e = NewSlot();
        for (TCompoLink& l : e.Links) {
            l.OffsetX = 0;
            l.OffsetY = 0;
            l.TypeId = 0;
            l.Number = 0;
            l.PeerSlot = 0;
        }
        e.Selected = 0;
        std::memset(e.Points, 0, sizeof e.Points);
        e.PosX = x.x;
        e.PosY = x.y;
        e.Angle = x.angle;
        e.Aspect = 1;
        e.Style = 1;
        e.TextsMode = textsMode;
        e.ModDataSize = 0;
        e.ModData = nullptr;
        e.AreaSize = 0;
        e.AreaData = nullptr;
        for (TSideBlock& b : e.SideBlocks) {
            b.TypeId = 0;
            b.Size = 0;
            b.Data = nullptr;
        }
        std::memset(e.Texts, 0, sizeof e.Texts);
        return e;
    }

    // Every field of the record of entry i (at `first` + i - 1) but its two
    // block pointers, which ExpectBlocks checks.
    void ExpectRecord(const std::vector<Expected>& all, size_t i, size_t first, uint8_t textsMode) {
        EXPECT_EQ(RecordProblems(all, i, host->record(first + i - 1), textsMode), "(none)") << "record of entry " << i;
    }
    // The fields in which `actual` differs from what entry i becomes.
    static std::string RecordProblems(const std::vector<Expected>& all, size_t i, const TCompoRec& actual,
                                      uint8_t textsMode) {
        const Expected& x = all[i - 1];
        TCompoRec e = Prepared(x, textsMode);
        e.TypeId = x.type;
        e.SubType = x.subType;
        for (size_t k = 0; k < x.texts.size(); ++k) SetText(e.Texts[k], TARVERS_TEXT_UNITS, x.texts[k]);
        e.Number = x.number;
        const ModuleTraits& traits = TraitsOf(x.type);
        e.ModDataSize = static_cast<uint16_t>(std::max(traits.memDonDll, 0));
        if (IsCurveType(x.type)) {
            e.Style = 128;
            SetText(e.Prefix, TARVERS_PREFIX_UNITS, u"Ins");
            e.Width = 16;
            e.Height = 16;
            e.LinkCount = 2;
            e.Links[0].OffsetX = 8;
            e.Links[0].OffsetY = 0;
            e.Links[1].OffsetX = 8;
            e.Links[1].OffsetY = 15;
            e.AreaSize = static_cast<uint16_t>(kCurveBlockBytes);
        } else {
            e.HostWord42 = traits.makeMark;
            e.AreaSize = static_cast<uint16_t>(std::max(traits.areaSize, 0));
        }
        for (const auto& [slot, peer] : x.links) {
            const Expected& y = all[peer.first - 1];
            e.Links[slot].TypeId = y.type;
            e.Links[slot].Number = y.number;
            e.Links[slot].PeerSlot = peer.second;
        }
        return Join(RecordDiff(e, actual, {"ModData", "AreaData"}));
    }

    // The module data block and the area block of the record of entry i.
    void ExpectBlocks(const Expected& x, const TCompoRec& r, size_t i) {
        SCOPED_TRACE("blocks of entry " + std::to_string(i));
        const ModuleTraits& traits = TraitsOf(x.type);
        if (traits.memDonDll > 0) {
            EXPECT_EQ(host->BlockSize(r.ModData), std::optional<size_t>(static_cast<size_t>(traits.memDonDll)));
        } else {
            EXPECT_EQ(r.ModData, nullptr);
        }
        if (IsCurveType(x.type)) {
            EXPECT_EQ(host->BlockSize(r.AreaData), std::optional<size_t>(kCurveBlockBytes));
        } else if (traits.areaSize > 0) {
            ASSERT_EQ(host->BlockSize(r.AreaData), std::optional<size_t>(static_cast<size_t>(traits.areaSize)));
            const auto* a = static_cast<const uint8_t*>(r.AreaData);
            EXPECT_TRUE(std::all_of(a, a + traits.areaSize, [&](uint8_t b) { return b == traits.makeFill; }))
                << "the area block is not what MakeCompo filled in";
        } else {
            EXPECT_EQ(r.AreaData, nullptr);
        }
    }

    // What each module received, call by call, for the records of `every` from
    // index `first` on.
    void ExpectModuleCalls(const V2Case& every, size_t first = 0) {
        std::map<uint32_t, std::vector<std::string>> names;
        std::map<uint32_t, std::vector<uint16_t>> valueListSubTypes;
        for (size_t i = 0; i < every.expected.size(); ++i) {
            const Expected& x = every.expected[i];
            const uint8_t kind = every.circuit.components[i].entry.Kind;
            std::vector<std::string>& n = names[x.type];
            if (kind == 4 || kind == 5 || kind == 11 || kind == 12 || kind == 13) {
                n.push_back("GetValCompo");
                valueListSubTypes[x.type].push_back(x.subType);
            }
            n.push_back("MemDonDll");
            n.push_back("CtlValCompo");
            if (!IsCurveType(x.type)) {
                n.push_back("AreaCompo");
                n.push_back("MakeCompo");
            }
        }
        for (const ModuleTraits& traits : AllTraits()) {
            SCOPED_TRACE("module of type " + std::to_string(traits.type));
            FakeModule& m = modules->Of(traits.type);
            EXPECT_EQ(Join(m.CallNames()), Join(names[traits.type]));
            size_t valueLists = 0;
            for (const FakeCall& c : m.Journal()) {
                const size_t index = c.Index;
                const bool hasIndex = c.Entry == FAKE_CTL_VAL_COMPO || c.Entry == FAKE_MAKE_COMPO;
                const Expected* x = hasIndex && index >= first && index - first < every.expected.size()
                                        ? &every.expected[index - first]
                                        : nullptr;
                switch (c.Entry) {
                    case FAKE_GET_VAL_COMPO:
                        // The sub-type that the part-database lookup found.
                        ASSERT_LT(valueLists, valueListSubTypes[traits.type].size());
                        EXPECT_EQ(c.SubType, valueListSubTypes[traits.type][valueLists++]);
                        EXPECT_EQ(c.Capacity, kTextBufferUnits);
                        EXPECT_EQ(c.ViewCode, host->view().ViewCode);
                        EXPECT_EQ(c.TextUnits, 0u) << "GetValCompo got a buffer that was not empty";
                        break;
                    case FAKE_CTL_VAL_COMPO: {
                        ASSERT_NE(x, nullptr) << "CtlValCompo for record " << index;
                        EXPECT_EQ(c.SameIndex, c.Index);
                        EXPECT_EQ(c.Capacity, kTextBufferUnits);
                        EXPECT_EQ(c.SubType, x->subType);
                        EXPECT_EQ(c.ViewCode, host->view().ViewCode);
                        EXPECT_EQ(c.ComposRef, static_cast<void*>(&host->doc().Compos));
                        const std::u16string list = TextsList(x->textsBeforeCheck ? *x->textsBeforeCheck : x->texts);
                        EXPECT_TRUE(std::u16string(c.Text, std::min<size_t>(c.TextUnits, FAKE_LIST_UNITS)) == list)
                            << "CtlValCompo of record " << index << " got another texts list";
                        break;
                    }
                    case FAKE_AREA_COMPO:
                        EXPECT_EQ(c.App, static_cast<void*>(host->appWindow()));
                        EXPECT_EQ(c.ModuleArrayRef, static_cast<void*>(host->moduleArrayRef()));
                        EXPECT_EQ(c.HostCtx, static_cast<void*>(host->info().HostCtx));
                        EXPECT_EQ(c.Seen.TypeId, traits.type);
                        break;
                    case FAKE_MAKE_COMPO:
                        ASSERT_NE(x, nullptr) << "MakeCompo for record " << index;
                        EXPECT_EQ(c.App, static_cast<void*>(host->appWindow()));
                        EXPECT_EQ(c.ComposRef, static_cast<void*>(&host->doc().Compos));
                        EXPECT_EQ(c.ModuleArrayRef, static_cast<void*>(host->moduleArrayRef()));
                        EXPECT_EQ(c.HostCtx, static_cast<void*>(host->info().HostCtx));
                        EXPECT_EQ(c.ViewCode, host->view().ViewCode);
                        EXPECT_EQ(c.AreaBlock, host->record(index).AreaData);
                        // The record as MakeCompo finds it: numbered, its module data
                        // attached, no area data yet.
                        EXPECT_EQ(c.Seen.Number, x->number);
                        EXPECT_EQ(c.Seen.ModData, host->record(index).ModData);
                        EXPECT_EQ(c.Seen.AreaData, nullptr);
                        EXPECT_EQ(c.Seen.AreaSize, 0);
                        break;
                    default:
                        break;
                }
            }
        }
    }

    // LoadDB, ReadNumDB up to the matching record, CloseDB, for each lookup.
    void ExpectDatabaseCalls(const std::string& expected) {
        const std::vector<FakeDbCall> calls = bank->Journal();
        std::vector<std::string> got;
        for (const FakeDbCall& c : calls) {
            switch (c.Entry) {
                case FAKE_LOAD_DB:
                    got.push_back("LoadDB " + Ascii(TextOf(c.Database, FAKE_DB_NAME_UNITS)));
                    break;
                case FAKE_READ_NUM_DB:
                    got.push_back("ReadNumDB " + std::to_string(c.Record) + " to " + std::to_string(c.HighestIndex));
                    break;
                case FAKE_CLOSE_DB:
                    got.push_back("CloseDB");
                    break;
                default:
                    got.push_back("ReadPCharDB");
                    break;
            }
        }
        EXPECT_EQ(Join(got), expected);
    }

    static TCurveBlock CurveOf(const TCompoRec& r) {
        TCurveBlock b;
        std::memcpy(&b, r.AreaData, sizeof b);
        return b;
    }

    std::unique_ptr<ScopedTempFolder> temp;
    std::unique_ptr<FakePartBank> bank;
    std::unique_ptr<V2Modules> modules;
    std::wstring file;
    std::wstring savedCurrentDir;
    CircuitSettings settings;
};

// ---- a circuit of every kind -------------------------------------------------------

// The host messages that the circuit of every kind makes, in order: the reserve,
// then for each entry the curve block (given back in mode 2), the module data
// block and the area block.
std::vector<std::pair<UINT, WPARAM>> ExpectedMessages(const V2Case& every) {
    std::vector<std::pair<UINT, WPARAM>> m = {{HM_RESERVE, every.circuit.components.size() + 1}};
    for (size_t i = 0; i < every.expected.size(); ++i) {
        const uint8_t kind = every.circuit.components[i].entry.Kind;
        const ModuleTraits& traits = TraitsOf(every.expected[i].type);
        if (kind == 6 || kind == 7) {
            m.push_back({HM_ALLOC, kCurveBlockBytes});
            if (!IsCurveType(every.expected[i].type)) m.push_back({HM_FREE, 0});
        }
        if (traits.memDonDll > 0) m.push_back({HM_ALLOC, static_cast<WPARAM>(traits.memDonDll)});
        if (!IsCurveType(traits.type) && traits.areaSize > 0)
            m.push_back({HM_ALLOC, static_cast<WPARAM>(traits.areaSize)});
    }
    return m;
}

TEST_F(V2OpenTest, OpensACircuitOfEveryKindThroughTheRealModulesAndPartDatabase) {
    settings.SetDword(L"Textes", 0x0102);
    const V2Case every = EveryKindCircuit();
    const TCircuitDoc before = host->doc();

    ASSERT_EQ(OpenCircuit(every.circuit), 0);

    const size_t n = every.expected.size();
    const TCircuitDoc& d = host->doc();
    ASSERT_EQ(d.Count, n);
    EXPECT_EQ(d.LastIndex, static_cast<int32_t>(n) - 1);
    for (size_t i = 1; i <= n; ++i) {
        ExpectRecord(every.expected, i, 0, 2);
        ExpectBlocks(every.expected[i - 1], host->record(i - 1), i);
    }

    // The document: reset for a fresh open, the dates of the file, nothing else.
    std::set<std::string> changed;
    for (const std::string& f : DocDiff(before, d)) changed.insert(f);
    EXPECT_EQ(Join(std::vector<std::string>(changed.begin(), changed.end())),
              "Compos, Count, CreateDate, DistanceMode, DocMode, LastIndex, SaveDate, SheetHeight, SheetKind, "
              "SheetWidth, SlotMax[10], SlotMax[1], SlotMax[40], SlotMax[5], SlotMax[81], Title, TrackMode, "
              "TrailerInt1, TrailerInt2");
    EXPECT_EQ(std::memcmp(d.CreateDate, every.circuit.createDate.data(), 8), 0);
    EXPECT_EQ(d.SaveDate, every.circuit.saveDate);
    EXPECT_EQ(d.DocMode, 1);
    EXPECT_EQ(d.SheetWidth, 3745);
    EXPECT_EQ(d.SheetHeight, 3745);
    EXPECT_EQ(d.SheetKind, 2);
    EXPECT_EQ(d.TrackMode, 0);
    EXPECT_EQ(d.DistanceMode, 0);
    EXPECT_EQ(d.TrailerInt1, 0);
    EXPECT_EQ(d.TrailerInt2, 0);
    EXPECT_TRUE(std::all_of(std::begin(d.Title), std::end(d.Title), [](char16_t c) { return c == 0; }));
    EXPECT_EQ(d.SlotMax[1], 1);   // kind 3's own slot
    EXPECT_EQ(d.SlotMax[5], 1);   // kind 1's
    EXPECT_EQ(d.SlotMax[10], 4);  // the sources'
    EXPECT_EQ(d.SlotMax[40], 0);
    EXPECT_EQ(d.SlotMax[81], 10);  // everything else
    // UseCount: all entries reset, the one behind the unused entry too, then one a record.
    std::vector<uint16_t> uses;
    for (size_t m = 0; m < AllTraits().size() + 3; ++m) uses.push_back(host->module(m).UseCount);
    EXPECT_EQ(uses, (std::vector<uint16_t>{0, 1, 2, 1, 1, 1, 2, 4, 1, 1, 1, 1, 0, 0}));

    // The curve blocks: the formula sampled, not negated by its equation, its mode
    // made 1; the table spread over the slots, negated by its equation.
    const TCurveBlock formula = CurveOf(host->record(10));
    EXPECT_EQ(formula.ValueCount, 20);
    EXPECT_EQ(formula.Aux, 0);
    EXPECT_EQ(formula.Codes[TARVERS_CURVE_CODE_SIGN], 1);
    EXPECT_EQ(formula.Codes[TARVERS_CURVE_CODE_STEP], 7);
    EXPECT_EQ(formula.Codes[TARVERS_CURVE_CODE_MODE], 1);
    EXPECT_EQ(formula.Limit, 1e20);
    for (auto [slot, k] : {std::pair{1, 1}, {30, 27}, {111, 100}, {200, 180}, {298, 268}})
        EXPECT_EQ(formula.Samples[slot], FormulaSample(k)) << "formula slot " << slot;
    for (size_t slot : {5u, 15u, 295u}) EXPECT_EQ(formula.Samples[slot], 10000) << "formula slot " << slot;
    EXPECT_EQ(formula.Samples[0], 0);
    EXPECT_EQ(formula.Samples[299], 0);
    const auto* formulaBytes = static_cast<const uint8_t*>(host->record(10).AreaData);
    EXPECT_TRUE(std::all_of(formulaBytes + 2964, formulaBytes + 2968, [](uint8_t b) { return b == kBlockByte; }))
        << "the four bytes that no one writes were written";

    const TCurveBlock table = CurveOf(host->record(11));
    EXPECT_EQ(table.Aux, 0);
    EXPECT_EQ(table.Codes[TARVERS_CURVE_CODE_SIGN], -1);
    EXPECT_EQ(table.Codes[TARVERS_CURVE_CODE_MODE], 1);
    EXPECT_EQ(table.Limit, 1e20);
    // Value v of the table, 1 - |v - 135| / 67.5, goes to slot Round(10 v / 9).
    for (auto [slot, v] : {std::pair{0, 0}, {1, 1}, {6, 5}, {150, 135}, {269, 242}})
        EXPECT_EQ(table.Samples[slot], 1 - std::fabs(v - 135.0) / 67.5) << "table slot " << slot;
    EXPECT_EQ(table.Samples[5], 10000);
    for (size_t slot = 270; slot < TARVERS_CURVE_SAMPLES; ++slot) ASSERT_EQ(table.Samples[slot], 0) << slot;

    // The host messages, the block of the reference given back.
    const std::vector<std::pair<UINT, WPARAM>> want = ExpectedMessages(every);
    ASSERT_EQ(host->messages.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE("message " + std::to_string(k));
        EXPECT_EQ(host->messages[k].msg, want[k].first);
        if (want[k].first == HM_FREE)
            EXPECT_EQ(host->messages[k].wparam, static_cast<WPARAM>(host->messages[k - 1].result));
        else
            EXPECT_EQ(host->messages[k].wparam, want[k].second);
    }
    EXPECT_TRUE(host->shownTexts.empty());
    // Every block still handed out belongs to a record.
    std::set<const void*> held;
    for (size_t i = 0; i < n; ++i)
        for (const void* b : {host->record(i).ModData, host->record(i).AreaData})
            if (b != nullptr) held.insert(b);
    EXPECT_EQ(host->liveBlocks(), held.size());

    ExpectModuleCalls(every);
    ExpectDatabaseCalls(
        "LoadDB DBDiode.xml, ReadNumDB 1 to 1, ReadNumDB 2 to 1, CloseDB, "
        "LoadDB DBTrans.xml, ReadNumDB 1 to 2, ReadNumDB 2 to 2, CloseDB, "
        "LoadDB DBTec.xml, ReadNumDB 1 to 1, CloseDB, "
        "LoadDB DBMos.xml, ReadNumDB 1 to 25, ReadNumDB 2 to 25, CloseDB");
    EXPECT_EQ(Names(TempFiles()), "(none)") << "a file was left in the temporary folder";
}

// The records are reached afresh after every host message and every module call:
// the host moves its array before each block it hands out, and every module in
// each of its calls (CtlValCompo and GetValCompo through the host's services).
TEST_F(V2OpenTest, AHostAndModulesThatMoveTheArrayInEveryCallGetTheSameRecords) {
    modules->MoveInEveryCall(*host);
    host->moveOnAlloc = true;
    const V2Case every = EveryKindCircuit();

    ASSERT_EQ(OpenCircuit(every.circuit), 0);

    ASSERT_EQ(host->doc().Count, every.expected.size());
    for (size_t i = 1; i <= every.expected.size(); ++i) {
        ExpectRecord(every.expected, i, 0, 0);
        ExpectBlocks(every.expected[i - 1], host->record(i - 1), i);
    }
    size_t moduleCalls = 0;
    for (const ModuleTraits& traits : AllTraits()) moduleCalls += modules->Of(traits.type).Journal().size();
    // Each module call but MemDonDll's moved it, and so did each block and the reserve.
    size_t memDonDll = 0;
    for (const ModuleTraits& traits : AllTraits()) memDonDll += modules->Of(traits.type).Calls(FAKE_MEM_DON_DLL).size();
    EXPECT_EQ(host->moves(), 1 + (moduleCalls - memDonDll) + host->MessagesOf(HM_ALLOC).size());
}

// ---- a merge -------------------------------------------------------------------------

TEST_F(V2OpenTest, MergeGoesBehindTheRecordsAtThePastePositionAndKeepsTheDocument) {
    const std::vector<TCompoRec> old = {SampleRecord(kTypeSource, 1, 1), SampleRecord(kType1, 2, 2)};
    host->SetRecords(old);
    TCircuitDoc& d = host->doc();
    d.DocMode = 0x0444;
    d.SlotMax[10] = 5;
    d.SlotMax[5] = 2;
    d.SlotMax[81] = 30;
    d.PasteX = 300;
    d.PasteY = 100;
    host->view().Zoom = 200;
    host->grid().GridOn = 0;
    // PasteX: 300 * 100 / 200 - MinX 40 = 110; PasteY: 100 * 100 / 200 - MinY 64 = -14.
    const V2Case small = SmallCircuit(110, -14, 5, 2, 30);
    const TCircuitDoc before = host->doc();

    ASSERT_EQ(OpenCircuit(small.circuit, true), 0);

    ASSERT_EQ(host->doc().Count, 7);
    EXPECT_EQ(host->doc().LastIndex, 6);
    for (size_t k = 0; k < old.size(); ++k) EXPECT_EQ(Join(RecordDiff(old[k], host->record(k))), "(none)") << k;
    for (size_t i = 1; i <= small.expected.size(); ++i) {
        ExpectRecord(small.expected, i, 2, 0);
        ExpectBlocks(small.expected[i - 1], host->record(i + 1), i);
    }
    std::vector<std::string> changed = DocDiff(before, host->doc());
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(Join(changed), "Compos, Count, LastIndex, PasteX, PasteY, SlotMax[10], SlotMax[5], SlotMax[81]");
    EXPECT_EQ(host->doc().PasteX, 110);
    EXPECT_EQ(host->doc().PasteY, -14);
    EXPECT_EQ(host->doc().SlotMax[10], 8);
    EXPECT_EQ(host->doc().SlotMax[5], 3);
    EXPECT_EQ(host->doc().SlotMax[81], 31);
    // A merge counts on from the uses the host had.
    EXPECT_EQ(host->module(7).UseCount, 9 + 3);
    EXPECT_EQ(host->module(1).UseCount, 9 + 1);
    EXPECT_EQ(host->module(2).UseCount, 9);
    ExpectModuleCalls(small, 2);
    ExpectDatabaseCalls("LoadDB DBMos.xml, ReadNumDB 1 to 25, ReadNumDB 2 to 25, ReadNumDB 3 to 25, CloseDB");
    const std::vector<std::pair<UINT, WPARAM>> want = ExpectedMessages(small);
    ASSERT_EQ(host->messages.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_TRUE(host->messages[k].msg == want[k].first && host->messages[k].wparam == want[k].second)
            << "message " << k;
    EXPECT_EQ(Names(TempFiles()), "(none)");
}

// ---- no file of the open's own ---------------------------------------------------------

class NoFileTest : public V2OpenTest {
protected:
    // The process's current folder holds a part file of the name that entry 2 of
    // the every-kind circuit uses, with other values.
    void SetUp() override {
        V2OpenTest::SetUp();
        cwd = PathFor(L"cwd");
        CreateDirectoryW(cwd.c_str(), nullptr);
        WriteBytes(cwd + L"\\R1.cpt", userFile);
        wchar_t current[MAX_PATH];
        ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, current), 0u);
        savedCurrentDir = current;
        ASSERT_TRUE(SetCurrentDirectoryW(cwd.c_str()));
    }
    // The temporary folder and the current one, as a module sees them.
    std::string Around() const { return Names(FilesIn(TempPath())) + " | " + Names(FilesIn(cwd)); }
    void ExpectCurrentFolderUntouched() {
        EXPECT_EQ(Names(FilesIn(cwd)), "R1.cpt") << "files appeared in the current folder";
        EXPECT_TRUE(ReadBytes(cwd + L"\\R1.cpt") == userFile) << "the user's R1.cpt was replaced";
    }

    const Bytes userFile = Kind1Part(9.5f, 1, 1, 1, 1, 1);
    std::wstring cwd;
};

class EveryVersionNoFileTest : public NoFileTest, public ::testing::WithParamInterface<int> {};

// The module of the sources looks around in each of its calls: neither the user's
// temporary folder nor the current folder holds anything of the open's, then or
// afterwards, and the folder of the circuit holds only what it held.
TEST_P(EveryVersionNoFileTest, AnOpenMakesNoFileInTheTemporaryOrTheCurrentFolder) {
    const int version = GetParam();
    FakeCompoConfig c = ConfigFor(TraitsOf(kTypeSource));
    c.MoveCompos = FAKE_MOVE_IN_AREA | FAKE_MOVE_IN_MAKE;
    modules->Configure(kTypeSource, c);
    std::vector<std::string> during;
    host->onModuleCall = [&] { during.push_back(Around()); };
    if (version == 2) {
        WriteBytes(file, build::BuildV2(EveryKindCircuit().circuit));
    } else {
        build::Circuit circuit;
        for (uint16_t n = 1; n <= 3; ++n) {
            build::Component k;
            k.rec = SampleRecord(kTypeSource, n, n);
            k.area = Bytes(static_cast<size_t>(TraitsOf(kTypeSource).areaSize), 0x42);
            circuit.components.push_back(k);
        }
        WriteBytes(file, build::Build(version, circuit));
    }

    ASSERT_EQ(Open(), 0);

    EXPECT_FALSE(during.empty()) << "no module looked";
    for (const std::string& seen : during) EXPECT_EQ(seen, "(none) | R1.cpt") << "while a module ran";
    EXPECT_EQ(Names(TempFiles()), "(none)");
    ExpectCurrentFolderUntouched();
    EXPECT_EQ(Names(FilesIn(dir())), "circuit.trvc, cwd, temp");
}

INSTANTIATE_TEST_SUITE_P(Versions, EveryVersionNoFileTest, ::testing::Values(2, 3, 4, 5, 6, 7),
                         [](const ::testing::TestParamInfo<int>& p) { return "v" + std::to_string(p.param); });

enum class NextCall { OpenAgain, WholeSave };

struct InterruptCase {
    const char* label;
    uint32_t type;  // the module that raises
    uint32_t raiseIn;
    NextCall next;
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.label;
}

class V2ModuleExceptionTest : public NoFileTest, public ::testing::WithParamInterface<InterruptCase> {};

// The exception ends the call without the plug-in's cleanups: it leaves no file to
// clean, and the next call, an open or a save, goes on as after any other.
TEST_P(V2ModuleExceptionTest, EndsTheOpenLeavingNoFileAndTheNextCallGoesOn) {
    const InterruptCase& ic = GetParam();
    FakeCompoConfig raising = ConfigFor(TraitsOf(ic.type));
    raising.RaiseIn = ic.raiseIn;
    raising.RaiseCode = kModuleException;
    modules->Configure(ic.type, raising);
    const V2Case every = EveryKindCircuit();
    WriteBytes(file, build::BuildV2(every.circuit));

    uint8_t answer = 0xEE;
    ASSERT_TRUE(EndedByModuleException([&] { return Open(); }, &answer))
        << "the open answered " << int{answer} << " instead of ending with the module's exception";
    EXPECT_EQ(modules->Of(ic.type).Calls(ic.raiseIn).size(), 1u);
    EXPECT_EQ(host->doc().Count, 0);
    EXPECT_EQ(Names(TempFiles()), "(none)") << "the interrupted open left a file in the temporary folder";
    ExpectCurrentFolderUntouched();

    modules->Configure(ic.type, ConfigFor(TraitsOf(ic.type)));
    switch (ic.next) {
        case NextCall::OpenAgain:
            ASSERT_EQ(Open(), 0);
            ASSERT_EQ(host->doc().Count, every.expected.size());
            for (size_t i = 1; i <= every.expected.size(); ++i) ExpectRecord(every.expected, i, 0, 0);
            break;
        case NextCall::WholeSave:
            host->SetFileName(PathFor(L"saved.trvc"));
            EXPECT_EQ(
                plugin->EnregistrerAct(host->appWindow(), host->docRef(), host->viewRef(), nullptr, host->tableRef()),
                0);
            break;
    }
    EXPECT_EQ(Names(TempFiles()), "(none)") << "the next call left a file in the temporary folder";
    ExpectCurrentFolderUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Modules, V2ModuleExceptionTest,
    ::testing::Values(InterruptCase{"MakeCompo_ThenOpenAgain", kType1, FAKE_MAKE_COMPO, NextCall::OpenAgain},
                      InterruptCase{"MakeCompo_ThenWholeSave", kTypeSource, FAKE_MAKE_COMPO, NextCall::WholeSave},
                      InterruptCase{"CtlValCompo_ThenOpenAgain", kType2, FAKE_CTL_VAL_COMPO, NextCall::OpenAgain},
                      InterruptCase{"CtlValCompo_ThenWholeSave", kTypeCurve6, FAKE_CTL_VAL_COMPO, NextCall::WholeSave},
                      InterruptCase{"GetValCompo_ThenOpenAgain", kType4, FAKE_GET_VAL_COMPO, NextCall::OpenAgain}),
    [](const ::testing::TestParamInfo<InterruptCase>& p) { return std::string(p.param.label); });

// ---- the regional decimal separator --------------------------------------------------

// The user's decimal separator, HKEY_CURRENT_USER\Control Panel\International
// sDecimal, for one test; what it held is put back afterwards.
class UserDecimalSeparator {
public:
    explicit UserDecimalSeparator(const wchar_t* separator) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot open the user's regional settings";
            return;
        }
        BYTE data[64];
        DWORD size = sizeof data;
        existed_ = RegQueryValueExW(key, kValue, nullptr, &type_, data, &size) == ERROR_SUCCESS;
        if (existed_) saved_.assign(data, data + size);
        const DWORD bytes = static_cast<DWORD>((std::wcslen(separator) + 1) * sizeof(wchar_t));
        EXPECT_EQ(RegSetValueExW(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(separator), bytes),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ~UserDecimalSeparator() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
        if (existed_)
            RegSetValueExW(key, kValue, 0, type_, saved_.data(), static_cast<DWORD>(saved_.size()));
        else
            RegDeleteValueW(key, kValue);
        RegCloseKey(key);
    }
    UserDecimalSeparator(const UserDecimalSeparator&) = delete;
    UserDecimalSeparator& operator=(const UserDecimalSeparator&) = delete;

private:
    static constexpr const wchar_t* kKey = L"Control Panel\\International";
    static constexpr const wchar_t* kValue = L"sDecimal";
    bool existed_ = false;
    DWORD type_ = REG_SZ;
    Bytes saved_;
};

std::wstring LocaleDecimalSeparator() {
    wchar_t buf[8] = {};
    int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8);
    return n > 1 ? std::wstring(buf, static_cast<size_t>(n - 1)) : std::wstring();
}

using RegionalDecimalTest = V2OpenTest;

// The system reads the user's regional settings once per process, at the first
// question (wine does, and caches them from then on): ctest runs this test in a
// process of its own, before anything there has asked.
TEST_F(RegionalDecimalTest, NumberTextsTakeTheUsersDecimalComma) {
    UserDecimalSeparator comma(L",");
    ASSERT_EQ(Narrow(LocaleDecimalSeparator()), ",")
        << "the user's locale does not show the sDecimal just set: this process asked for it before";
    const V2Case every = EveryKindCircuit(u',');

    ASSERT_EQ(OpenCircuit(every.circuit), 0);

    ASSERT_EQ(host->doc().Count, every.expected.size());
    for (size_t i = 1; i <= every.expected.size(); ++i) ExpectRecord(every.expected, i, 0, 0);
    EXPECT_TRUE(TextOf(host->record(1).Texts[0], TARVERS_TEXT_UNITS) == u"4,700000E+3");
    EXPECT_TRUE(TextOf(host->record(2).Texts[4], TARVERS_TEXT_UNITS) == u"0,1000000014901");
}

// ---- two threads -------------------------------------------------------------------------

// One open on a thread of its own, with a host and modules of its own made on
// that thread; what came of it, for the test's thread to check.
struct ThreadOpen {
    std::wstring file;
    V2Case circuit;
    // Runs on the thread with its host and modules before the open.
    std::function<void(Host&, V2Modules&)> prepare;
    // Runs on the thread after the open, before the host goes.
    std::function<void()> after;

    uint8_t answer = 0xEE;
    bool endedByException = false;
    std::vector<TCompoRec> records;
    std::vector<std::string> faults;
};

class V2ThreadTest : public V2OpenTest {
protected:
    std::thread Start(ThreadOpen& t) {
        WriteBytes(t.file, build::BuildV2(t.circuit.circuit));
        return std::thread([this, &t] {
            Host h;
            V2Modules m;
            PrepareHost(h, m);
            h.SetFileName(t.file);
            if (t.prepare) t.prepare(h, m);
            t.endedByException = EndedByModuleException([&] { return OpenIn(h); }, &t.answer);
            for (size_t k = 0; k < h.doc().Count; ++k) t.records.push_back(h.record(k));
            t.faults = h.Faults();
            if (t.after) t.after();
        });
    }
    void ExpectOpened(const ThreadOpen& t, const char* which) {
        SCOPED_TRACE(which);
        EXPECT_FALSE(t.endedByException);
        EXPECT_EQ(t.answer, 0);
        EXPECT_EQ(Join(t.faults), "(none)");
        ASSERT_EQ(t.records.size(), t.circuit.expected.size());
        for (size_t i = 1; i <= t.records.size(); ++i)
            EXPECT_EQ(RecordProblems(t.circuit.expected, i, t.records[i - 1], 0), "(none)") << "entry " << i;
    }
};

struct Event {
    Event() : h(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(h); }
    bool Wait(DWORD ms) const { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
    void Set() const { SetEvent(h); }
    HANDLE h;
};

// Thread A's open stops in a MakeCompo; thread B's open meanwhile reaches none
// of its modules until A's has ended.
TEST_F(V2ThreadTest, TwoOpensAtOnceAreServedOneAfterTheOther) {
    Event arrived;
    Event release;
    std::atomic<bool> released{false};
    std::atomic<int> bCallsBeforeRelease{0};
    std::atomic<int> bCalls{0};

    ThreadOpen a;
    a.file = PathFor(L"a.trvc");
    a.circuit = EveryKindCircuit();
    a.prepare = [&](Host& h, V2Modules& m) {
        FakeCompoConfig c = ConfigFor(TraitsOf(kType1));
        c.MoveCompos = FAKE_MOVE_IN_MAKE;
        m.Configure(kType1, c);
        h.onModuleCall = [&] {
            arrived.Set();
            release.Wait(30000);
        };
    };
    ThreadOpen b;
    b.file = PathFor(L"b.trvc");
    b.circuit = SmallCircuit();
    b.prepare = [&](Host& h, V2Modules& m) {
        m.MoveInEveryCall(h);
        h.onModuleCall = [&] {
            ++bCalls;
            if (!released) ++bCallsBeforeRelease;
        };
    };

    std::thread ta = Start(a);
    const bool aArrived = arrived.Wait(20000);
    std::thread tb = Start(b);
    // Time enough for B to reach its modules, were it not held back.
    Sleep(aArrived ? 500 : 0);
    released = true;
    release.Set();
    ta.join();
    tb.join();

    ASSERT_TRUE(aArrived) << "thread A's open never reached MakeCompo";
    EXPECT_EQ(bCallsBeforeRelease.load(), 0) << "thread B's open called its modules while thread A's was running";
    EXPECT_GT(bCalls.load(), 0);
    ExpectOpened(a, "thread A");
    ExpectOpened(b, "thread B");
    EXPECT_EQ(Names(TempFiles()), "(none)");
}

enum class Interrupted { ThreadEnds, ThreadLivesOn };

class V2InterruptedLockTest : public V2ThreadTest, public ::testing::WithParamInterface<Interrupted> {};

// A host catches the module's exception and goes on; the version-2 open of
// another thread must not wait for the interrupted one for ever.
TEST_P(V2InterruptedLockTest, AnOpenEndedByAModuleExceptionDoesNotKeepOtherThreadsWaiting) {
    Event interrupted;
    Event finish;
    ThreadOpen a;
    a.file = PathFor(L"a.trvc");
    a.circuit = EveryKindCircuit();
    a.prepare = [&](Host&, V2Modules& m) {
        FakeCompoConfig c = ConfigFor(TraitsOf(kType1));
        c.RaiseIn = FAKE_MAKE_COMPO;
        c.RaiseCode = kModuleException;
        m.Configure(kType1, c);
    };
    a.after = [&] {
        interrupted.Set();
        if (GetParam() == Interrupted::ThreadLivesOn) finish.Wait(INFINITE);
    };
    Event bDone;
    ThreadOpen b;
    b.file = PathFor(L"b.trvc");
    b.circuit = SmallCircuit();
    b.after = [&] { bDone.Set(); };

    std::thread ta = Start(a);
    ASSERT_TRUE(interrupted.Wait(20000));
    if (GetParam() == Interrupted::ThreadEnds) ta.join();
    std::thread tb = Start(b);
    const bool bInTime = bDone.Wait(10000);
    // Thread A may end now: its end gives the lock free, so that B finishes either way.
    finish.Set();
    if (ta.joinable()) ta.join();
    tb.join();

    EXPECT_TRUE(a.endedByException) << "thread A's open answered " << int{a.answer};
    EXPECT_TRUE(bInTime) << "thread B's open waited for the lock that the interrupted open on thread A had taken";
    ExpectOpened(b, "thread B");
    // A's folder goes with the next call once its thread has ended.
    host->SetFileName(PathFor(L"none.trvc"));
    EXPECT_EQ(Open(), 1);
    EXPECT_EQ(Names(TempFiles()), "(none)");
}

INSTANTIATE_TEST_SUITE_P(Threads, V2InterruptedLockTest,
                         ::testing::Values(Interrupted::ThreadEnds, Interrupted::ThreadLivesOn),
                         [](const ::testing::TestParamInfo<Interrupted>& p) {
                             return p.param == Interrupted::ThreadEnds ? "ThreadEnds" : "ThreadLivesOn";
                         });

// ---- the host's floating-point control ------------------------------------------------

// The control words of the calling thread: the SSE unit's MXCSR and the x87
// unit's control word.
struct FloatingPointControl {
    unsigned mxcsr;
    uint16_t x87;
};

FloatingPointControl CurrentControl() {
    FloatingPointControl c;
    c.mxcsr = _mm_getcsr();
    __asm__ __volatile__("fnstcw %0" : "=m"(c.x87));
    return c;
}

void SetControl(const FloatingPointControl& c) {
    __asm__ __volatile__("fnclex");
    __asm__ __volatile__("fldcw %0" : : "m"(c.x87));
    _mm_setcsr(c.mxcsr);
}

// Every exception unmasked, no flag raised, rounding and the rest as they were.
constexpr unsigned kMxcsrMasks = 0x1F80;
constexpr unsigned kMxcsrFlags = 0x003F;
constexpr uint16_t kX87Masks = 0x003F;

std::string Hex(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

// "Tarvers.dll+0x1234": where an address lies, for a developer to look up.
std::string ModuleOffset(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return "in no module";
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring name(path, n);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%llX",
                  static_cast<unsigned long long>(static_cast<const uint8_t*>(address) -
                                                  reinterpret_cast<const uint8_t*>(module)));
    return Narrow(name) + offset;
}

struct FloatCase {
    const char* label;
    V2Case (*circuit)();
    void (*check)(Host& host);
};

void PrintTo(const FloatCase& c, std::ostream* os) {
    *os << c.label;
}

// A formula curve whose first segment divides by zero (0 to the power -1) and
// whose second overflows (1E300 squared) into the cosine of infinity.
V2Case DividingAndOverflowingCurve() {
    V2Case e;
    auto curve = NewCurve(v2::kModeFormula, 0, 1);
    SetSegment(*curve, 0, {0, 0, -1, 0, 0, 0, 1, 0, 0, 1.0}, {0, 0, 0});
    SetSegment(*curve, 1, {0, 1e300, 2, 0, 0, 0, 1, 0, 1.0, 2.0}, {3, 0, 0});
    e.circuit.components.push_back(Entry(6, 1, 'V', 0, 0, Part(curve.get(), sizeof *curve)));
    return e;
}

void CheckInfinitiesAndNaNs(Host& host) {
    ASSERT_EQ(host.doc().Count, 1);
    ASSERT_NE(host.record(0).AreaData, nullptr);
    TCurveBlock b;
    std::memcpy(&b, host.record(0).AreaData, sizeof b);
    // Step 0.2: the first segment samples the time points 0 to 134, the second 135 to 269.
    for (int k = 1; k < 270; ++k) {
        const auto slot = static_cast<size_t>(std::lround(k * 10.0 / 9));
        if (slot == 299) continue;
        if (k < 135)
            ASSERT_TRUE(std::isinf(b.Samples[slot]) && b.Samples[slot] > 0)
                << "slot " << slot << ": " << b.Samples[slot];
        else
            ASSERT_TRUE(std::isnan(b.Samples[slot])) << "slot " << slot << ": " << b.Samples[slot];
    }
    EXPECT_EQ(b.Samples[5], 10000);
    EXPECT_EQ(b.Samples[0], 0);
    EXPECT_EQ(b.Samples[299], 0);
}

// Texts of kinds 1 and 2 made from f32 values that are signalling NaNs.
V2Case SignallingNanTexts() {
    V2Case e;
    const float snan = FloatOfBits(kSignallingNanBits);
    e.circuit.components.push_back(Entry(1, 1, 'R', 0, 0, Kind1Part(snan, 3, -2, 1.5f, -0.25f, snan)));
    e.circuit.components.push_back(Entry(2, 1, 'C', 0, 0, Kind2Part(snan, 1, 1, 1, 1)));
    return e;
}

void CheckNanTexts(Host& host) {
    ASSERT_EQ(host.doc().Count, 2);
    const TCompoRec& k1 = host.record(0);
    EXPECT_TRUE(TextOf(k1.Texts[0], TARVERS_TEXT_UNITS) == u"NAN");
    EXPECT_TRUE(TextOf(k1.Texts[4], TARVERS_TEXT_UNITS) == u"NAN");
    EXPECT_TRUE(TextOf(k1.Texts[5], TARVERS_TEXT_UNITS) == u"1.5");
    EXPECT_TRUE(TextOf(host.record(1).Texts[0], TARVERS_TEXT_UNITS) == u"NAN");
}

class HostFloatingPointTest : public V2OpenTest, public ::testing::WithParamInterface<FloatCase> {};

// A host that runs with floating-point exceptions unmasked: the plug-in's own
// arithmetic on the file's values must not trap, must store the IEEE results,
// and must hand the control words back exactly as the host set them.
TEST_P(HostFloatingPointTest, ArithmeticOnTheFilesValuesNeverTrapsAndLeavesTheHostsControl) {
    WriteBytes(file, build::BuildV2(GetParam().circuit().circuit));
    const FloatingPointControl masked = CurrentControl();
    const FloatingPointControl hostSets{masked.mxcsr & ~(kMxcsrMasks | kMxcsrFlags),
                                        static_cast<uint16_t>(masked.x87 & ~kX87Masks)};
    FloatingPointControl after{};
    uint8_t answer = 0xEE;
    FloatingPointTrap trap{};
    const bool trapped = EndedByFloatingPointTrap(
        [&] {
            SetControl(hostSets);
            const uint8_t r = Open();
            after = CurrentControl();
            SetControl(masked);
            return r;
        },
        &answer, &trap);
    SetControl(masked);

    ASSERT_FALSE(trapped) << "the floating-point exception " << Hex(trap.code) << " trapped at " << trap.address << " ("
                          << ModuleOffset(trap.address) << ") inside the open, with MXCSR " << Hex(trap.mxcsr)
                          << " and the x87 control word " << Hex(trap.x87) << " at that moment; the host had set "
                          << Hex(hostSets.mxcsr) << " and " << Hex(hostSets.x87);
    ASSERT_EQ(answer, 0);
    EXPECT_EQ(Hex(after.mxcsr), Hex(hostSets.mxcsr)) << "MXCSR (SSE control and flags) changed";
    EXPECT_EQ(Hex(after.x87), Hex(hostSets.x87)) << "the x87 control word changed";
    GetParam().check(*host);
}

// TextsWidenASignallingNaN: the widening of an f32 (an SSE cvtss2sd) raises the
// invalid operation; the guard of the plug-in's arithmetic masks MXCSR as well as
// the x87 unit, as mingw-w64's feholdexcept alone would not.
INSTANTIATE_TEST_SUITE_P(Files, HostFloatingPointTest,
                         ::testing::Values(FloatCase{"CurvesDivideByZeroAndOverflow", DividingAndOverflowingCurve,
                                                     CheckInfinitiesAndNaNs},
                                           FloatCase{"TextsWidenASignallingNaN", SignallingNanTexts, CheckNanTexts}),
                         [](const ::testing::TestParamInfo<FloatCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace wintest
