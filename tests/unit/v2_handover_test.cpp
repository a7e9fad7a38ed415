// The hand-over of version-2 records to their modules: numbering by slot, the
// module data block, the texts list through CtlValCompo, MakeCompo with its area
// block, and the value lists of GetValCompo.
#include "diagnosed.h"
#include "host/text.h"
#include "v2_fixture.h"

namespace tarvers::test {
namespace {

// The length is measured with the limit TARVERS_TEXT_UNITS, because a text may fill its whole
// array and leave no room for a NUL.
std::u16string Text(const TCompoRec& r, size_t k) {
    return std::u16string(r.Texts[k], WideLength(r.Texts[k], TARVERS_TEXT_UNITS));
}

// A kind-8 entry: Texts[0] "false", Texts[1] the value.
build::V2Component Kind8(uint8_t serial, double value) {
    v2::Kind8Part p{};
    p.Real8 = value;
    return V2EntryWithPart(8, serial, 'K', build::BytesOf(p));
}

using V2HandOver = V2Fixture;

// The cases fix how the index into SlotMax follows from the module. With bit 2 set in flags it is
// slot + 1, so slot 4 gives 5 and slot 79 gives 80, and bit 1 changes nothing. Without bit 2 it is
// 81, whatever the slot says.
struct SlotCase {
    uint16_t flags;
    uint16_t slot;
    uint16_t slotMaxBefore;
    bool merge;
    unsigned wantSlot;
};

class V2Numbering : public V2Fixture, public ::testing::WithParamInterface<SlotCase> {
protected:
    // Empty so that V2Fixture's own SetUp does not run: flags and slot have to be in place before
    // the test body calls InstallAll itself.
    void SetUp() override {}
};

TEST_P(V2Numbering, NumbersTheRecordsOfASlotInFileOrder) {
    const SlotCase& sc = GetParam();
    Of(kTypeSource).flags = sc.flags;
    Of(kTypeSource).slot = sc.slot;
    InstallAll();
    // Planted before the open so that both modes show what they do with an old maximum: a merge
    // counts on from it, a plain open starts again at 1. With 7 here and no merge, the three
    // records still become 1, 2 and 3, and the maximum ends at 3.
    host.doc.SlotMax[sc.wantSlot] = sc.slotMaxBefore;
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(10, 2), V2Entry(10, 3)};
    ASSERT_EQ(OpenV2(c, sc.merge), 0);
    // For the merge case with 65534 the records get 65535, 0 and 1, and SlotMax ends at 1.
    const uint16_t base = sc.merge ? sc.slotMaxBefore : 0;
    // Numbers wrap at 16 bits.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(host.Record(i).Number, static_cast<uint16_t>(base + i + 1)) << i;
    EXPECT_EQ(host.doc.SlotMax[sc.wantSlot], static_cast<uint16_t>(base + 3));
    // One use is counted per record, not per open. The index 6 is a fixed position, so this line
    // depends on the order of the host's module table.
    EXPECT_EQ(host.Module(6).UseCount, 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, V2Numbering,
                         ::testing::Values(SlotCase{2, 4, 0, false, 5}, SlotCase{2, 0, 7, false, 1},
                                           SlotCase{0, 4, 0, false, 81}, SlotCase{2 | 1, 79, 9, false, 80},
                                           SlotCase{2, 4, 20, true, 5}, SlotCase{0, 0, 65534, true, 81}),
                         [](const ::testing::TestParamInfo<SlotCase>& p) { return "case" + std::to_string(p.index); });

TEST_F(V2HandOver, CallsTheModuleInOrderWithTheHostsReferences) {
    FakeModule& m = Of(kTypeSource);
    // The two sizes differ on purpose of the checks below: 32 must turn up as the module data
    // block and 48 as the area block, so a mix-up of the two cannot pass.
    m.memDonDll = 32;
    m.areaCompo = 48;
    host.view.ViewCode = 0x0B0B;
    build::V2Circuit c;
    c.components = {V2Entry(10, 1)};
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(m.CallNames(), (std::vector<std::string>{"MemDonDll", "CtlValCompo", "AreaCompo", "MakeCompo"}));
    const TCompoRec& r = host.Record(0);
    ASSERT_TRUE(host.IsLiveBlock(r.ModData));
    EXPECT_EQ(host.BlockSize(r.ModData), 32u);
    EXPECT_EQ(r.ModDataSize, 32);
    ASSERT_TRUE(host.IsLiveBlock(r.AreaData));
    EXPECT_EQ(r.AreaSize, 48);
    EXPECT_TRUE(AllBytes(r.AreaData, 48, kMakeFill));  // the block MakeCompo was given
    // The vector stays in a local because make is a reference into it and must not outlive it.
    const std::vector<FakeCall> makes = m.CallsOf(EntryPoint::MakeCompo);
    const FakeCall& make = makes.at(0);
    // The block that MakeCompo filled is the very one the record ends up owning; it is not copied
    // to a second block.
    EXPECT_EQ(make.areaBlock, r.AreaData);
    EXPECT_EQ(make.index, 0);
    EXPECT_EQ(make.viewCode, 0x0B0B);
    EXPECT_EQ(make.app, host.AppWindow());
    EXPECT_TRUE(make.composRefIsHosts && make.moduleRefIsHosts && make.hostCtxIsHosts);
    // MakeCompo sees the record with its number and module data but no area yet.
    EXPECT_EQ(make.rec.Number, 1);
    EXPECT_EQ(make.rec.AreaData, nullptr);
    const std::vector<FakeCall> ctls = m.CallsOf(EntryPoint::CtlValCompo);
    const FakeCall& ctl = ctls.at(0);
    EXPECT_EQ(ctl.capacity, 5000);
    EXPECT_EQ(ctl.viewCode, 0x0B0B);
    EXPECT_EQ(ctl.index, 0);
    EXPECT_EQ(ctl.sameIndex, 0);
    EXPECT_TRUE(ctl.composRefIsHosts);
    // The list always carries twenty fields, each closed by a semicolon, so a record with twenty
    // empty texts is sent as twenty semicolons.
    EXPECT_EQ(ctl.text, std::u16string(20, u';'));
    ExpectHostClean();
}

// An area size of 0 means that no block is requested at all, yet MakeCompo is still called and
// must cope with a null area.
TEST_F(V2HandOver, AModuleWithoutAreaGetsMakeCompoWithNoBlock) {
    FakeModule& m = Of(kTypeSource);
    m.areaCompo = 0;
    build::V2Circuit c;
    c.components = {V2Entry(10, 1)};
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(m.CallsOf(EntryPoint::MakeCompo)[0].areaBlock, nullptr);
    EXPECT_EQ(host.Record(0).AreaSize, 0);
    EXPECT_EQ(host.Record(0).AreaData, nullptr);
    EXPECT_EQ(host.CountMessages(HM_ALLOC), 0u);
}

TEST_F(V2HandOver, OptionalEntryPointsMayBeMissingButMakeCompoMayNot) {
    FakeModule& m = Of(kTypeSource);
    m.Only({EntryPoint::MakeCompo});
    build::V2Circuit c;
    c.components = {Kind8(1, 2.5)};
    ASSERT_EQ(OpenV2(c), 0);
    EXPECT_EQ(Text(host.Record(0), 1), u"2.5");  // no CtlValCompo: the texts stay
    EXPECT_EQ(host.Record(0).ModData, nullptr);

    m.Only({EntryPoint::MemDonDll, EntryPoint::CtlValCompo, EntryPoint::AreaCompo});
    // A size above 0 gives the allocation count below its meaning: with 0 no area block would be
    // requested in any case.
    m.areaCompo = 10;
    EXPECT_EQ(OpenV2(c), 1);
    EXPECT_EQ(host.CountMessages(HM_ALLOC), 0u);  // it fails before it asks for the area block
}

TEST_F(V2HandOver, NoModuleOfTheTranslatedTypeFails) {
    // Kind 0 gets no translation and keeps the host slot's TypeId.
    build::V2Circuit c;
    c.components = {V2Entry(0, 1)};
    EXPECT_EQ(OpenV2(c), 1);
    // A failed open leaves no records behind in the document.
    EXPECT_EQ(host.doc.Count, 0);
}

TEST_F(V2HandOver, ARecordOfTypeZeroIsServedByNoModuleNotByThePartDatabase) {
    // The part database is in use in the table with type 0. Record 1 is of a kind without
    // translation on a slot that the host cleared (here: the module of record 0 clears
    // it), so its type is 0.
    build::V2Circuit c;
    c.components = {V2Entry(10, 1), V2Entry(14, 2)};
    // This runs while record 0 is being handed over, when record 1 already exists but has not had
    // its turn. The type of a record is therefore looked up when its own turn comes, and a module
    // can still change it until then.
    Of(kTypeSource).onMakeCompo = [&](TCompoRec&) { host.doc.Compos[1].TypeId = 0; };
    size_t at = 0;
    while (at < host.ModuleCount() && host.Module(at).Handle != bank.Handle()) ++at;
    ASSERT_LT(at, host.ModuleCount());
    // Guards the premise of the test: a plain search of the table for type 0 would find this
    // entry, so the failure below shows that it is passed over.
    ASSERT_EQ(host.Module(at).TypeId, 0u);
    Said said = Diagnosed([&] { return OpenV2(c); });
    EXPECT_EQ(said.result, 1);
    EXPECT_NE(said.reason.find("no module serves its component type 0x00000000"), std::string::npos) << said.reason;
    EXPECT_EQ(host.Module(at).UseCount, 0);
    EXPECT_EQ(host.doc.Count, 0);
}

struct CtlCase {
    const char* name;
    std::u16string reply;  // what CtlValCompo leaves in the buffer (empty: a buffer without NUL)
    std::vector<std::u16string> want;
};

class V2TextsList : public V2Fixture, public ::testing::WithParamInterface<CtlCase> {};

TEST_P(V2TextsList, SplitsWhatCtlValCompoLeavesBackIntoTheTexts) {
    const CtlCase& cc = GetParam();
    Of(kTypeSource).onCtlValCompo = [&](char16_t* buffer, int32_t capacity) {
        // An empty reply selects the buffer without a terminator. The reader must then stop by
        // itself, and since the pattern repeats from the start, all twenty texts become "ab".
        if (cc.reply.empty()) {
            // The whole buffer without a NUL: "ab;" again and again.
            for (int32_t k = 0; k < capacity; ++k) buffer[k] = u"ab;"[k % 3];
            return;
        }
        std::copy(cc.reply.begin(), cc.reply.end(), buffer);
        buffer[cc.reply.size()] = u'\0';
    };
    build::V2Circuit c;
    c.components = {Kind8(1, 2.5)};
    ASSERT_EQ(OpenV2(c), 0);
    // Every text is compared, so those beyond the reply must be empty too.
    for (size_t k = 0; k < 20; ++k) EXPECT_EQ(Text(host.Record(0), k), k < cc.want.size() ? cc.want[k] : u"") << k;
}

// A last field counts with or without its closing semicolon. In "long" the field is cut to 15
// units and its rest is skipped up to the semicolon, so "z" still lands in text 1. Fields 21 and
// 22 are dropped. Cases are named by index because GoogleTest does not accept characters such as
// ";" in a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, V2TextsList,
    ::testing::Values(CtlCase{"a;b", u"a;b", {u"a", u"b"}}, CtlCase{"trailing", u"a;b;", {u"a", u"b"}},
                      CtlCase{"gaps", u";x;;y", {u"", u"x", u"", u"y"}},
                      CtlCase{"long", u"0123456789abcdefghij;z", {u"0123456789abcde", u"z"}},
                      CtlCase{"more than 20",
                              u"1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22",
                              {u"1",  u"2",  u"3",  u"4",  u"5",  u"6",  u"7",  u"8",  u"9",  u"10",
                               u"11", u"12", u"13", u"14", u"15", u"16", u"17", u"18", u"19", u"20"}},
                      CtlCase{"no NUL in the buffer", u"", std::vector<std::u16string>(20, u"ab")}),
    [](const ::testing::TestParamInfo<CtlCase>& p) { return "case" + std::to_string(p.index); });

TEST_F(V2HandOver, SendsTextsWholeAndStoresThemBackCutTo15) {
    FakeModule& m = Of(kTypeSource);
    std::u16string sixteen = u"0123456789ABCDEF";
    // The record's text k holds all 16 units without a NUL before the module sees it.
    m.onCtlValCompo = [&](char16_t* buffer, int32_t) {
        std::u16string list = sixteen + u";;";
        std::copy(list.begin(), list.end(), buffer);
        buffer[list.size()] = u'\0';
    };
    build::V2Circuit c;
    c.components = {Kind8(1, 2.5)};
    ASSERT_EQ(OpenV2(c), 0);
    // Two filled texts and eighteen empty ones again make twenty semicolons.
    EXPECT_EQ(m.CallsOf(EntryPoint::CtlValCompo)[0].text, u"false;2.5;" + std::u16string(18, u';'));
    EXPECT_EQ(Text(host.Record(0), 0), sixteen.substr(0, 15));
    // This text was "2.5" before the call, so an empty field clears a text instead of leaving it
    // alone.
    EXPECT_EQ(Text(host.Record(0), 1), u"");
}

TEST_F(V2HandOver, CurveSourcesEndAfterTheirTexts) {
    // The size 100 is a decoy: had AreaCompo been asked, the area would have 100 bytes instead of
    // the size of TCurveBlock. These two kinds get neither AreaCompo nor MakeCompo.
    for (uint32_t type : {kTypeKind6, kTypeKind7}) Of(type).areaCompo = 100;
    v2::CurvePart part{};
    build::V2Circuit c;
    c.components = {V2EntryWithPart(6, 1, 'V', build::BytesOf(part)), V2EntryWithPart(7, 2, 'W', build::BytesOf(part))};
    ASSERT_EQ(OpenV2(c), 0);
    for (uint32_t type : {kTypeKind6, kTypeKind7})
        EXPECT_EQ(Of(type).CallNames(), (std::vector<std::string>{"MemDonDll", "CtlValCompo"}));
    EXPECT_EQ(host.Record(0).AreaSize, sizeof(TCurveBlock));
    EXPECT_EQ(host.BlockSize(host.Record(0).AreaData), sizeof(TCurveBlock));
}

// ---- value lists ------------------------------------------------------------------------

struct ValueListCase {
    const char* name;
    std::u16string list;
    std::vector<std::optional<std::u16string>> want;  // nullopt: keeps its previous content
};

class V2ValueList : public V2Fixture, public ::testing::WithParamInterface<ValueListCase> {};

// The field before the first semicolon is skipped. After it, each group of three fields yields one
// text: its first field without the first two units, whatever they are. "0=10" gives "10", "abc"
// gives "c" and "ab" gives an empty text. A group that breaks off after its first field still
// counts.
TEST_P(V2ValueList, TakesTheFirstFieldOfEachGroupOfThree) {
    const ValueListCase& vc = GetParam();
    FakeModule& m = Of(0x0AC185F0);  // kind 13
    m.valueList = vc.list;
    // The texts before the import: what CtlValCompo sees afterwards shows them.
    build::V2Circuit c;
    c.components = {V2EntryWithPart(13, 1, 'Q', Bytes(4, 0))};
    ASSERT_EQ(OpenV2(c), 0);
    const std::vector<FakeCall> gets = m.CallsOf(EntryPoint::GetValCompo);
    const FakeCall& get = gets.at(0);
    EXPECT_EQ(get.text, u"");
    EXPECT_EQ(get.capacity, 5000);
    EXPECT_EQ(get.subType, 0);
    // A nullopt is compared as an empty text, which fits only a text that was empty before the
    // import.
    for (size_t k = 0; k < 20; ++k)
        EXPECT_EQ(Text(host.Record(0), k), k < vc.want.size() && vc.want[k] ? *vc.want[k] : u"") << k;
}

// Groups(2) gives "H;v=0;a;b;v=1;a;b;", whose values are those of Values(2). With 25 groups only
// the first twenty find a text, hence Values(20) in that case.
std::u16string Groups(int n) {
    std::u16string s = u"H;";
    for (int g = 0; g < n; ++g) s += u"v=" + Utf16(std::to_string(g)) + u";a;b;";
    return s;
}

std::vector<std::optional<std::u16string>> Values(int n) {
    std::vector<std::optional<std::u16string>> v;
    for (int g = 0; g < n; ++g) v.push_back(Utf16(std::to_string(g)));
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, V2ValueList,
    ::testing::Values(ValueListCase{"two groups", u"H;0=10;a;b;1=22;c;d;", {u"10", u"22"}},
                      ValueListCase{"leading field only", u"H;", {}}, ValueListCase{"no semicolon", u"H", {}},
                      ValueListCase{"empty", u"", {}}, ValueListCase{"short fields", u"H;ab;x;y;abc;x;y;", {u"", u"c"}},
                      ValueListCase{"long value", u"H;v=0123456789abcdefghij;a;b;", {u"0123456789abcde"}},
                      ValueListCase{"last group cut short", u"H;v=1;a", {u"1"}},
                      ValueListCase{"25 groups", Groups(25), Values(20)}),
    [](const ::testing::TestParamInfo<ValueListCase>& p) { return "case" + std::to_string(p.index); });

TEST_F(V2HandOver, ValueListTextsBehindTheLastGroupKeepTheirContent) {
    // Kind 13 imports before the hand-over; CtlValCompo then sees the imported texts.
    FakeModule& m = Of(0x0AC185F0);
    m.valueList = u"H;0=10;a;b;";
    build::V2Circuit c;
    c.components = {V2EntryWithPart(13, 1, 'Q', Bytes(4, 0))};
    ASSERT_EQ(OpenV2(c), 0);
    // One group fills text 0 only. The other nineteen texts were empty before the import and reach
    // CtlValCompo that way.
    EXPECT_EQ(m.CallsOf(EntryPoint::CtlValCompo)[0].text, u"10;" + std::u16string(19, u';'));
    EXPECT_EQ(m.CallNames(),
              (std::vector<std::string>{"GetValCompo", "MemDonDll", "CtlValCompo", "AreaCompo", "MakeCompo"}));
}

}  // namespace
}  // namespace tarvers::test
