// The curve sources of a version-2 circuit as the host gets them: kinds 6 and 7
// become small two-pin components that carry a 2976-byte curve block as their
// area data; a kind-6 part file in mode 2 becomes a reference component instead.
// The sampling arithmetic itself is the subject of the curve tests; here a few
// spot values show that the block holds it.
#include <limits>

#include "formats/v2/curves.h"
#include "v2_fixture.h"

namespace tarvers::test {
namespace {

constexpr uint16_t kSlotSubType = 0x5151;
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kPartSign = 42;
constexpr int32_t kAux = 0x12345678;

// A curve part file: one formula segment y = t over the whole window (c0 = 1,
// c2 = 1, a denominator of 1, c6 = 1, c8 = 0, c9 = 1, cut to ten steps), then
// table values 10.5, 11.5, ... from Values[10] on; distinct codes everywhere else.
v2::CurvePart CurvePart(int32_t mode, int32_t stepIndex) {
    v2::CurvePart p{};
    p.ValueCount = 10;
    p.Aux = kAux;
    const double segment[10] = {1, 0, 1, 0, 1, 1, 1, 0, 0, 1};
    for (size_t v = 0; v < v2::kCurveValues; ++v) p.Values[v] = v < 10 ? segment[v] : static_cast<double>(v) + 0.5;
    for (size_t k = 0; k < TARVERS_CURVE_CODES; ++k) p.Codes[k] = 1000 + static_cast<int32_t>(k);
    p.Codes[0] = p.Codes[1] = p.Codes[2] = 0;
    p.Codes[TARVERS_CURVE_CODE_SIGN] = kPartSign;
    p.Codes[TARVERS_CURVE_CODE_STEP] = stepIndex;
    p.Codes[TARVERS_CURVE_CODE_MODE] = mode;
    std::memset(p.Unused2724, 0x77, sizeof p.Unused2724);
    return p;
}

build::V2Component CurveEntry(uint8_t kind, uint8_t serial, const v2::CurvePart& part, int32_t equation = 0) {
    build::V2Component c = V2EntryWithPart(kind, serial, 'V', build::BytesOf(part));
    c.entry.EquationIndex = equation;
    return c;
}

// Equation entries without files; each negates unless named in `plain`.
std::vector<build::V2Equation> Equations(size_t count, std::vector<size_t> plain = {}) {
    std::vector<build::V2Equation> eqs(count);
    for (size_t j = 0; j < count; ++j) {
        eqs[j].entry.Letter = v2::kNoPartFile;
        eqs[j].entry.Negate = 1;
    }
    for (size_t j : plain) eqs[j - 1].entry.Negate = 0;
    return eqs;
}

// The sample of time point k of the segment y = t at step `step`.
double TimeAt(double step, int k) {
    return (step * k) / 27;
}
size_t SlotOf(int k) {
    return static_cast<size_t>((20 * k + 9) / 18);  // Round(10k / 9)
}

// The step is the process's: every test starts, and leaves, with a new one, at the
// first step.
class V2Curves : public V2Fixture {
protected:
    void SetUp() override {
        v2::ProcessCurveStep() = v2::CurveStep{};
        host.newSlot->SubType = kSlotSubType;
        InstallAll();
    }
    void TearDown() override { v2::ProcessCurveStep() = v2::CurveStep{}; }

    const TCurveBlock& BlockOf(size_t record) {
        const TCompoRec& r = host.Record(record);
        EXPECT_TRUE(host.IsLiveBlock(r.AreaData));
        EXPECT_EQ(host.BlockSize(r.AreaData), sizeof(TCurveBlock));
        return *static_cast<const TCurveBlock*>(r.AreaData);
    }
    // The blocks asked for with HM_ALLOC and given back with HM_FREE, in order.
    std::vector<uintptr_t> Blocks(uint32_t msg) const {
        std::vector<uintptr_t> blocks;
        for (const HostMessage& m : host.Messages()) {
            if (m.msg != msg) continue;
            blocks.push_back(msg == HM_ALLOC ? static_cast<uintptr_t>(m.result) : m.wparam);
            if (msg == HM_ALLOC) {
                EXPECT_EQ(m.wparam, sizeof(TCurveBlock));
            }
        }
        return blocks;
    }
};

// ---- the record and its block ---------------------------------------------------------

struct ShapeCase {
    uint8_t kind;
    int32_t mode;
    bool formula;  // else table
    int32_t storedMode;
    int32_t sign;
};

class V2CurveShape : public V2Curves, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(V2CurveShape, BecomesATwoPinComponentWithItsCurveBlock) {
    const ShapeCase& sc = GetParam();
    const v2::CurvePart part = CurvePart(sc.mode, 7);  // step 0.001
    build::V2Circuit c;
    c.components = {CurveEntry(sc.kind, 1, part, 1)};
    c.equations = Equations(1);
    ASSERT_EQ(OpenV2(c), 0);

    const TCompoRec& r = host.Record(0);
    EXPECT_EQ(r.TypeId, sc.kind == 6 ? kTypeKind6 : kTypeKind7);
    EXPECT_EQ(r.SubType, 0);
    EXPECT_EQ(r.Style, 128);
    const char16_t prefix[TARVERS_PREFIX_UNITS] = {u'I', u'n', u's'};
    EXPECT_EQ(std::memcmp(r.Prefix, prefix, sizeof prefix), 0);
    EXPECT_EQ(r.Width, 16);
    EXPECT_EQ(r.Height, 16);
    EXPECT_EQ(r.LinkCount, 2);
    EXPECT_EQ(r.Links[0].OffsetX, 8);
    EXPECT_EQ(r.Links[0].OffsetY, 0);
    EXPECT_EQ(r.Links[1].OffsetX, 8);
    EXPECT_EQ(r.Links[1].OffsetY, 15);
    EXPECT_EQ(r.AreaSize, sizeof(TCurveBlock));
    EXPECT_EQ(RecordTexts(r), Padded({}));
    EXPECT_EQ(Blocks(HM_ALLOC), std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(r.AreaData)});
    EXPECT_TRUE(Blocks(HM_FREE).empty());

    const TCurveBlock& b = BlockOf(0);
    EXPECT_EQ(b.ValueCount, part.ValueCount);
    EXPECT_EQ(b.Aux, kAux);
    for (size_t k = 0; k < TARVERS_CURVE_CODES; ++k) {
        int32_t want = part.Codes[k];
        if (k == TARVERS_CURVE_CODE_SIGN) want = sc.sign;
        if (k == TARVERS_CURVE_CODE_MODE) want = sc.storedMode;
        EXPECT_EQ(b.Codes[k], want) << "code " << k;
    }
    // Nobody writes these four bytes: they keep what the host's block held.
    EXPECT_TRUE(AllBytes(b.Pad2964, sizeof b.Pad2964, kBlockFill));
    EXPECT_EQ(b.Limit, sc.kind == 6 ? 1E20 : 0.01);

    EXPECT_EQ(b.Samples[0], sc.formula ? 0.0 : part.Values[0]);
    EXPECT_EQ(b.Samples[5], v2::kNoSample);
    EXPECT_EQ(b.Samples[299], 0.0);
    if (sc.formula) {
        for (int k : {1, 10, 100, 268}) EXPECT_EQ(b.Samples[SlotOf(k)], TimeAt(0.001, k)) << k;
    } else {
        EXPECT_EQ(b.Samples[6], part.Values[5]);
        EXPECT_EQ(b.Samples[111], 100.5);
        EXPECT_EQ(b.Samples[269], 242.5);
        EXPECT_EQ(b.Samples[270], 0.0);  // where Values[243] went
    }
    // The module sees the record complete, with empty texts, and makes nothing.
    const FakeModule& m = Of(sc.kind == 6 ? kTypeKind6 : kTypeKind7);
    EXPECT_EQ(m.CallsOf(EntryPoint::CtlValCompo).at(0).text, std::u16string(20, u';'));
    EXPECT_EQ(m.CallsOf(EntryPoint::CtlValCompo).at(0).rec.AreaData, r.AreaData);
    ExpectHostClean();
}

INSTANTIATE_TEST_SUITE_P(Cases, V2CurveShape,
                         ::testing::Values(ShapeCase{6, 0, true, 1, -1}, ShapeCase{6, 1, false, 1, -1},
                                           ShapeCase{7, 0, true, 1, kPartSign}, ShapeCase{7, 1, false, 1, kPartSign},
                                           ShapeCase{7, 2, false, 2, kPartSign},
                                           ShapeCase{7, -4, false, -4, kPartSign}),
                         [](const ::testing::TestParamInfo<ShapeCase>& p) { return "case" + std::to_string(p.index); });

struct SignCase {
    int32_t equationIndex;
    std::optional<uint16_t> equationCount;  // the stored M; all 500 entries are in the table
    int32_t sign;
};

class V2CurveSign : public V2Curves, public ::testing::WithParamInterface<SignCase> {};

TEST_P(V2CurveSign, ComesFromTheNegateByteOfTheEquationEntryNamed) {
    const SignCase& sc = GetParam();
    build::V2Circuit c;
    c.components = {CurveEntry(6, 1, CurvePart(0, 7), sc.equationIndex)};
    // Every entry negates but entry 2; entry 3 with a byte of its own.
    c.equations = Equations(500, {2});
    c.equations[2].entry.Negate = 0x80;
    c.equationCountOverride = sc.equationCount;
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(BlockOf(0).Codes[TARVERS_CURVE_CODE_SIGN], sc.sign);
}

INSTANTIATE_TEST_SUITE_P(Cases, V2CurveSign,
                         ::testing::Values(SignCase{1, std::nullopt, -1}, SignCase{2, std::nullopt, 1},
                                           SignCase{3, std::nullopt, -1}, SignCase{500, std::nullopt, -1},
                                           // The table is read whole: M does not limit the index.
                                           SignCase{500, 3, -1}, SignCase{0, std::nullopt, 1},
                                           SignCase{501, std::nullopt, 1}, SignCase{-1, std::nullopt, 1},
                                           SignCase{kMaxInt, std::nullopt, 1}, SignCase{kMinInt, std::nullopt, 1}),
                         [](const ::testing::TestParamInfo<SignCase>& p) { return "case" + std::to_string(p.index); });

TEST_F(V2Curves, TheStepGoesOnFromOneCurveToTheNext) {
    host.newSlot->TypeId = kTypeSource;  // for the part file that is no curve
    build::V2Circuit c;
    c.components = {CurveEntry(6, 1, CurvePart(0, 7)),    // 0.001
                    CurveEntry(6, 2, CurvePart(2, 2)),    // a reference component takes no step
                    CurveEntry(6, 3, CurvePart(5, 3)),    // neither does a mode without curve
                    CurveEntry(7, 4, CurvePart(0, 18)),   // keeps 0.001
                    CurveEntry(7, 5, CurvePart(1, 4)),    // a table sets 0.01
                    CurveEntry(6, 6, CurvePart(0, -1))};  // keeps 0.01
    ASSERT_EQ(OpenV2(c), 0);
    for (int k : {1, 50, 268}) {
        EXPECT_EQ(BlockOf(0).Samples[SlotOf(k)], TimeAt(0.001, k)) << k;
        EXPECT_EQ(BlockOf(3).Samples[SlotOf(k)], TimeAt(0.001, k)) << k;
        EXPECT_EQ(BlockOf(5).Samples[SlotOf(k)], TimeAt(0.01, k)) << k;
    }

    // And from one open to the next.
    build::V2Circuit next;
    next.components = {CurveEntry(7, 1, CurvePart(0, 99))};
    ASSERT_EQ(OpenV2(next), 0);
    // A fresh open puts its records behind Count, which the host has not emptied here.
    EXPECT_EQ(BlockOf(host.doc.Count - 1u).Samples[SlotOf(1)], TimeAt(0.01, 1));
    EXPECT_EQ(v2::ProcessCurveStep().value(), 0.01);
}

TEST_F(V2Curves, APartFileShorterThanItsRecordReadsAsZerosBehindItsEnd) {
    // The file ends just before Mode, which the whole record has as 1 (table):
    // the curve is sampled as a formula.  A longer file reads as far as the record.
    Bytes cut = build::BytesOf(CurvePart(1, 7));
    cut.resize(offsetof(v2::CurvePart, Codes) + 4 * TARVERS_CURVE_CODE_MODE);
    Bytes longer = build::BytesOf(CurvePart(1, 7));
    longer.resize(longer.size() + 100, 0xEE);
    build::V2Circuit c;
    c.components = {V2EntryWithPart(7, 1, 'V', cut), V2EntryWithPart(7, 2, 'V', {}),
                    V2EntryWithPart(7, 3, 'V', longer)};
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(BlockOf(0).Codes[TARVERS_CURVE_CODE_MODE], 1);
    EXPECT_EQ(BlockOf(0).Samples[SlotOf(1)], TimeAt(0.001, 1));
    EXPECT_EQ(BlockOf(0).Samples[0], 0.0);
    // An empty file: no segment, at the first step; Sign, Aux and the codes are zero.
    const TCurveBlock& empty = BlockOf(1);
    for (size_t s = 1; s < 299; ++s) EXPECT_EQ(empty.Samples[s], v2::kNoSample) << s;
    EXPECT_EQ(empty.Codes[TARVERS_CURVE_CODE_MODE], 1);
    EXPECT_EQ(empty.Codes[TARVERS_CURVE_CODE_SIGN], 0);
    EXPECT_EQ(empty.Aux, 0);
    EXPECT_EQ(empty.Limit, 0.01);
    EXPECT_EQ(v2::ProcessCurveStep().value(), 0.001);  // the last curve's
    const TCurveBlock& whole = BlockOf(2);
    EXPECT_EQ(whole.Codes[TARVERS_CURVE_CODE_MODE], 1);
    EXPECT_EQ(whole.Samples[6], 1.0);  // table mode: Values[5]
    EXPECT_EQ(whole.Samples[111], 100.5);
}

// ---- kind 6 in mode 2: the reference component ------------------------------------------

struct ReferenceCase {
    int32_t sign;  // the entry it names, 1-based
    bool negate;
    double value;
    std::u16string valueText;
    std::u16string label;
};

class V2CurveReference : public V2Curves, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(V2CurveReference, NamesTheRecordOfTheEntrySignAndShowsTheValue) {
    const ReferenceCase& rc = GetParam();
    // New slots hold a prefix and a number of their own: a record not yet made shows them.
    SetWideUnits(host.newSlot->Prefix, u"Later");
    host.newSlot->Number = 77;
    // Entry 2's module gives it a prefix of all ten units.
    Of(kTypeSource).onMakeCompo = [](TCompoRec& r) { SetWideUnits(r.Prefix, u"ABCDEFGHIJ"); };
    v2::CurvePart part = CurvePart(2, 3);
    part.Values[0] = rc.value;
    part.Codes[TARVERS_CURVE_CODE_SIGN] = rc.sign;
    build::V2Circuit c;
    c.components = {CurveEntry(7, 1, CurvePart(1, 3)), V2Entry(10, 2), CurveEntry(6, 3, part, rc.negate ? 1 : 2),
                    V2Entry(10, 4)};
    c.equations = Equations(2, {2});
    ASSERT_EQ(OpenV2(c), 0);

    const TCompoRec& r = host.Record(2);
    EXPECT_EQ(r.TypeId, kTypeSource);
    EXPECT_EQ(r.SubType, 1);
    EXPECT_EQ(RecordTexts(r), Padded({rc.valueText, rc.label}));
    // Its block went back to the host; the record has no area data and no curve shape.
    const std::vector<uintptr_t> allocated = Blocks(HM_ALLOC);
    ASSERT_EQ(allocated.size(), 2u);
    EXPECT_EQ(Blocks(HM_FREE), std::vector<uintptr_t>{allocated[1]});
    EXPECT_EQ(r.AreaData, nullptr);
    EXPECT_EQ(r.AreaSize, 0);
    EXPECT_EQ(r.Style, 1);
    EXPECT_EQ(r.Width, 0);
    // The source module completes it as any source, with the texts as they are.
    const std::vector<FakeCall> made = Of(kTypeSource).CallsOf(EntryPoint::MakeCompo);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[1].rec.SubType, 1);
    EXPECT_EQ(made[1].index, 2);
    EXPECT_EQ(host.LiveBlocks(), 1u);  // entry 1's curve block
    ExpectHostClean();
}

INSTANTIATE_TEST_SUITE_P(Cases, V2CurveReference,
                         ::testing::Values(ReferenceCase{1, false, 4.7e-6, u"4.700000E-6", u"Ins1"},
                                           ReferenceCase{1, true, 4.7e-6, u"-4.700000E-6", u"Ins1"},
                                           ReferenceCase{1, true, -1234.5678, u"1.234568E+3", u"Ins1"},
                                           ReferenceCase{2, false, 0, u"0.000000E+0", u"ABCDEFGHIJ2"},
                                           // Itself and an entry that comes later: what their slots hold now.
                                           ReferenceCase{3, false, 1, u"1.000000E+0", u"Later77"},
                                           ReferenceCase{4, false, 1, u"1.000000E+0", u"Later77"},
                                           // No entry of this circuit: no text.
                                           ReferenceCase{0, false, 1, u"1.000000E+0", u""},
                                           ReferenceCase{5, false, 1, u"1.000000E+0", u""},
                                           ReferenceCase{-1, false, 1, u"1.000000E+0", u""},
                                           ReferenceCase{kMinInt, false, 1, u"1.000000E+0", u""},
                                           ReferenceCase{kMaxInt, false, 1, u"1.000000E+0", u""}),
                         [](const ::testing::TestParamInfo<ReferenceCase>& p) {
                             return "case" + std::to_string(p.index);
                         });

TEST_F(V2Curves, AReferenceInAMergeNamesTheRecordsOfTheFile) {
    TCompoRec kept{};
    kept.TypeId = kTypeSource;
    kept.Number = 1;
    SetWideUnits(kept.Prefix, u"Old");
    host.AddRecord(kept);
    host.doc.SlotMax[81] = 1;
    v2::CurvePart part = CurvePart(2, 3);
    part.Codes[TARVERS_CURVE_CODE_SIGN] = 1;
    build::V2Circuit c;
    c.components = {CurveEntry(7, 1, CurvePart(1, 3)), CurveEntry(6, 2, part)};
    ASSERT_EQ(OpenV2(c, true), 0);
    EXPECT_EQ(RecordTexts(host.Record(2))[1], u"Ins2");
}

TEST_F(V2Curves, ARegionalDecimalCommaShowsInTheReferenceValue) {
    settings.WriteRaw("[Control Panel\\International]\nsDecimal=,\n");
    v2::CurvePart part = CurvePart(2, 3);
    part.Values[0] = 1000;
    part.Codes[TARVERS_CURVE_CODE_SIGN] = 1;
    build::V2Circuit c;
    c.components = {CurveEntry(6, 1, part)};
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(RecordTexts(host.Record(0))[0], u"1,000000E+3");
}

// ---- what fails and what is given back ---------------------------------------------------

class V2CurveOtherMode : public V2Curves, public ::testing::WithParamInterface<int32_t> {};

TEST_P(V2CurveOtherMode, GivesTheBlockBackAndKeepsTheTypeOfTheSlot) {
    host.newSlot->TypeId = kTypeSource;
    build::V2Circuit c;
    c.components = {CurveEntry(6, 1, CurvePart(0, 7)), CurveEntry(6, 2, CurvePart(GetParam(), 3)),
                    CurveEntry(6, 3, CurvePart(0, 99))};
    ASSERT_EQ(OpenV2(c), 0);
    const TCompoRec& r = host.Record(1);
    EXPECT_EQ(r.TypeId, kTypeSource);
    EXPECT_EQ(r.SubType, kSlotSubType);
    EXPECT_EQ(r.AreaData, nullptr);
    EXPECT_EQ(r.Style, 1);
    EXPECT_EQ(RecordTexts(r), Padded({}));
    const std::vector<uintptr_t> allocated = Blocks(HM_ALLOC);
    ASSERT_EQ(allocated.size(), 3u);
    EXPECT_EQ(Blocks(HM_FREE), std::vector<uintptr_t>{allocated[1]});
    // The step stays that of the curve before.
    EXPECT_EQ(BlockOf(2).Samples[SlotOf(1)], TimeAt(0.001, 1));
    EXPECT_EQ(host.LiveBlocks(), 2u);
    ExpectHostClean();
}

INSTANTIATE_TEST_SUITE_P(Modes, V2CurveOtherMode, ::testing::Values(3, -1, kMaxInt, kMinInt),
                         [](const ::testing::TestParamInfo<int32_t>& p) { return "case" + std::to_string(p.index); });

class V2CurveFailure : public V2Curves, public ::testing::WithParamInterface<uint8_t> {
protected:
    // The record as the failure leaves it: kind 7 has its type, kind 6 the slot's.
    void ExpectTypeOfFailed(const TCompoRec& r) {
        EXPECT_EQ(r.TypeId, GetParam() == 7 ? kTypeKind7 : 0xA5A5A5A5u);
        EXPECT_EQ(r.SubType, GetParam() == 7 ? 0 : kSlotSubType);
        EXPECT_EQ(r.AreaData, nullptr);
        EXPECT_EQ(r.AreaSize, 0);
    }
};

TEST_P(V2CurveFailure, ANegativeNumberToAPowerThatIsNotIntegralFailsAndGivesTheBlockBack) {
    v2::CurvePart part = CurvePart(0, 7);
    part.Values[0] = 0;  // (0 t − 1)^0.5
    part.Values[1] = -1;
    part.Values[2] = 0.5;
    build::V2Circuit c;
    c.components = {CurveEntry(GetParam(), 1, part)};
    EXPECT_EQ(OpenV2(c), 1);
    EXPECT_EQ(host.doc.Count, 0);
    ExpectTypeOfFailed(host.Record(0));
    const std::vector<uintptr_t> allocated = Blocks(HM_ALLOC);
    ASSERT_EQ(allocated.size(), 1u);
    EXPECT_EQ(Blocks(HM_FREE), allocated);
    EXPECT_EQ(host.LiveBlocks(), 0u);
    EXPECT_TRUE(TempLeftovers().empty());
    ExpectHostClean();
}

TEST_P(V2CurveFailure, ARefusedBlockFails) {
    host.failAllocAt = host.AllocCalls() + 1;
    build::V2Circuit c;
    c.components = {CurveEntry(GetParam(), 1, CurvePart(0, 7))};
    EXPECT_EQ(OpenV2(c), 1);
    EXPECT_EQ(host.doc.Count, 0);
    ExpectTypeOfFailed(host.Record(0));
    EXPECT_EQ(host.CountMessages(HM_FREE), 0u);
    EXPECT_EQ(Of(kTypeKind6).Calls().size() + Of(kTypeKind7).Calls().size(), 0u);
    EXPECT_TRUE(TempLeftovers().empty());
    ExpectHostClean();
}

INSTANTIATE_TEST_SUITE_P(Kinds, V2CurveFailure, ::testing::Values(6, 7),
                         [](const ::testing::TestParamInfo<uint8_t>& p) { return "kind" + std::to_string(p.param); });

}  // namespace
}  // namespace tarvers::test
