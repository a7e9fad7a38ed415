// The translation of version-2 entries into today's records, kind by kind: the
// component type and sub-type, the texts from the fields of the part file, the
// reversal mark of kind 3, the pin list of kind 9, the part databases of kinds 4,
// 5, 11 and 12, and what the module sees of it all.  Every case opens a real
// version-2 file and looks at the records as the host has them afterwards.
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "formats/v2/curves.h"
#include "host_traps.h"
#include "v2_fixture.h"

namespace tarvers::test {
namespace {

// The sub-type that the host's new slots hold: a record that keeps its sub-type shows it.
constexpr uint16_t kSlotSubType = 0x5151;

template <typename Part>
Bytes PartBytes(const Part& p) {
    return build::BytesOf(p);
}

// An entry of `kind` with Variant and a part file, named P and its Serial.
build::V2Component Entry(uint8_t kind, uint8_t serial, int32_t variant, Bytes part) {
    build::V2Component c = V2EntryWithPart(kind, serial, 'P', std::move(part));
    c.entry.Variant = variant;
    return c;
}

class V2Translate : public V2Fixture {
protected:
    void SetUp() override {
        host.newSlot->SubType = kSlotSubType;
        InstallAll();
    }
    uint8_t OpenOne(build::V2Component c) {
        build::V2Circuit circuit;
        circuit.components = {std::move(c)};
        return OpenV2(circuit);
    }
};

// ---- kind 1 ---------------------------------------------------------------------------

// Distinct values at every offset that kind 1 reads, and something at +16 and
// behind byte +40, which it does not read.
Bytes Kind1Part(uint8_t byte40) {
    Bytes b = PartBytes(v2::Kind1Part{.Real0 = 0.1f,
                                      .Real4 = 2.5f,
                                      .Int8 = 3,
                                      .Int12 = -2,
                                      .Int20 = 77,
                                      .Real24 = 0.25f,
                                      .Real28 = 1.75f,
                                      .Real32 = -6.5f,
                                      .Real36 = 1234.5f,
                                      .Byte40 = byte40});
    StoreLE<int32_t>(b.data(), 16, 4444);
    std::memset(b.data() + 41, 0xFF, 7);
    return b;
}

struct Kind1Case {
    int32_t variant;
    uint8_t byte40;
    uint16_t subType;
    std::vector<std::u16string> texts;
};

class V2Kind1 : public V2Translate, public ::testing::WithParamInterface<Kind1Case> {};

TEST_P(V2Kind1, TextsOfEachSubTypeComeFromTheirOffsets) {
    const Kind1Case& kc = GetParam();
    ASSERT_EQ(OpenOne(Entry(1, 1, kc.variant, Kind1Part(kc.byte40))), 0);
    const TCompoRec& r = host.Record(0);
    EXPECT_EQ(r.TypeId, kTypeKind1);
    EXPECT_EQ(r.SubType, kc.subType);
    EXPECT_EQ(RecordTexts(r), Padded(kc.texts));
    ExpectHostClean();
}

// +0 = 0.1f is widened exactly: 0.100000001490116, stored cut to 15 characters.
const std::u16string kTenth = u"0.1000000014901";

INSTANTIATE_TEST_SUITE_P(
    Cases, V2Kind1,
    ::testing::Values(Kind1Case{0, 0, 0, {kTenth, u"3", u"", u"-2", u"1234.5", u"1.75", u"-6.5"}},
                      Kind1Case{1, 0, 1, {kTenth, u"3", u"", u"77"}}, Kind1Case{2, 0, 2, {kTenth, u"3", u"", u"77"}},
                      Kind1Case{3, 0, 3, {u"2.5", u"0", u"", u"1234.5", u"-6.5"}},
                      Kind1Case{4, 0, 4, {kTenth, u"0", u"0.25"}},
                      Kind1Case{5, 0, 5, {kTenth, u"0", u"", u"0", u"0", u"0", u"0", u"1.75", u"false"}},
                      Kind1Case{5, 1, 5, {kTenth, u"0", u"", u"0", u"0", u"0", u"0", u"1.75", u"true"}},
                      Kind1Case{6, 1, 6, {}},
                      // Only the low 16 bits of Variant are the sub-type.
                      Kind1Case{0x00070004, 0, 4, {kTenth, u"0", u"0.25"}}, Kind1Case{-1, 1, 0xFFFF, {}}),
    [](const ::testing::TestParamInfo<Kind1Case>& p) { return "case" + std::to_string(p.index); });

// ---- kind 2 ---------------------------------------------------------------------------

Bytes Kind2Part() {
    Bytes b = PartBytes(v2::Kind2Part{.Real0 = 1000.0f,
                                      .Int8 = 8,
                                      .Int12 = -12,
                                      .Int16 = 16,
                                      .Int20 = 20,
                                      .Real24 = 4.7e-6f,
                                      .Int28 = -28,
                                      .Real32 = 0.5f,
                                      .Real36 = 0.1f,
                                      .Real40 = 2.5f,
                                      .Real44 = 44.25f});
    StoreLE<float>(b.data(), 4, 9.0f);
    return b;
}

struct Kind2Case {
    int32_t variant;
    uint16_t subType;  // as renumbered
    std::vector<std::u16string> texts;
};

class V2Kind2 : public V2Translate, public ::testing::WithParamInterface<Kind2Case> {};

TEST_P(V2Kind2, SubTypesAreRenumberedAndTakeTheirTextsFromTheFile) {
    const Kind2Case& kc = GetParam();
    ASSERT_EQ(OpenOne(Entry(2, 1, kc.variant, Kind2Part())), 0);
    const TCompoRec& r = host.Record(0);
    EXPECT_EQ(r.TypeId, kTypeKind2);
    EXPECT_EQ(r.SubType, kc.subType);
    EXPECT_EQ(RecordTexts(r), Padded(kc.texts));
    // The module checks the texts under the renumbered sub-type.
    EXPECT_EQ(Of(kTypeKind2).CallsOf(EntryPoint::CtlValCompo).at(0).subType, kc.subType);
}

const std::vector<std::u16string> kKind2Full = {u"1.000000E+3", u"4.700000E-6", u"44.25",
                                                u"2.500000E+0", u"0.5",         kTenth};
const std::vector<std::u16string> kKind2Short = {u"1.000000E+3", u"4.700000E-6", u"2.500000E+0", u"0.5", kTenth};

INSTANTIATE_TEST_SUITE_P(Cases, V2Kind2,
                         ::testing::Values(Kind2Case{0, 0, {u"1.000000E+3", u"0", u"0"}},
                                           Kind2Case{1, 1, {u"1.000000E+3", u"0", u"0", u"20"}},
                                           Kind2Case{2, 2, {u"8", u"-12", u"16", u"-28"}}, Kind2Case{3, 5, kKind2Full},
                                           Kind2Case{4, 3, kKind2Short}, Kind2Case{5, 6, kKind2Full},
                                           Kind2Case{6, 4, kKind2Short}, Kind2Case{7, 7, {}},
                                           Kind2Case{0x00010004, 3, kKind2Short}),
                         [](const ::testing::TestParamInfo<Kind2Case>& p) { return "case" + std::to_string(p.index); });

// ---- kind 3 and its reversal mark --------------------------------------------------------

// +28, +30 and +31 hold bytes that the mark test must not see.
Bytes Kind3Part(uint8_t byte29) {
    Bytes b = PartBytes(v2::Kind3Part{.Real0 = 33.0f, .Int12 = -120, .Int20 = 2000, .Byte29 = byte29});
    StoreLE<int32_t>(b.data(), 4, 404);
    StoreLE<int32_t>(b.data(), 16, 1616);
    b[28] = 0xFF;
    b[30] = 0xFF;
    b[31] = 0xFF;
    return b;
}

struct Kind3Case {
    int32_t variant;
    uint8_t byte29;
    bool markInFile;
    uint16_t subType;
    std::vector<std::u16string> texts;
    bool reversed;  // as the connections show it
};

class V2Kind3 : public V2Translate, public ::testing::WithParamInterface<Kind3Case> {
protected:
    void ExpectLink(size_t record, size_t slot, size_t peer, uint8_t peerSlot) {
        const TCompoLink& l = host.Record(record).Links[slot];
        EXPECT_EQ(l.TypeId, host.Record(peer).TypeId) << record << "." << slot;
        EXPECT_EQ(l.Number, host.Record(peer).Number) << record << "." << slot;
        EXPECT_EQ(l.PeerSlot, peerSlot) << record << "." << slot;
    }
};

TEST_P(V2Kind3, SubType1WithoutByte29MarksTheEntryReversedForTheConnections) {
    const Kind3Case& kc = GetParam();
    // Pin 0 goes to the first source, pin 1 to the second; both name it back.
    build::V2Circuit c;
    c.components = {Entry(3, 1, kc.variant, Kind3Part(kc.byte29)), V2Entry(10, 1), V2Entry(10, 2)};
    Connect(c.components[0], 0, 10, 1, 0);
    Connect(c.components[0], 1, 10, 2, 0);
    Connect(c.components[1], 0, 3, 1, 0);
    Connect(c.components[2], 0, 3, 1, 1);
    if (kc.markInFile) c.components[0].entry.Pins[0].Mark = v2::kReversedMark;
    ASSERT_EQ(OpenV2(c), 0);

    const TCompoRec& r = host.Record(0);
    EXPECT_EQ(r.TypeId, kTypeKind3);
    EXPECT_EQ(r.SubType, kc.subType);
    EXPECT_EQ(RecordTexts(r), Padded(kc.texts));
    // The record's Angle comes from the file's mark alone.
    EXPECT_EQ(r.Angle, kc.markInFile ? 180 : 0);
    const size_t first = kc.reversed ? 2 : 1;
    const size_t second = kc.reversed ? 1 : 2;
    ExpectLink(0, 0, first, 0);
    ExpectLink(0, 1, second, 0);
    ExpectLink(first, 0, 0, 0);
    ExpectLink(second, 0, 0, 1);
}

const std::vector<std::u16string> kKind3Texts = {u"3.300000E+1", u"-120", u""};

INSTANTIATE_TEST_SUITE_P(Cases, V2Kind3,
                         ::testing::Values(Kind3Case{0, 0, false, 0, kKind3Texts, false},
                                           Kind3Case{1, 0, false, 1, kKind3Texts, true},
                                           Kind3Case{1, 1, false, 1, kKind3Texts, false},
                                           Kind3Case{0x00020001, 0, false, 1, kKind3Texts, true},
                                           Kind3Case{2, 0, false, 2, {u"3.300000E+1", u"-120", u"", u"2000"}, false},
                                           Kind3Case{3, 0, false, 3, {}, false},
                                           // A mark the file held already: reversed once, and turned round.
                                           Kind3Case{1, 0, true, 1, kKind3Texts, true},
                                           Kind3Case{0, 1, true, 0, kKind3Texts, true}),
                         [](const ::testing::TestParamInfo<Kind3Case>& p) { return "case" + std::to_string(p.index); });

// ---- the part databases of kinds 4, 5, 11 and 12 ------------------------------------------

struct Database {
    uint8_t kind;
    const char16_t* name;
    uint32_t typeId;
};
constexpr Database kDatabases[] = {{4, u"DBDiode.xml", kTypeKind4},
                                   {5, u"DBTrans.xml", kTypeKind5},
                                   {11, u"DBTec.xml", kTypeKind11},
                                   {12, u"DBMos.xml", kTypeKind12}};

const Database& DatabaseOf(uint8_t kind) {
    for (const Database& d : kDatabases)
        if (d.kind == kind) return d;
    throw std::invalid_argument("no database for kind " + std::to_string(kind));
}

// A record of `fields` numbers: its number in the database, then zeros, with
// the 25th number (if any) given.
std::vector<double> Part(double number, size_t fields, double at24 = 0) {
    std::vector<double> r(fields, 0.0);
    r[0] = number;
    if (fields > 24) r[24] = at24;
    return r;
}

struct LookUpCase {
    uint8_t kind;
    std::vector<std::vector<double>> records;
    int32_t variant;
    std::optional<uint16_t> subType;  // nullopt: no match, the slot's sub-type stays
    int32_t reads;                    // records read before the look-up stops
};

class V2LookUp : public V2Translate, public ::testing::WithParamInterface<LookUpCase> {};

TEST_P(V2LookUp, FindsThePartByItsNumberAndTakesItsPositionAsSubType) {
    const LookUpCase& lc = GetParam();
    const Database& db = DatabaseOf(lc.kind);
    bank.databases[db.name] = lc.records;
    bank.ClearJournal();
    FakeModule& m = Of(db.typeId);
    m.valueList = u"H;0=10;a;b;1=22;c;d;";
    size_t databaseCallsBeforeImport = 0;
    m.onGetValCompo = [&](char16_t*, int32_t) { databaseCallsBeforeImport = bank.Calls().size(); };
    ASSERT_EQ(OpenOne(Entry(lc.kind, 1, lc.variant, Bytes(4, 0x44))), 0);

    const TCompoRec& r = host.Record(0);
    const uint16_t want = lc.subType.value_or(kSlotSubType);
    EXPECT_EQ(r.TypeId, db.typeId);
    EXPECT_EQ(r.SubType, want);
    // The database is opened by its plain name, read record by record with the
    // highest index of its field count, and closed again.
    const std::vector<DbCall>& calls = bank.Calls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(lc.reads) + 2);
    EXPECT_EQ(calls.front().entry, DbEntry::LoadDB);
    EXPECT_EQ(calls.front().database, db.name);
    const int64_t highest = lc.records.empty() ? -1 : static_cast<int64_t>(lc.records.front().size()) - 1;
    for (int32_t j = 1; j <= lc.reads; ++j) {
        EXPECT_EQ(calls[static_cast<size_t>(j)].entry, DbEntry::ReadNumDB);
        EXPECT_EQ(calls[static_cast<size_t>(j)].record, j);
        EXPECT_EQ(calls[static_cast<size_t>(j)].highestIndex, highest);
    }
    EXPECT_EQ(calls.back().entry, DbEntry::CloseDB);
    // The value list of the sub-type found, asked for once the database is closed,
    // fills the texts, which the module then checks.
    EXPECT_EQ(databaseCallsBeforeImport, calls.size());
    const std::vector<FakeCall> gets = m.CallsOf(EntryPoint::GetValCompo);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].subType, want);
    EXPECT_EQ(RecordTexts(r), Padded({u"10", u"22"}));
    EXPECT_EQ(m.CallsOf(EntryPoint::CtlValCompo).at(0).text, u"10;22;" + std::u16string(18, u';'));
    EXPECT_EQ(m.CallNames(),
              (std::vector<std::string>{"GetValCompo", "MemDonDll", "CtlValCompo", "AreaCompo", "MakeCompo"}));
    ExpectHostClean();
}

INSTANTIATE_TEST_SUITE_P(Cases, V2LookUp,
                         ::testing::Values(
                             // The first record whose number less one is Variant; its 0-based position.
                             LookUpCase{4, {{5}, {3}, {3}}, 2, 1, 2}, LookUpCase{4, {{5}, {3}, {3}}, 4, 0, 1},
                             LookUpCase{4, {{5}, {3}, {3}}, 7, std::nullopt, 3}, LookUpCase{4, {{2}, {0}}, -1, 1, 2},
                             // Compared as numbers: 1.5 − 1 is not 0.
                             LookUpCase{5, {{1.5, 7}, {1, 7}}, 0, 1, 2}, LookUpCase{5, {{1.5, 7}}, 0, std::nullopt, 1},
                             LookUpCase{11, {{10, 0, 0}, {11, 0, 0}, {12, 0, 0}}, 11, 2, 3},
                             LookUpCase{11, {}, 0, std::nullopt, 0},
                             // DBMos.xml: only a record whose 25th number is 0 matches.
                             LookUpCase{12, {Part(4, 25, 1), Part(4, 25, 0)}, 3, 1, 2},
                             LookUpCase{12, {Part(4, 25, 1), Part(5, 25, 0)}, 3, std::nullopt, 2},
                             LookUpCase{12, {Part(5, 30, 0), Part(4, 30, 0)}, 3, 1, 2},
                             // The other databases do not look at it.
                             LookUpCase{4, {Part(4, 25, 1)}, 3, 0, 1}),
                         [](const ::testing::TestParamInfo<LookUpCase>& p) {
                             return "case" + std::to_string(p.index);
                         });

// A library that writes fewer numbers than it announced: the numbers of the
// record read before never stand in for the missing ones.
TEST_F(V2Translate, ARecordShorterThanItsFieldCountReadsZerosNotThePreviousRecord) {
    // Record 1 fills all 25 numbers, its 25th 1; record 2 writes only its number.
    bank.databases[u"DBMos.xml"] = {Part(9, 25, 1), {4}};
    ASSERT_EQ(OpenOne(Entry(12, 1, 3, Bytes(4, 0x44))), 0);
    EXPECT_EQ(host.Record(0).SubType, 1);
}

// A library whose answers do not fit its records: the field count it gives
// decides the array, and no number outside that array is read or written.
struct DatabaseHoleCase {
    uint8_t kind;
    std::optional<int32_t> fieldCount;  // nullopt: LoadDB leaves the count untouched
    size_t recordValues;                // the numbers each record really has
    double pad;                         // what the library writes behind them
    bool match;
    int32_t reads;
};

class V2DatabaseHoles : public V2Translate, public ::testing::WithParamInterface<DatabaseHoleCase> {};

TEST_P(V2DatabaseHoles, AFieldCountThatCannotHoldThePartMatchesNothing) {
    const DatabaseHoleCase& hc = GetParam();
    const Database& db = DatabaseOf(hc.kind);
    // Two records with the right number (Variant 6 + 1) and zeros behind it.
    bank.databases[db.name] = {Part(7, hc.recordValues), Part(7, hc.recordValues)};
    bank.fieldCount = hc.fieldCount;
    bank.writeFieldCount = hc.fieldCount.has_value();
    bank.padWith = hc.pad;
    bank.ClearJournal();
    ASSERT_EQ(OpenOne(Entry(hc.kind, 1, 6, Bytes(4, 0))), 0);
    EXPECT_EQ(host.Record(0).SubType, hc.match ? 0 : kSlotSubType);
    size_t reads = 0;
    for (const DbCall& call : bank.Calls()) {
        if (call.entry != DbEntry::ReadNumDB) continue;
        ++reads;
        EXPECT_EQ(call.highestIndex, int64_t{hc.fieldCount.value_or(0)} - 1);
    }
    EXPECT_EQ(reads, static_cast<size_t>(hc.reads));
    EXPECT_EQ(bank.Calls().back().entry, DbEntry::CloseDB);
    EXPECT_EQ(Of(db.typeId).CallCount(EntryPoint::GetValCompo), 1u);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Cases, V2DatabaseHoles,
    ::testing::Values(DatabaseHoleCase{4, 0, 1, kNaN, false, 0}, DatabaseHoleCase{4, -1, 1, kNaN, false, 0},
                      DatabaseHoleCase{4, kMinInt, 1, kNaN, false, 0}, DatabaseHoleCase{4, 1001, 1001, kNaN, false, 0},
                      DatabaseHoleCase{4, std::nullopt, 1, kNaN, false, 0},
                      // The smallest and the largest count that a part database gives.
                      DatabaseHoleCase{4, 1, 1, kNaN, true, 1}, DatabaseHoleCase{4, 1, 30, kNaN, true, 1},
                      DatabaseHoleCase{11, 1000, 1000, kNaN, true, 1}, DatabaseHoleCase{11, 1000, 3, kNaN, true, 1},
                      // DBMos.xml needs a 25th number: 24 give no match and are not even read.
                      DatabaseHoleCase{12, 24, 24, 0, false, 0}, DatabaseHoleCase{12, 1, 1, 0, false, 0},
                      DatabaseHoleCase{12, std::nullopt, 25, 0, false, 0},
                      // 25 announced over records of 24: the 25th is what the library writes.
                      DatabaseHoleCase{12, 25, 24, 0, true, 1}, DatabaseHoleCase{12, 25, 24, 1, false, 2},
                      DatabaseHoleCase{12, 25, 24, kNaN, false, 2}),
    [](const ::testing::TestParamInfo<DatabaseHoleCase>& p) { return "case" + std::to_string(p.index); });

class V2UnboundDatabase : public V2Translate, public ::testing::WithParamInterface<DbEntry> {
protected:
    void SetUp() override {
        host.newSlot->SubType = kSlotSubType;
        bank.Without(GetParam());
        InstallAll();
    }
};

TEST_P(V2UnboundDatabase, APartOfADatabaseCannotBeFoundWithoutTheLibrary) {
    bank.databases[u"DBDiode.xml"] = {{1}};
    bank.ClearJournal();
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), Entry(4, 1, 0, Bytes(4, 0))};
    EXPECT_EQ(OpenV2(c), 1);
    EXPECT_TRUE(bank.Calls().empty());
    EXPECT_EQ(host.doc.Count, 0);
    EXPECT_TRUE(TempLeftovers().empty());
    ExpectHostClean();
}

INSTANTIATE_TEST_SUITE_P(Entries, V2UnboundDatabase,
                         ::testing::Values(DbEntry::LoadDB, DbEntry::CloseDB, DbEntry::ReadNumDB),
                         [](const ::testing::TestParamInfo<DbEntry>& p) { return DbEntryName(p.param); });

// ---- kinds 8, 9, 10 and 13 ------------------------------------------------------------

Bytes Kind8Part(double at0, double at8) {
    return PartBytes(v2::Kind8Part{.Real0 = at0, .Real8 = at8});
}

struct Kind8Case {
    double at0;
    double at8;
    std::vector<std::u16string> texts;
};

class V2Kind8 : public V2Translate, public ::testing::WithParamInterface<Kind8Case> {};

TEST_P(V2Kind8, IsTrueOnlyAboveOneAndShowsItsValue) {
    const Kind8Case& kc = GetParam();
    ASSERT_EQ(OpenOne(Entry(8, 1, 0, Kind8Part(kc.at0, kc.at8))), 0);
    EXPECT_EQ(host.Record(0).TypeId, kTypeSource);
    EXPECT_EQ(host.Record(0).SubType, 11);
    EXPECT_EQ(RecordTexts(host.Record(0)), Padded(kc.texts));
}

INSTANTIATE_TEST_SUITE_P(Cases, V2Kind8,
                         ::testing::Values(Kind8Case{1.0, 2.5, {u"false", u"2.5"}},
                                           Kind8Case{1.5, -1e20, {u"true", u"-1E20"}},
                                           Kind8Case{std::nextafter(1.0, 2.0), 0, {u"true", u"0"}},
                                           Kind8Case{-5, 1e-5, {u"false", u"1E-5"}},
                                           Kind8Case{kNaN, 0.1, {u"false", u"0.1"}}),
                         [](const ::testing::TestParamInfo<Kind8Case>& p) { return "case" + std::to_string(p.index); });

Bytes Kind9Part(double v) {
    return PartBytes(v2::Kind9Part{.Real0 = v});
}

struct Kind9Case {
    int32_t variant;
    double v;
    std::u16string text;
};

class V2Kind9 : public V2Translate, public ::testing::WithParamInterface<Kind9Case> {};

TEST_P(V2Kind9, NegatesItsValueWhenVariantIsNotZero) {
    const Kind9Case& kc = GetParam();
    ASSERT_EQ(OpenOne(Entry(9, 1, kc.variant, Kind9Part(kc.v))), 0);
    EXPECT_EQ(host.Record(0).TypeId, kTypeSource);
    EXPECT_EQ(host.Record(0).SubType, 8);
    EXPECT_EQ(RecordTexts(host.Record(0)), Padded({kc.text, u"0"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, V2Kind9,
                         ::testing::Values(Kind9Case{0, 5, u"5"}, Kind9Case{1, 5, u"-5"}, Kind9Case{1, 0, u"0"},
                                           Kind9Case{0, 0, u"0"}, Kind9Case{-7, 2.5, u"-2.5"},
                                           Kind9Case{0, -2.5, u"-2.5"}, Kind9Case{1, -2.5, u"2.5"}),
                         [](const ::testing::TestParamInfo<Kind9Case>& p) { return "case" + std::to_string(p.index); });

using V2Kind9Pins = V2Translate;

// Kind 9's six pins: pin 0 and pin 1 to (peerKind, 2), pin 4 to (peerKind, 2) too.
build::V2Component Kind9WithSixPins(uint8_t peerKind) {
    build::V2Component k9 = Entry(9, 1, 0, Kind9Part(1));
    Connect(k9, 0, peerKind, 2, 0);
    Connect(k9, 1, peerKind, 2, 1);
    Connect(k9, 4, peerKind, 2, 1);
    k9.entry.PinCount = 6;
    return k9;
}

TEST_F(V2Kind9Pins, TheSecondPinGoesToTheSourceWithSerial1WhereverItStands) {
    build::V2Circuit c;
    build::V2Component s2 = V2Entry(10, 2);
    Connect(s2, 0, 9, 1, 0);
    Connect(s2, 1, 9, 1, 4);
    build::V2Component s1 = V2Entry(10, 1);
    Connect(s1, 0, 9, 1, 1);
    // Both sources come behind the kind-9 entry.
    c.components = {Kind9WithSixPins(10), s2, s1};
    ASSERT_EQ(OpenV2(c), 0);
    const TCompoRec& k9 = host.Record(0);
    // Two pins left: pin 0 as it was, pin 1 to (10, 1) pin 0, which names it back.
    EXPECT_EQ(k9.Links[0].TypeId, kTypeSource);
    EXPECT_EQ(k9.Links[0].Number, host.Record(1).Number);
    EXPECT_EQ(k9.Links[0].PeerSlot, 0);
    EXPECT_EQ(k9.Links[1].TypeId, kTypeSource);
    EXPECT_EQ(k9.Links[1].Number, host.Record(2).Number);
    EXPECT_EQ(k9.Links[1].PeerSlot, 0);
    EXPECT_EQ(host.Record(2).Links[0].Number, k9.Number);
    EXPECT_EQ(host.Record(2).Links[0].PeerSlot, 1);
    for (size_t slot = 2; slot < TARVERS_LINK_COUNT; ++slot) EXPECT_EQ(k9.Links[slot].TypeId, 0u) << slot;
    // (10, 2) keeps its own pin list; its pin 1 names kind 9's pin 4, which is
    // no longer active: a one-sided link to the slot after the active pins.
    EXPECT_EQ(host.Record(1).Links[0].Number, k9.Number);
    EXPECT_EQ(host.Record(1).Links[1].Number, k9.Number);
    EXPECT_EQ(host.Record(1).Links[1].PeerSlot, 2);
}

TEST_F(V2Kind9Pins, WithoutASourceTheSecondPinIsUnconnected) {
    build::V2Circuit c;
    build::V2Component k8 = Entry(8, 2, 0, Kind8Part(0, 0));
    Connect(k8, 0, 9, 1, 0);
    c.components = {Kind9WithSixPins(8), k8};
    ASSERT_EQ(OpenV2(c), 0);
    const TCompoRec& k9 = host.Record(0);
    EXPECT_EQ(k9.Links[0].Number, host.Record(1).Number);
    for (size_t slot = 1; slot < TARVERS_LINK_COUNT; ++slot) EXPECT_EQ(k9.Links[slot].TypeId, 0u) << slot;
    EXPECT_EQ(host.Record(1).Links[0].Number, k9.Number);
}

TEST_F(V2Kind9Pins, ASourceWithoutSerial1LeavesTheSecondPinUnlinked) {
    build::V2Circuit c;
    build::V2Component s2 = V2Entry(10, 2);
    Connect(s2, 0, 9, 1, 1);
    c.components = {Kind9WithSixPins(10), s2};
    ASSERT_EQ(OpenV2(c), 0);
    // Pin 1 now names (10, 1), which the circuit does not have.
    EXPECT_EQ(host.Record(0).Links[0].Number, host.Record(1).Number);
    EXPECT_EQ(host.Record(0).Links[1].TypeId, 0u);
    // (10, 2)'s own pin still reaches kind 9's pin 1, from its side only.
    EXPECT_EQ(host.Record(1).Links[0].Number, host.Record(0).Number);
    EXPECT_EQ(host.Record(1).Links[0].PeerSlot, 1);
}

TEST_F(V2Translate, Kind10IsASourceWithoutPartFile) {
    ASSERT_EQ(OpenOne(V2Entry(10, 1)), 0);
    EXPECT_EQ(host.Record(0).TypeId, kTypeSource);
    EXPECT_EQ(host.Record(0).SubType, 0);
    EXPECT_EQ(RecordTexts(host.Record(0)), Padded({}));
    EXPECT_EQ(Of(kTypeSource).CallCount(EntryPoint::GetValCompo), 0u);
}

TEST_F(V2Translate, Kind13TakesSubType0AndItsValueList) {
    FakeModule& m = Of(kTypeKind13);
    m.valueList = u"H;0=4k7;a;b;";
    ASSERT_EQ(OpenOne(Entry(13, 1, 9, Bytes(4, 0x13))), 0);
    EXPECT_EQ(host.Record(0).TypeId, kTypeKind13);
    EXPECT_EQ(host.Record(0).SubType, 0);
    EXPECT_EQ(m.CallsOf(EntryPoint::GetValCompo).at(0).subType, 0);
    EXPECT_EQ(RecordTexts(host.Record(0)), Padded({u"4k7"}));
    EXPECT_TRUE(bank.Calls().empty());
}

class V2OtherKinds : public V2Fixture, public ::testing::WithParamInterface<uint8_t> {
protected:
    void SetUp() override {}
};

TEST_P(V2OtherKinds, KeepTheTypeOfTheSlotAndItsModuleDecides) {
    // A slot that already holds a type the module table has.
    host.newSlot->TypeId = kTypeKind1;
    host.newSlot->SubType = 0x4321;
    InstallAll();
    build::V2Circuit c;
    c.components = {V2Entry(GetParam(), 1)};
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(host.Record(0).TypeId, kTypeKind1);
    EXPECT_EQ(host.Record(0).SubType, 0x4321);
    EXPECT_EQ(RecordTexts(host.Record(0)), Padded({}));
    EXPECT_EQ(Of(kTypeKind1).CallCount(EntryPoint::MakeCompo), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, V2OtherKinds, ::testing::Values(0, 14, 77, 255),
                         [](const ::testing::TestParamInfo<uint8_t>& p) { return "kind" + std::to_string(p.param); });

// ---- part files of other lengths ----------------------------------------------------------

class V2PartNeeded : public V2Translate, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(V2PartNeeded, AKindThatReadsAPartFileFailsWithoutOne) {
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(GetParam(), 2)};  // Letter 77: no part file
    bank.databases[u"DBDiode.xml"] = {{1}};
    EXPECT_EQ(OpenV2(c), 1);
    EXPECT_EQ(host.doc.Count, 0);
    EXPECT_TRUE(TempLeftovers().empty());
    ExpectHostClean();
}

INSTANTIATE_TEST_SUITE_P(Kinds, V2PartNeeded, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13),
                         [](const ::testing::TestParamInfo<uint8_t>& p) { return "kind" + std::to_string(p.param); });

Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

// The record's bytes followed by bytes that no record reads.
Bytes Longer(Bytes b, size_t size) {
    b.resize(size, 0xEE);
    return b;
}

struct LengthCase {
    uint8_t kind;
    int32_t variant;
    Bytes part;
    std::vector<std::u16string> texts;
};

class V2PartLength : public V2Translate, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(V2PartLength, ReadsZerosBehindTheEndAndNothingBehindTheRecord) {
    const LengthCase& lc = GetParam();
    ASSERT_EQ(OpenOne(Entry(lc.kind, 1, lc.variant, lc.part)), 0);
    EXPECT_EQ(RecordTexts(host.Record(0)), Padded(lc.texts));
}

// +0 = 0.1f, +8 = 0x00030005: ten bytes keep the low half of +8.
Bytes Kind1Short() {
    using P = v2::Kind1Part;
    P p{};
    p.Real0 = 0.1f;
    p.Int8 = 0x00030005;
    p.Int12 = 12;
    return Cut(build::BytesOf(p), 10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, V2PartLength,
    ::testing::Values(LengthCase{1, 0, Kind1Short(), {kTenth, u"5", u"", u"0", u"0", u"0", u"0"}},
                      LengthCase{
                          1, 5, Cut(Kind1Part(1), 40), {kTenth, u"0", u"", u"0", u"0", u"0", u"0", u"1.75", u"false"}},
                      LengthCase{2, 2, {}, {u"0", u"0", u"0", u"0"}},
                      LengthCase{2, 1, Cut(Kind2Part(), 20), {u"1.000000E+3", u"0", u"0", u"0"}},
                      LengthCase{8, 0, Cut(Kind8Part(1.5, 2.5), 8), {u"true", u"0"}},
                      LengthCase{9, 0, {}, {u"0", u"0"}},
                      // Longer files: the bytes behind the record are not read.
                      LengthCase{8, 0, Longer(Kind8Part(0.5, 2.5), 4096), {u"false", u"2.5"}},
                      LengthCase{9, 1, Longer(Kind9Part(2.5), 16), {u"-2.5", u"0"}},
                      LengthCase{3, 2, Longer(Kind3Part(1), 48), {u"3.300000E+1", u"-120", u"", u"2000"}}),
    [](const ::testing::TestParamInfo<LengthCase>& p) { return "case" + std::to_string(p.index); });

// ---- the regional decimal separator and the module's view --------------------------------

TEST_F(V2Translate, ARegionalDecimalCommaIsTheSeparatorOfEveryNumberText) {
    settings.WriteRaw("[Control Panel\\International]\nsDecimal=,\n");
    build::V2Circuit c;
    c.components = {Entry(1, 1, 0, Kind1Part(0)), Entry(2, 2, 4, Kind2Part()), Entry(8, 3, 0, Kind8Part(2, 2.5)),
                    Entry(9, 4, 1, Kind9Part(0.5))};
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(RecordTexts(host.Record(0)), Padded({u"0,1000000014901", u"3", u"", u"-2", u"1234,5", u"1,75", u"-6,5"}));
    EXPECT_EQ(RecordTexts(host.Record(1)),
              Padded({u"1,000000E+3", u"4,700000E-6", u"2,500000E+0", u"0,5", u"0,1000000014901"}));
    EXPECT_EQ(RecordTexts(host.Record(2)), Padded({u"true", u"2,5"}));
    EXPECT_EQ(RecordTexts(host.Record(3)), Padded({u"-0,5", u"0"}));
}

TEST_F(V2Translate, TheModuleChecksTheTranslatedTextsAndHasTheLastWord) {
    FakeModule& m = Of(kTypeKind1);
    m.onCtlValCompo = [](char16_t* buffer, int32_t) {
        // The module turns the first text round and drops the rest.
        std::u16string list = u"1E-1;3;";
        std::copy(list.begin(), list.end(), buffer);
        buffer[list.size()] = u'\0';
    };
    ASSERT_EQ(OpenOne(Entry(1, 1, 0, Kind1Part(0))), 0);
    const FakeCall ctl = m.CallsOf(EntryPoint::CtlValCompo).at(0);
    EXPECT_EQ(ctl.text, u"0.1000000014901;3;;-2;1234.5;1.75;-6.5;" + std::u16string(13, u';'));
    EXPECT_EQ(ctl.subType, 0);
    EXPECT_EQ(ctl.rec.TypeId, kTypeKind1);
    EXPECT_EQ(RecordTexts(host.Record(0)), Padded({u"1E-1", u"3"}));
    // MakeCompo completes the record with the module's texts.
    EXPECT_EQ(RecordTexts(m.CallsOf(EntryPoint::MakeCompo).at(0).rec), Padded({u"1E-1", u"3"}));
}

class V2ValueListKinds : public V2Translate, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(V2ValueListKinds, ValueListTextsGoThroughTheModulesCheck) {
    const uint8_t kind = GetParam();
    for (const Database& db : kDatabases) bank.databases[db.name] = {Part(1, 25), Part(3, 25)};
    const uint32_t type = kind == 13 ? kTypeKind13 : DatabaseOf(kind).typeId;
    FakeModule& m = Of(type);
    m.valueList = u"H;0=1k;a;b;1=0123456789abcdefg;c;d;";
    m.onCtlValCompo = [](char16_t* buffer, int32_t) { buffer[0] = u'#'; };
    ASSERT_EQ(OpenOne(Entry(kind, 1, 2, Bytes(4, 0))), 0);
    const uint16_t subType = kind == 13 ? 0 : 1;
    EXPECT_EQ(host.Record(0).SubType, subType);
    EXPECT_EQ(m.CallsOf(EntryPoint::GetValCompo).at(0).subType, subType);
    const FakeCall ctl = m.CallsOf(EntryPoint::CtlValCompo).at(0);
    EXPECT_EQ(ctl.subType, subType);
    EXPECT_EQ(ctl.text, u"1k;0123456789abcde;" + std::u16string(18, u';'));
    EXPECT_EQ(RecordTexts(host.Record(0)), Padded({u"#k", u"0123456789abcde"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, V2ValueListKinds, ::testing::Values(4, 5, 11, 12, 13),
                         [](const ::testing::TestParamInfo<uint8_t>& p) { return "kind" + std::to_string(p.param); });

// ---- every kind in one circuit ---------------------------------------------------------

constexpr float kSignallingF32 = std::numeric_limits<float>::signaling_NaN();
constexpr double kSignalling = std::numeric_limits<double>::signaling_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A curve part: Mode, one formula segment c0..c9 with function codes 0, or a
// table of the values given.
v2::CurvePart Curve(int32_t mode, std::vector<double> values) {
    v2::CurvePart p{};
    p.ValueCount = 10;
    std::copy(values.begin(), values.end(), p.Values);
    p.Codes[TARVERS_CURVE_CODE_STEP] = 7;
    p.Codes[TARVERS_CURVE_CODE_MODE] = mode;
    p.Codes[TARVERS_CURVE_CODE_SIGN] = 6;  // mode 2: the record of entry 6
    return p;
}

struct EveryKindValues {
    float real;           // the f32 fields of kinds 1, 2 and 3
    double at0, at8;      // kinds 8 and 9
    double number;        // the first number of every database record but the one that matches
    double reference;     // Values[0] of the reference component
    v2::CurvePart curve;  // kind 6, mode 0
};

// Entries 1..14: kinds 1 to 13 with the curve kind 6 twice, once in mode 2.
build::V2Circuit EveryKind(const EveryKindValues& values) {
    using P1 = v2::Kind1Part;
    P1 k1{};
    k1.Real0 = values.real;
    k1.Real28 = values.real;
    using P2 = v2::Kind2Part;
    P2 k2{};
    k2.Real0 = values.real;
    k2.Real44 = values.real;
    using P3 = v2::Kind3Part;
    P3 k3{};
    k3.Real0 = values.real;
    v2::CurvePart reference = Curve(2, {values.reference});
    build::V2Circuit c;
    c.components = {Entry(1, 1, 0, PartBytes(k1)),
                    Entry(2, 2, 3, PartBytes(k2)),
                    Entry(3, 3, 1, PartBytes(k3)),
                    Entry(4, 4, 2, Bytes(4, 0)),
                    Entry(5, 5, 2, Bytes(4, 0)),
                    Entry(6, 6, 0, build::BytesOf(values.curve)),
                    Entry(6, 7, 0, build::BytesOf(reference)),
                    Entry(7, 8, 0, build::BytesOf(Curve(1, {values.at0, values.at8}))),
                    Entry(8, 9, 0, Kind8Part(values.at0, values.at8)),
                    Entry(9, 10, 1, Kind9Part(values.at0)),
                    V2Entry(10, 1),
                    Entry(11, 12, 2, Bytes(4, 0)),
                    Entry(12, 13, 2, Bytes(4, 0)),
                    Entry(13, 14, 0, Bytes(4, 0))};
    c.components[6].entry.EquationIndex = 1;
    build::V2Equation negate;
    negate.entry.Letter = v2::kNoPartFile;
    negate.entry.Negate = 1;
    c.equations = {negate};
    return c;
}

size_t SlotOf(int k) {
    return static_cast<size_t>((20 * k + 9) / 18);  // Round(10k / 9)
}

class V2EveryKind : public V2Translate {
protected:
    void SetUp() override {
        v2::ProcessCurveStep() = v2::CurveStep{};
        V2Translate::SetUp();
    }
    void TearDown() override { v2::ProcessCurveStep() = v2::CurveStep{}; }
    // Every database: a record of `number`, then the record that matches Variant 2.
    void FillDatabases(double number) {
        for (const Database& db : kDatabases) bank.databases[db.name] = {Part(number, 25, number), Part(3, 25)};
        for (auto& [type, m] : modules) m->valueList = u"H;0=v;a;b;";
    }
};

TEST_F(V2EveryKind, AHostThatMovesItsArraysOnEveryMessageAndInEveryCall) {
    host.moveComposOnEveryMessage = true;
    host.moveModulesOnEveryMessage = true;
    for (auto& [type, m] : modules) {
        m->moveComposInCalls = true;
        m->moveModulesInCalls = true;
        m->memDonDll = 8;
        m->areaCompo = 16;
    }
    FillDatabases(9);
    ASSERT_EQ(OpenV2(EveryKind({0.5f, 2, 3, 9, 4.5, Curve(0, {1, 0, 1, 0, 1, 1, 1, 0, 0, 1})})), 0);
    ASSERT_EQ(host.doc.Count, 14);
    const uint32_t types[14] = {kTypeKind1,  kTypeKind2,  kTypeKind3,  kTypeKind4,  kTypeKind5,
                                kTypeKind6,  kTypeSource, kTypeKind7,  kTypeSource, kTypeSource,
                                kTypeSource, kTypeKind11, kTypeKind12, kTypeKind13};
    for (size_t i = 0; i < 14; ++i) {
        const TCompoRec& r = host.Record(i);
        EXPECT_EQ(r.TypeId, types[i]) << i;
        EXPECT_TRUE(host.IsLiveBlock(r.ModData)) << i;
        EXPECT_TRUE(host.IsLiveBlock(r.AreaData)) << i;
    }
    EXPECT_EQ(RecordTexts(host.Record(0))[0], u"0.5");
    for (size_t i : {3, 4, 11, 12}) {
        EXPECT_EQ(host.Record(i).SubType, 1) << i;
        EXPECT_EQ(RecordTexts(host.Record(i))[0], u"v") << i;
    }
    EXPECT_EQ(RecordTexts(host.Record(6)),
              Padded({u"-4.500000E+0", u"Ins" + Utf16(std::to_string(host.Record(5).Number))}));
    EXPECT_EQ(host.BlockSize(host.Record(5).AreaData), sizeof(TCurveBlock));
    EXPECT_EQ(static_cast<const TCurveBlock*>(host.Record(7).AreaData)->Samples[1], 3.0);
    EXPECT_EQ(RecordTexts(host.Record(9)), Padded({u"-2", u"0"}));
    ExpectHostClean();
}

TEST_F(V2EveryKind, AHostWithUnmaskedExceptionsGetsTheIeeeValuesAndNoTrap) {
    if (!HostTraps::Possible()) GTEST_SKIP() << "no way to unmask exceptions here";
    FillDatabases(kSignalling);
    // 0^-1 over the first step, then exp(1000) over the next nine.
    v2::CurvePart curve = Curve(0, {0, 0, -1, 0, 1, 1, 1, 0, 0, 0.001, 0, 1000, 1, 0, 1, 1, 1, 0, 0.001, 1});
    curve.ValueCount = 20;
    curve.Codes[3] = 1;
    const build::V2Circuit c = EveryKind({kSignallingF32, kNaN, kSignalling, kSignalling, kSignalling, curve});
    uint8_t result;
    bool unmaskedAfter;
    {
        HostTraps traps;
        result = OpenV2(c);
        unmaskedAfter = HostTraps::Unmasked();
    }
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(unmaskedAfter) << "the host's exception masks were not given back";
    EXPECT_EQ(RecordTexts(host.Record(0))[0], u"NAN");
    EXPECT_EQ(RecordTexts(host.Record(1))[0], u"NAN");
    EXPECT_EQ(RecordTexts(host.Record(2))[0], u"NAN");
    // The records of signalling numbers match nothing; the second record does.
    for (size_t i : {3, 4, 11, 12}) EXPECT_EQ(host.Record(i).SubType, 1) << i;
    const TCurveBlock& block = *static_cast<const TCurveBlock*>(host.Record(5).AreaData);
    EXPECT_EQ(block.Samples[1], kInf);
    EXPECT_EQ(block.Samples[SlotOf(100)], kInf);
    EXPECT_EQ(RecordTexts(host.Record(6))[0], u"NAN");
    EXPECT_EQ(RecordTexts(host.Record(8)), Padded({u"false", u"NAN"}));
    EXPECT_EQ(RecordTexts(host.Record(9)), Padded({u"NAN", u"0"}));
}

}  // namespace
}  // namespace tarvers::test
