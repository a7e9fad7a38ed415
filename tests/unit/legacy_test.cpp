// The readers of formats 5, 4 and 3: the V4CompoRec and V3CompoRec carried into
// the host's slot, PointCompo on the converted record, the area data behind a
// version-5 record, the area section of formats 3 and 4, and the 43-byte trailer.
#include <cmath>
#include <stdexcept>

#include "open_fixture.h"
#include "tarvers/posix_binding.h"

namespace tarvers::test {
namespace {

// Builds files of formats 5, 4 and 3 (and 7 and 6 for the code-page failures), opens them with
// fake modules and compares records, area blocks and document fields with expectations worked out
// here. The usual path is Module, then changes to the fake, then Install, then a built circuit and
// the open. Three fills tell who wrote a byte: kSlotFill is an untouched record slot, kBlockFill
// an area block as the host gave it, kOpenFill a block filled by OpenCompo. Most differences
// between the formats are tested by running one test body with several version numbers.
constexpr uint32_t kTypeA = 0x0A0A0A0A;
constexpr uint32_t kTypeB = 0x0B0B0B0B;
constexpr uint32_t kCurveA = 0x275395C5;
constexpr uint32_t kCurveB = 0x275395C9;
// Version 3 rearranges the texts of this type alone among those used here; its neighbour,
// kShiftedTexts + 1, serves as an ordinary type in the counted-string tests.
constexpr uint32_t kShiftedTexts = 0x0AC1C8B3;
constexpr uint16_t kFillUnit = static_cast<uint16_t>(kSlotFill | (kSlotFill << 8));

// A component with every field that an old record stores set to something.
build::Component OldComponent(uint32_t typeId) {
    // Number 12 matters to the merge test below, where it is added to a saved maximum, and the
    // negative position, angle and aspect would show a lost sign.
    build::Component c = Comp(typeId, 12, -300, 4000);
    c.rec.SubType = 0x0102;
    c.rec.Width = 333;
    c.rec.Height = 222;
    c.rec.Angle = -90;
    c.rec.Style = 0x5151;
    c.rec.LinkCount = 3;
    c.rec.Aspect = -4;
    c.rec.TextsMode = 9;
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k) {
        TCompoLink& l = c.rec.Links[k];
        // Each link gets its own values, for example link 2 has offsets 3 and -2, number 102 and
        // aux 202, so links that are swapped or shifted do not compare equal.
        l.OffsetX = static_cast<int16_t>(k + 1);
        l.OffsetY = static_cast<int16_t>(-static_cast<int>(k));
        // Three links name a type, in step with LinkCount = 3; the entries behind them still carry
        // numbers, because the whole array is expected to be copied.
        l.TypeId = k < 3 ? kTypeB : 0;
        l.Number = static_cast<uint16_t>(100 + k);
        l.PeerSlot = static_cast<uint8_t>(k);
        l.LinkAux = static_cast<uint8_t>(200 + k);
    }
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k)
        for (size_t j = 0; j < TARVERS_POINTS_PER_LINK; ++j)
            c.rec.Points[k][j] = {static_cast<int16_t>(k + 7), static_cast<int16_t>(j + 3)};
    c.rec.Selected = 1;  // not stored by these formats
    c.prefix8 = "R";
    for (size_t t = 0; t < 20; ++t) c.texts8[t] = "T" + std::to_string(t);
    return c;
}

// The slot as the reader must leave it: slot fill everywhere but the fields that
// formats 4 and 5 take.
TCompoRec ExpectedV4(const build::Component& c, bool pointsCopied) {
    // The result starts as slot fill and takes over one field after another, so a field that is
    // missing from the list is a claim that the reader leaves it alone. pointsCopied is true for
    // format 5 only; formats 3 and 4 must leave the points zero instead, ready for PointCompo.
    TCompoRec w;
    std::memset(&w, kSlotFill, sizeof w);
    const TCompoRec& s = c.rec;
    w.TypeId = s.TypeId;
    w.SubType = s.SubType;
    auto carry = [](char16_t* field, size_t units, const std::string& text) {
        // One unit is kept for the NUL, and units behind the NUL stay fill. The prefix "R" gives
        // 'R', NUL and then fill.
        size_t n = std::min(text.size(), units - 1);
        // The cast to unsigned char keeps a byte above 0x7F from being sign-extended. Widening a
        // byte to a unit this way is enough for the plain ASCII texts of OldComponent; the
        // code-page tests write their expected units out.
        for (size_t i = 0; i < n; ++i) field[i] = static_cast<unsigned char>(text[i]);
        field[n] = 0;
    };
    carry(w.Prefix, TARVERS_PREFIX_UNITS, c.prefix8);
    w.PosX = s.PosX;
    w.PosY = s.PosY;
    w.Width = s.Width;
    w.Height = s.Height;
    w.Number = s.Number;
    w.Angle = s.Angle;
    w.Style = s.Style;
    w.LinkCount = s.LinkCount;
    std::memcpy(w.Links, s.Links, sizeof w.Links);
    if (pointsCopied)
        std::memcpy(w.Points, s.Points, sizeof w.Points);
    else
        std::memset(w.Points, 0, sizeof w.Points);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t) carry(w.Texts[t], TARVERS_TEXT_UNITS, c.texts8[t]);
    for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
        // The data address is not foreseen here, so callers compare through WithoutBlocks and
        // check the block's bytes on their own.
        w.SideBlocks[k].TypeId = s.SideBlocks[k].TypeId;
        w.SideBlocks[k].Size = s.SideBlocks[k].Size;
    }
    w.Aspect = s.Aspect;
    w.TextsMode = s.TextsMode;
    return w;
}

class Legacy : public OpenFixture {
protected:
    // Opens one component of the type whose texts format 3 moves, with stored texts S0 .. S19.
    uint8_t OpenShiftedTexts(int version) {
        // The module has to be in place before Install, and the texts S0 to S19 name their own
        // stored position, so the place where each one ends up can be read off the record.
        Module(kShiftedTexts);
        Install();
        build::Component comp = Comp(kShiftedTexts, 1);
        for (size_t t = 0; t < 20; ++t) comp.texts8[t] = "S" + std::to_string(t);
        build::Circuit c;
        c.components = {comp};
        return OpenCircuit(version, c);
    }
};

// --- record conversion ----------------------------------------------------------

class OldRecord : public EachFormat {};

// One expectation serves the three formats and is then adjusted for format 3. The record is
// compared as a whole, so a stray write to a field that nobody names here fails the test too.
TEST_P(OldRecord, CarriesTheStoredFieldsAndWritesNoOtherByteOfTheSlot) {
    Module(kTypeA);
    Module(kTypeB);
    Install();
    build::Component c0 = OldComponent(kTypeA);
    AddSide(c0, kTypeB, Filled(3, 1));
    build::Circuit c;
    c.components = {c0};
    ASSERT_EQ(Open(c), 0);
    // Only format 5 hands on the stored points; for formats 4 and 3 the expectation has zeros,
    // although OldComponent sets points that are not zero.
    TCompoRec want = ExpectedV4(c0, Version() == 5);
    if (Version() == 3) {
        // Format 3 stores neither the extents nor the link offsets.
        want.Width = want.Height = kFillUnit;
        for (TCompoLink& l : want.Links) l.OffsetX = l.OffsetY = static_cast<int16_t>(kFillUnit);
    }
    EXPECT_TRUE(SameRecord(WithoutBlocks(host.Record(0)), WithoutBlocks(want)));
    EXPECT_EQ(host.Record(0).Selected, kSlotFill);  // not stored: the slot keeps what it held
    EXPECT_EQ(host.Record(0).HostWord40, kFillUnit);
    EXPECT_EQ(host.Record(0).HostWord42, kFillUnit);
    EXPECT_EQ(host.Record(0).HostWord5664, kFillUnit);
    EXPECT_EQ(BlockBytes(host.Record(0).SideBlocks[0].Data, 3), Filled(3, 1));
}

// These formats store no selection, so a plain open leaves the slot's fill in Selected, as the
// test above shows. A merge has to write the 0 itself.
TEST_P(OldRecord, MergeClearsTheSelectionThatTheSlotHeld) {
    Module(kTypeA);
    Module(kTypeB);
    Install();
    host.doc.SheetWidth = host.doc.SheetHeight = 9000;
    build::Circuit c;
    c.components = {OldComponent(kTypeA)};
    ASSERT_EQ(Open(c, true), 0);
    EXPECT_EQ(host.Record(0).Selected, 0);
}

// An empty length lets the text's own size serve as the length byte. A given one may disagree with
// the text, which is what most of the cases are about. expected is the result for the
// nine-character prefix field.
struct CountedCase {
    const char* what;
    std::string text;
    std::optional<uint8_t> length;
    std::u16string expected;
};

class OldCounted : public OpenFixture, public ::testing::WithParamInterface<std::tuple<int, CountedCase>> {};

TEST_P(OldCounted, EveryCountedFieldFollowsTheLengthByteUpToItsCapacity) {
    // No structured binding: the lambda below captures cc, and clang 14, which
    // scripts/tidy.sh runs, does not let a lambda capture a structured binding.
    const int version = std::get<0>(GetParam());
    const CountedCase& cc = std::get<1>(GetParam());
    // This type lies next to the one whose texts version 3 moves but is not that type, so text t
    // is expected in field t for all three versions.
    Module(kShiftedTexts + 1);
    Install();
    build::Component comp = Comp(kShiftedTexts + 1, 1);
    comp.prefix8 = cc.text;
    comp.prefixLength = cc.length;
    for (size_t t = 0; t < 20; ++t) {
        // Up to three z are added, so texts differ in size while sharing one length byte. With the
        // length left open, "Ab1" becomes "Ab1", "Ab1z", "Ab1zz", "Ab1zzz" and starts again.
        comp.texts8[t] = cc.text + std::string(t % 4, 'z');
        comp.textLengths[t] = cc.length;
    }
    build::Circuit c;
    c.components = {comp};
    // The added 18 characters take a nine-letter text to 27, more than the 20 that the title
    // holds, so the cut at the title's own capacity is tested as well.
    c.title8 = cc.text + "+title+long+enough";
    c.title8Length = cc.length;
    ASSERT_EQ(OpenCircuit(version, c), 0) << cc.what;

    // The length byte is first limited to the capacity, then the copy ends at the first NUL or at
    // the end of the text. A length of 12 over a nine-character prefix gives min(12, 9) = 9, and a
    // length of 255 over a 15-character field gives 15. A byte becomes the unit of the same value,
    // which holds for the case with 0xE9, since code page 1252 maps it to U+00E9.
    auto carried = [&](const std::string& field, size_t capacity) {
        size_t k = std::min<size_t>(cc.length ? *cc.length : field.size(), capacity);
        std::u16string out;
        for (size_t i = 0; i < k && i < field.size() && field[i] != '\0'; ++i)
            out += static_cast<char16_t>(static_cast<unsigned char>(field[i]));
        return out;
    };
    const TCompoRec& r = host.Record(0);
    EXPECT_EQ(std::u16string(r.Prefix), carried(cc.text.substr(0, 9), 9)) << cc.what;
    // The written-out value guards against a mistake in carried itself, which would otherwise be
    // repeated on both sides of the comparison.
    EXPECT_EQ(std::u16string(r.Prefix), cc.expected) << cc.what;
    for (size_t t = 0; t < 20; ++t)
        EXPECT_EQ(std::u16string(r.Texts[t]), carried(comp.texts8[t].substr(0, 15), 15)) << cc.what << ", text " << t;
    EXPECT_EQ(std::u16string(host.doc.Title), carried(c.title8.substr(0, 20), 20)) << cc.what;
    // The units behind the closing NUL keep what the slot held.
    size_t n = std::u16string(r.Prefix).size();
    // For "AB", NUL, "DEFGHI" the size is 2, so units 3 to 9 must hold fill and not the letters
    // behind the stored NUL. A full nine-character prefix leaves no unit to look at.
    for (size_t i = n + 1; i < TARVERS_PREFIX_UNITS; ++i)
        EXPECT_EQ(r.Prefix[i], kFillUnit) << cc.what << ", unit " << i;
}

// Three versions with seven cases give 21 runs. The text with a NUL inside is built with its
// length of 9, because the bare literal would end after "AB".
INSTANTIATE_TEST_SUITE_P(
    Cases, OldCounted,
    ::testing::Combine(::testing::Values(5, 4, 3),
                       ::testing::Values(CountedCase{"length 12 over 9 characters", "ABCDEFGHI", 12, u"ABCDEFGHI"},
                                         CountedCase{"length 3", "ABCDEFGHI", 3, u"ABC"},
                                         CountedCase{"length 0", "ABCDEFGHI", 0, u""},
                                         CountedCase{"length 255", "ABCDEFGHI", 255, u"ABCDEFGHI"},
                                         CountedCase{"own length", "Ab1", std::nullopt, u"Ab1"},
                                         CountedCase{"NUL inside", std::string("AB\0DEFGHI", 9), 9, u"AB"},
                                         CountedCase{"bytes of code page 1252", "\xE9t\xE9", 3, u"\u00E9t\u00E9"})),
    VersionAndCase());

TEST_F(Legacy, CountedStringsAreDecodedFromTheConfiguredCodePage) {
    ScopedEnv cp(TARVERS_CODEPAGE_ENV, std::string("1251"));
    Module(kTypeA);
    Install();
    build::Component comp = Comp(kTypeA, 1);
    // In code page 1251 the byte 0xD0 is U+0420, while in 1252 it would be U+00D0, so the
    // expectations below tell the two apart. The byte 0x31 is the digit 1 in both.
    comp.prefix8 = "\xD0\x31";             // "Р1"
    comp.texts8[4] = "\xCA\xEE\xED\xE4.";  // "Конд."
    build::Circuit c;
    c.components = {comp};
    c.title8 = "\xD1\xF5\xE5\xEC\xE0";  // "Схема"
    ASSERT_EQ(OpenCircuit(4, c), 0);
    EXPECT_EQ(std::u16string(host.Record(0).Prefix), u"\u04201");
    EXPECT_EQ(std::u16string(host.Record(0).Texts[4]), u"\u041A\u043E\u043D\u0434.");
    EXPECT_EQ(std::u16string(host.doc.Title), u"\u0421\u0445\u0435\u043C\u0430");
}

TEST_F(Legacy, EveryOpenReadsTheCodePageSettingAgain) {
    Module(kTypeA);
    Install();
    build::Component comp = Comp(kTypeA, 1);
    comp.texts8[0] = "\xC0";
    build::Circuit c;
    c.components = {comp};
    // The same file byte 0xC0 is U+0410 under 1251 and U+00C0 under 1252. A setting remembered
    // from the first open would make the second one fail.
    const std::pair<const char*, std::u16string> opens[] = {{"1251", u"\u0410"}, {"1252", u"\u00C0"}};
    for (const auto& [codePage, expected] : opens) {
        ScopedEnv cp(TARVERS_CODEPAGE_ENV, std::string(codePage));
        // Count goes back to 0 so that the next open puts its component into record 0 again.
        host.doc.Count = 0;
        ASSERT_EQ(OpenCircuit(5, c), 0);
        EXPECT_EQ(std::u16string(host.Record(0).Texts[0]), expected) << codePage;
    }
}

TEST_F(Legacy, CountedStringsInUtf8) {
    ScopedEnv cp(TARVERS_CODEPAGE_ENV, std::string("65001"));
    Module(kTypeA);
    Install();
    build::Component comp = Comp(kTypeA, 1);
    comp.prefix8 = "\xD0\xA0\x31";                                 // "Р1"
    // Eleven bytes become five units: two ideographs, a space and a surrogate pair. This covers a
    // character outside the basic plane, which takes two units.
    comp.texts8[2] = "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x94\x8C";  // "日本 🔌"
    // Fourteen digits and a two-byte character make 16 bytes, one more than the field's 15. The
    // cut leaves the lead byte 0xC3 without its second byte, and that remainder decodes to U+FFFD.
    comp.texts8[3] = "12345678901234\xC3\xA9";                     // the field cuts the last character
    build::Circuit c;
    c.components = {comp};
    c.title8 = "\xD0\xA1\xD1\x85\xD0\xB5\xD0\xBC\xD0\xB0";  // "Схема"
    for (int version : {5, 4, 3}) {
        host.doc.Count = 0;
        ASSERT_EQ(OpenCircuit(version, c), 0) << version;
        EXPECT_EQ(std::u16string(host.Record(0).Prefix), u"\u04201") << version;
        EXPECT_EQ(std::u16string(host.Record(0).Texts[2]), u"\u65E5\u672C \U0001F50C") << version;
        EXPECT_EQ(std::u16string(host.Record(0).Texts[3]), u"12345678901234\uFFFD") << version;
        EXPECT_EQ(std::u16string(host.doc.Title), u"\u0421\u0445\u0435\u043C\u0430") << version;
    }
}

// A code-page setting that names no code page fails every open before anything
// changes: the plug-in does not guess how the file's texts were written.
class UnknownCodePageOpen : public OpenFixture, public ::testing::WithParamInterface<std::tuple<int, const char*>> {};

TEST_P(UnknownCodePageOpen, FailsBeforeAnythingChanges) {
    const auto& [version, setting] = GetParam();
    ScopedEnv cp(TARVERS_CODEPAGE_ENV, std::string(setting));
    Module(kTypeA);
    Install();
    // The host's mode 9 differs from the file's 3, so a mode copied before the setting was checked
    // would be noticed.
    host.doc.DocMode = 9;
    build::Circuit c;
    c.docMode = 3;
    c.components = {Comp(kTypeA, 1)};
    EXPECT_EQ(OpenCircuit(version, c), 1);
    EXPECT_EQ(host.doc.Count, 0);
    EXPECT_EQ(host.doc.DocMode, 9);
    EXPECT_TRUE(host.Messages().empty());
    // An empty call list shows that the open gave up before it reached a component's module.
    EXPECT_TRUE(modules_[0]->Calls().empty());
}

// Versions 7 and 6 are included because the setting is checked for them too, though version 6
// stores its texts as wide characters. The settings cover a word and two numbers that are not
// accepted as code pages.
INSTANTIATE_TEST_SUITE_P(Cases, UnknownCodePageOpen,
                         ::testing::Combine(::testing::Values(7, 6, 5, 4, 3),
                                            ::testing::Values("latin1", "1234", "65002")),
                         VersionAndCase());

// Stored texts 0 and 1 stay, field 2 becomes zero bytes, and stored texts 2 to 5 land in fields 3
// to 6. Fields 7 to 19 are not written, so S6 and the texts behind it do not reach the record.
TEST_F(Legacy, Version3MovesTheTextsOfOneComponentType) {
    ASSERT_EQ(OpenShiftedTexts(3), 0);
    const TCompoRec& r = host.Record(0);
    EXPECT_EQ(std::u16string(r.Texts[0]), u"S0");
    EXPECT_EQ(std::u16string(r.Texts[1]), u"S1");
    // The whole field is compared with zero, since a lone NUL in front of slot fill would also
    // read as an empty string.
    EXPECT_TRUE(AllBytes(r.Texts[2], sizeof r.Texts[2], 0));
    EXPECT_EQ(std::u16string(r.Texts[3]), u"S2");
    EXPECT_EQ(std::u16string(r.Texts[4]), u"S3");
    EXPECT_EQ(std::u16string(r.Texts[5]), u"S4");
    EXPECT_EQ(std::u16string(r.Texts[6]), u"S5");
    for (size_t t = 7; t < 20; ++t) EXPECT_TRUE(AllBytes(r.Texts[t], sizeof r.Texts[t], kSlotFill)) << "text " << t;
}

// The counterpart to the test above: same type and same texts, but version 4 keeps text t in field
// t.
TEST_F(Legacy, Version4DoesNotMoveTheTextsOfThatType) {
    ASSERT_EQ(OpenShiftedTexts(4), 0);
    for (size_t t = 0; t < 20; ++t)
        EXPECT_EQ(std::u16string(host.Record(0).Texts[t]), u"S" + Utf16(std::to_string(t))) << "text " << t;
}

TEST_F(Legacy, Version3AndVersion4OfTheSameBytesDifferOnlyWhereVersion3StoresNothing) {
    build::Component comp = OldComponent(kTypeA);
    AddSide(comp, kTypeA, Filled(2, 9));
    build::Circuit c;
    c.components = {comp};
    // Bytes that the version-3 reader does not take: +24 .. +31 and the first four
    // bytes of every link entry.
    Bytes v3 = build::BuildV3(c);
    const size_t record = 6;  // behind the version and the count
    for (size_t i = 24; i < 32; ++i) v3[record + i] = 0xEE;
    // Link entries start at +40 of the record and take 12 bytes each, so link 2 starts at +64 and
    // its bytes +64 to +67 are overwritten. These four hold the offsets, which version 3 must not
    // take.
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k)
        for (size_t i = 0; i < 4; ++i) v3[record + 40 + 12 * k + i] = 0xEE;

    TCompoRec got[2];
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass has its own host, so the second record is not written over the result of the
        // first and both slots start from the same fill.
        TestHost h;
        FakeModule a(kTypeA, &h);
        h.SetModules({a.Entry()});
        h.SetFileName(path);
        // The file is written over on the second pass, so it has to be in place before Open and
        // may not be shared between the passes.
        WriteBytes(path, pass == 0 ? v3 : build::BuildV4(c));
        ASSERT_EQ(h.Open(), 0);
        // The copy outlives the host of this pass, so it is kept without its blocks; the side data
        // is checked while the host still exists.
        got[pass] = WithoutBlocks(h.Record(0));
        EXPECT_EQ(BlockBytes(h.Record(0).SideBlocks[0].Data, 2), Filled(2, 9));
    }
    TCompoRec v4 = got[1];
    // Putting fill where version 3 writes nothing turns the version-4 record into the one expected
    // of version 3. A 0xEE byte that the version-3 reader took would break the equality.
    v4.Width = v4.Height = kFillUnit;
    for (TCompoLink& l : v4.Links) l.OffsetX = l.OffsetY = static_cast<int16_t>(kFillUnit);
    EXPECT_TRUE(SameRecord(got[0], v4));
}

// --- PointCompo (formats 3 and 4) -------------------------------------------------

class PointCompoOnOpen : public OpenFixture, public ::testing::WithParamInterface<int> {};

// Runs a merge with one record already in the document and looks at the record as PointCompo sees
// it. The order matters to a module: it finds the final number in the record, but no blocks yet,
// and what it writes must survive the rest of the open.
TEST_P(PointCompoOnOpen, RunsOnTheConvertedRecordAfterNumberingAndBeforeMemDonDll) {
    FakeModule& a = Module(kTypeA);
    a.memDonDll = 8;
    a.areaCompo = 4;
    uint16_t slotMaxSeen = 0;
    a.onPointCompo = [&](TCompoRec& r) {
        // The maximum is read inside the call, because only there can it be seen that numbering
        // was finished before PointCompo ran.
        slotMaxSeen = host.doc.SlotMax[81];
        r.Points[0][0] = {11, 12};
        r.Width = 41;
    };
    Module(kTypeB);
    Install();
    host.doc.SheetWidth = host.doc.SheetHeight = 9000;
    // The prefix "R" has code 82 and its maximum stands in element 81. Stored number 12 on top of
    // 30 gives 42, which is then the new maximum too.
    host.doc.SlotMax[81] = 30;
    host.AddRecord(WithoutBlocks(Comp(kTypeB, 1).rec));
    build::Component comp = OldComponent(kTypeA);  // its stored points are not zero
    AddSide(comp, kTypeB, Filled(3, 1));
    build::Circuit c;
    c.components = {comp};
    ASSERT_EQ(OpenCircuit(GetParam(), c, true), 0);

    // AreaCompo follows MemDonDll, and OpenCompo comes last, once there is an area block to fill.
    EXPECT_EQ(a.CallNames(), (std::vector<std::string>{"PointCompo", "MemDonDll", "AreaCompo", "OpenCompo"}));
    const FakeCall& call = a.Calls()[0];
    EXPECT_EQ(call.index, 1);  // the record in its place in Compos
    EXPECT_TRUE(call.pointsAllZero);
    EXPECT_EQ(call.rec.Number, 42);  // 12 + the saved maximum 30
    EXPECT_EQ(slotMaxSeen, 42);
    EXPECT_EQ(call.rec.ModData, nullptr);
    EXPECT_EQ(call.rec.AreaData, nullptr);
    for (const TSideBlock& s : call.rec.SideBlocks) EXPECT_EQ(s.Data, nullptr);
    // The stored size is already in the record although its data pointer is still null, so a
    // module may not take a size above zero as a sign that data is present.
    EXPECT_EQ(call.rec.SideBlocks[0].Size, 3);
    // What the module did stays.
    EXPECT_EQ(host.Record(1).Points[0][0].X, 11);
    EXPECT_EQ(host.Record(1).Points[0][0].Y, 12);
    EXPECT_EQ(host.Record(1).Width, 41);
}

TEST_P(PointCompoOnOpen, ModuleWithoutPointCompoFailsTheOpen) {
    FakeModule& a = Module(kTypeA);
    // Formats 3 and 4 rely on the module to supply the points, so a missing entry point is an
    // error here, while version 5 does without it.
    a.Without(EntryPoint::PointCompo);
    Install();
    build::Circuit c;
    c.components = {Comp(kTypeA, 1)};
    EXPECT_EQ(OpenCircuit(GetParam(), c), 1);
    // The failure comes before the next module call, and the component that was being read does
    // not count as part of the document.
    EXPECT_EQ(a.CallCount(EntryPoint::MemDonDll), 0u);
    EXPECT_EQ(host.doc.Count, 0);
}

TEST_P(PointCompoOnOpen, ErrorRaisedInsideTheModuleEndsTheOpenWithOne) {
    FakeModule& a = Module(kTypeA);
    // The exception must not leave the open: it becomes the result 1, and the component under way
    // is not counted.
    a.onPointCompo = [](TCompoRec&) { throw std::runtime_error("module failure"); };
    Install();
    build::Circuit c;
    c.components = {Comp(kTypeA, 1)};
    EXPECT_EQ(OpenCircuit(GetParam(), c), 1);
    EXPECT_EQ(host.doc.Count, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PointCompoOnOpen, ::testing::Values(4, 3), FormatName);

TEST_F(Legacy, Version5NeitherNeedsNorCallsPointCompo) {
    FakeModule& a = Module(kTypeA);
    // Version 5 carries the points from the file, so the open succeeds with the entry point
    // absent.
    a.Without(EntryPoint::PointCompo);
    Install();
    build::Circuit c;
    c.components = {Comp(kTypeA, 1)};
    ASSERT_EQ(OpenCircuit(5, c), 0);
}

// --- version 5: the stored area length L --------------------------------------------

struct LengthCase {
    const char* what;
    bool hasAreaCompo;
    int32_t n;  // AreaCompo's reply
    bool hasOpenCompo;
    uint16_t stored;  // L: the stored AreaSize and the bytes that follow the record
    Bytes expected;   // the area block afterwards (empty: no block)
};

// Here n is the module's reply and L the length in the file. n sets the size of the block and L
// the number of file bytes to pass, and the two may differ in either direction.
class StoredAreaLength : public Legacy, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(StoredAreaLength, AreaBehindAVersion5RecordIsAsLongAsItsStoredSize) {
    const LengthCase& lc = GetParam();
    FakeModule& a = Module(kTypeA);
    a.areaCompo = lc.n;
    if (!lc.hasAreaCompo) a.Without(EntryPoint::AreaCompo);
    if (!lc.hasOpenCompo) a.Without(EntryPoint::OpenCompo);
    Install();
    build::Component c0 = Comp(kTypeA, 1), c1 = Comp(kTypeA, 2);
    c0.storedAreaLength = lc.stored;
    // File bytes for the area exist only if the module answers with a size above zero. Otherwise L
    // is still stored in the record, but no bytes are put behind it, and a reader that skipped L
    // bytes anyway would lose its place.
    bool areaInFile = lc.hasAreaCompo && lc.n > 0;
    if (areaInFile) c0.area = Filled(lc.stored, 0x10);
    // The side data lies behind the area, so its bytes come out right only if exactly the area
    // bytes of the file were passed.
    AddSide(c0, kTypeA, Filled(5, 0x80));
    c1.storedAreaLength = lc.stored;
    if (areaInFile) c1.area = Filled(lc.stored, 0x40);
    build::Circuit c;
    c.components = {c0, c1};
    ASSERT_EQ(OpenCircuit(5, c), 0) << lc.what;

    const TCompoRec& r0 = host.Record(0);
    if (lc.expected.empty()) {
        EXPECT_EQ(r0.AreaData, nullptr) << lc.what;
        EXPECT_EQ(r0.AreaSize, 0) << lc.what;
    } else {
        EXPECT_EQ(r0.AreaSize, lc.n) << lc.what;  // n, not L
        EXPECT_EQ(BlockBytes(r0.AreaData, r0.AreaSize), lc.expected) << lc.what;
    }
    EXPECT_EQ(BlockBytes(r0.SideBlocks[0].Data, 5), Filled(5, 0x80)) << lc.what;
    // The second component has the same stored length, and its number shows that the reader was
    // still in step at the next record.
    EXPECT_EQ(host.Record(1).Number, 2) << lc.what;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With n = 6, a stored length of 4 fills four bytes and leaves two as the host gave them, while 9
// fills six and skips three. With OpenCompo present the block keeps what the module wrote and the
// file's bytes are only skipped, whether L is above or below n.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredAreaLength,
    ::testing::Values(LengthCase{"L equal to n", true, 6, false, 6, Filled(6, 0x10)},
                      LengthCase{"L below n: the rest as the host gave it", true, 6, false, 4,
                                 Concat(Filled(4, 0x10), Bytes(2, kBlockFill))},
                      LengthCase{"L above n: the block is filled, the rest skipped", true, 6, false, 9,
                                 Filled(6, 0x10)},
                      LengthCase{"L 0 with n > 0", true, 6, false, 0, Bytes(6, kBlockFill)},
                      LengthCase{"OpenCompo: L bytes skipped", true, 6, true, 9, Bytes(6, kOpenFill)},
                      LengthCase{"OpenCompo: L below n skipped", true, 6, true, 2, Bytes(6, kOpenFill)},
                      LengthCase{"no AreaCompo: nothing read whatever L", false, 6, true, 12, {}},
                      LengthCase{"AreaCompo 0: nothing read whatever L", true, 0, false, 12, {}},
                      LengthCase{"negative AreaCompo: nothing read", true, -1, false, 7, {}}),
    [](const ::testing::TestParamInfo<LengthCase>& p) { return "case" + std::to_string(p.index); });

// --- the area section (formats 3 and 4) ---------------------------------------------

build::AreaBlock Block(uint32_t typeId, int32_t index, Bytes data, int32_t hasData = 1) {
    build::AreaBlock b;
    b.typeId = typeId;
    b.compoIndex = index;
    // The length is taken before data is moved from; the other way round it could be read from an
    // emptied vector. Tests that need a length at odds with the data change it afterwards.
    b.dataLength = static_cast<int32_t>(data.size());
    b.hasData = hasData;
    b.data = std::move(data);
    return b;
}

class AreaSection : public OpenFixture, public ::testing::WithParamInterface<int> {
protected:
    // Modules with area blocks of `size` bytes, filled by OpenCompo (A) or left as
    // the host gave them (B).
    void Modules(int32_t size) {
        // Both types ask for the same size, but the fill left in a block that no file data reached
        // differs: kOpenFill for A, kBlockFill for B.
        FakeModule& a = Module(kTypeA);
        a.areaCompo = size;
        FakeModule& b = Module(kTypeB);
        b.areaCompo = size;
        b.Without(EntryPoint::OpenCompo);
        Install();
    }
    uint8_t OpenWith(std::vector<build::Component> comps, std::vector<build::AreaBlock> blocks, bool merge = false) {
        build::Circuit c;
        c.components = std::move(comps);
        c.areaBlocks = std::move(blocks);
        return OpenCircuit(GetParam(), c, merge);
    }
    Bytes Area(size_t i) { return BlockBytes(host.Record(i).AreaData, host.Record(i).AreaSize); }
};

TEST_P(AreaSection, BlockOfTheComponentsSizeIsReadWholeWhateverItsType) {
    Modules(8);
    // The blocks come in the reverse order of the components, and the second one names a type that
    // no component has. The index and the matching length of 8 decide where the bytes go.
    ASSERT_EQ(OpenWith({Comp(kTypeA, 1), Comp(kTypeB, 2)},
                       {Block(kTypeB, 1, Filled(8, 0x20)), Block(0x1234, 0, Filled(8, 0x30))}),
              0);
    EXPECT_EQ(Area(0), Filled(8, 0x30));
    EXPECT_EQ(Area(1), Filled(8, 0x20));
}

TEST_P(AreaSection, AreaComesOnlyFromTheSectionNotFromBehindTheRecord) {
    FakeModule& a = Module(kTypeA);
    a.areaCompo = 8;
    a.Without(EntryPoint::OpenCompo);
    Install();
    build::Component c0 = Comp(kTypeA, 1);
    AddSide(c0, kTypeA, Filled(3, 0x50));  // the side data follow the record directly
    // A reader that looked for area bytes behind the record, as version 5 does, would take the
    // three side bytes for them.
    ASSERT_EQ(OpenWith({c0, Comp(kTypeA, 2)}, {}), 0);
    EXPECT_EQ(Area(0), Bytes(8, kBlockFill));
    EXPECT_EQ(BlockBytes(host.Record(0).SideBlocks[0].Data, 3), Filled(3, 0x50));
    EXPECT_EQ(Area(1), Bytes(8, kBlockFill));
}

TEST_P(AreaSection, WithoutBlocksTheAreaKeepsWhatOpenCompoLeft) {
    // Without a block for the component, the bytes written by OpenCompo are the final contents,
    // not zeros and not the host's fill.
    Modules(8);
    ASSERT_EQ(OpenWith({Comp(kTypeA, 1)}, {}), 0);
    EXPECT_EQ(Area(0), Bytes(8, kOpenFill));
}

TEST_P(AreaSection, BlockWithoutDataIsOnlyItsHeader) {
    Modules(8);
    build::AreaBlock empty = Block(kTypeA, 0, {}, 0);
    empty.dataLength = 5000;  // has no effect without HasData
    // The second block must be found right behind the first header; skipping the 5000 bytes named
    // there would run past it.
    ASSERT_EQ(OpenWith({Comp(kTypeA, 1), Comp(kTypeB, 2)}, {empty, Block(kTypeB, 1, Filled(8, 0x60))}), 0);
    EXPECT_EQ(Area(0), Bytes(8, kOpenFill));
    EXPECT_EQ(Area(1), Filled(8, 0x60));
}

TEST_P(AreaSection, BlockOfAnotherLengthAndTypeIsSkipped) {
    Modules(8);
    // The components have 8 area bytes, so the blocks of 5 and 12 are passed over whole, with
    // neither a partial copy nor a cut one. The third block is read only if both were skipped by
    // their own lengths.
    ASSERT_EQ(OpenWith({Comp(kTypeA, 1), Comp(kTypeB, 2)},
                       {Block(kTypeA, 0, Filled(5, 0x20)), Block(kTypeB, 1, Filled(12, 0x30)),
                        Block(kTypeA, 0, Filled(8, 0x40))}),
              0);
    EXPECT_EQ(Area(0), Filled(8, 0x40));  // only the last block fitted
    EXPECT_EQ(Area(1), Bytes(8, kBlockFill));
}

struct CurveCase {
    const char* what;
    uint32_t type;
    int32_t areaSize;
    size_t dataLength;
    bool valueStored;
    double value;
};

// The two curve types are the exception to the rule that a block must have the component's length.
// Their data fills the start of the area, and a value that depends on the type is set at +2968.
class CurveArea : public OpenFixture, public ::testing::WithParamInterface<std::tuple<int, CurveCase>> {};

TEST_P(CurveArea, ShorterCurveBlockFillsTheStartAndSetsTheValueAt2968) {
    const auto& [version, cc] = GetParam();
    FakeModule& a = Module(kTypeA);
    a.areaCompo = cc.areaSize;
    Install();
    build::Circuit c;
    c.components = {Comp(kTypeA, 1), Comp(kTypeA, 2)};
    // The second block fills the whole area of the second component, so its bytes show whether the
    // first was skipped or read to its end.
    c.areaBlocks = {Block(cc.type, 0, Filled(cc.dataLength, 0x21)), Block(0x99, 1, Filled(cc.areaSize, 0x71))};
    ASSERT_EQ(OpenCircuit(version, c), 0) << cc.what;
    const TCompoRec& r = host.Record(0);
    Bytes area = BlockBytes(r.AreaData, r.AreaSize);
    const bool curve = cc.type == kCurveA || cc.type == kCurveB;
    // For a curve type the smaller length counts: 100 data bytes in an area of 4000 fill 100, and
    // 3100 in an area of 3000 fill 3000. For another type nothing is filled.
    size_t filled = curve ? std::min<size_t>(cc.dataLength, static_cast<size_t>(cc.areaSize)) : 0;
    Bytes want = Filled(cc.dataLength, 0x21);
    // The first resize cuts the data to what fits; the second extends it to the area's size with
    // the bytes that OpenCompo left.
    want.resize(filled);
    want.resize(static_cast<size_t>(cc.areaSize), kOpenFill);
    // The eight bytes go in after the data and win over it. With 2975 data bytes in an area of
    // 2976, the value replaces data bytes 2968 to 2974 and takes the last byte of the area as
    // well.
    if (cc.valueStored) std::memcpy(want.data() + 2968, &cc.value, 8);
    EXPECT_EQ(area, want) << cc.what;
    EXPECT_EQ(BlockBytes(host.Record(1).AreaData, host.Record(1).AreaSize), Filled(cc.areaSize, 0x71))
        << cc.what << ": the next block was read from the wrong place";
}

// The value needs bytes 2968 to 2975, so an area of 2976 just holds it and one of 2975 does not
// get it, though the data bytes are still copied. The type ending in C7 lies between the two curve
// types and shows that they are compared one by one, not as a range.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveArea,
    ::testing::Combine(::testing::Values(4, 3),
                       ::testing::Values(CurveCase{"first curve type", kCurveA, 4000, 100, true, 0.01},
                                         CurveCase{"second curve type", kCurveB, 4000, 100, true, 1e20},
                                         CurveCase{"no data bytes", kCurveA, 4000, 0, true, 0.01},
                                         CurveCase{"the value just fits", kCurveB, 2976, 2975, true, 1e20},
                                         CurveCase{"the value does not fit", kCurveA, 2975, 10, false, 0},
                                         CurveCase{"longer than the block: the rest skipped", kCurveA, 3000, 3100, true,
                                                   0.01},
                                         CurveCase{"other type: skipped", 0x275395C7, 4000, 100, false, 0})),
    VersionAndCase());

TEST_P(AreaSection, CurveBlockForAComponentWithoutAreaIsSkipped) {
    FakeModule& a = Module(kTypeA);
    // With a reply of 0 the first component has no block, so there is nowhere to put the data or
    // the value. The 3000 bytes still have to be skipped to reach the block of the second
    // component.
    a.areaCompo = 0;
    FakeModule& b = Module(kTypeB);
    b.areaCompo = 6;
    Install();
    ASSERT_EQ(OpenWith({Comp(kTypeA, 1), Comp(kTypeB, 2)},
                       {Block(kCurveA, 0, Filled(3000, 1)), Block(kTypeB, 1, Filled(6, 0x33))}),
              0);
    EXPECT_EQ(host.Record(0).AreaData, nullptr);
    EXPECT_EQ(Area(1), Filled(6, 0x33));
}

TEST_P(AreaSection, BlockNamingAComponentOutsideTheFileFails) {
    Modules(8);
    // Two components allow the indexes 0 and 1. Index 2 is the first one outside, and since each
    // round adds a document record before the merge, it would still name a record in the document.
    for (int32_t index : {-1, 2, 1000, INT32_MIN}) {
        host.AddRecord(WithoutBlocks(Comp(kTypeA, 1).rec));  // an index into the document is no better
        EXPECT_EQ(OpenWith({Comp(kTypeA, 1), Comp(kTypeB, 2)}, {Block(kTypeA, index, Filled(8, 1))}, true), 1)
            << "CompoIndex " << index;
    }
}

TEST_P(AreaSection, NegativeLengthFails) {
    Modules(8);
    build::AreaBlock bad = Block(kTypeA, 0, {});
    // A negative length cannot be skipped or copied, so the open fails while the block claims to
    // have data.
    bad.dataLength = -8;
    EXPECT_EQ(OpenWith({Comp(kTypeA, 1)}, {bad}), 1);
    // Without data the length is not looked at.
    bad.hasData = 0;
    EXPECT_EQ(OpenWith({Comp(kTypeA, 1)}, {bad}), 0);
}

TEST_P(AreaSection, MergePutsBlockJIntoTheJthNewRecord) {
    Modules(4);
    host.doc.SheetWidth = host.doc.SheetHeight = 9000;
    // Two records are already in the document, so the file's components become records 2 and 3,
    // and block index j stands for record 2 + j. Taken as a document index, block 0 would
    // overwrite the 0xF0 bytes of the old area.
    TCompoRec old = WithoutBlocks(Comp(kTypeB, 1).rec);
    old.AreaData = host.BlockWith(Filled(4, 0xF0));
    old.AreaSize = 4;
    host.AddRecord(old);
    host.AddRecord(WithoutBlocks(Comp(kTypeB, 2).rec));
    ASSERT_EQ(OpenWith({Comp(kTypeA, 1), Comp(kTypeB, 2)},
                       {Block(kTypeB, 1, Filled(4, 0x20)), Block(kTypeA, 0, Filled(4, 0x30))}, true),
              0);
    EXPECT_EQ(Area(0), Filled(4, 0xF0));  // the document's records are not touched
    EXPECT_EQ(Area(2), Filled(4, 0x30));
    EXPECT_EQ(Area(3), Filled(4, 0x20));
}

TEST_P(AreaSection, EmptyCircuitStillReadsTheSectionCount) {
    build::Circuit c;
    c.areaBlocks = std::vector<build::AreaBlock>{};
    c.sheetWidth = 77;
    ASSERT_EQ(OpenCircuit(GetParam(), c), 0);
    EXPECT_EQ(host.doc.SheetWidth, 77);
    // With N = 0 any block names a component outside the file.
    c.areaBlocks = std::vector<build::AreaBlock>{Block(kTypeA, 0, Filled(2, 0))};
    // The failure shows that the blocks are looked at even when there is no component to give them
    // to.
    EXPECT_EQ(OpenCircuit(GetParam(), c), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, AreaSection, ::testing::Values(4, 3), FormatName);

// --- the 43-byte trailer ---------------------------------------------------------------

class OldTrailer : public EachFormat {};

TEST_P(OldTrailer, IsTheLastFortyThreeBytesWhateverComesBefore) {
    host.doc.DocMode = 40;
    host.doc.SheetKind = 40;
    // The presets of 40 match none of the expected results, so the defaults below must have been
    // written by the open.
    host.doc.TrailerInt1 = host.doc.TrailerInt2 = 40;
    build::Circuit c;
    c.docMode = 6;
    c.trackMode = 3;
    c.distanceMode = 4;
    c.createDate = {1, 2, 3, 4, 5, 6, 7, 8};
    c.saveDate = 36000.5;
    c.title8 = "Old circuit";
    c.sheetWidth = 1500;
    c.sheetHeight = 1200;
    // The 300 bytes belong to no structure. A reader that went on from the end of the last data
    // would take them for the trailer, so the trailer has to be found from the end of the file.
    c.gap = Filled(300, 0x90);  // bytes between the last data and the trailer
    ASSERT_EQ(Open(c), 0);
    EXPECT_EQ(std::u16string(host.doc.Title), u"Old circuit");
    EXPECT_EQ(BlockBytes(host.doc.CreateDate, 8), Bytes(c.createDate.begin(), c.createDate.end()));
    EXPECT_EQ(host.doc.SaveDate, 36000.5);
    EXPECT_EQ(host.doc.SheetWidth, 1500);
    EXPECT_EQ(host.doc.SheetHeight, 1200);
    // The circuit sets no sheet kind or trailer integers for these formats, so the open supplies
    // fixed values: 2 for the kind and 0 for both integers.
    EXPECT_EQ(host.doc.SheetKind, 2);
    EXPECT_EQ(host.doc.TrailerInt1, 0);
    EXPECT_EQ(host.doc.TrailerInt2, 0);
    // Version 5 takes the three modes from the file. Formats 4 and 3 end with the fixed values 1,
    // 0 and 0, even though the circuit asks for 6, 3 and 4.
    if (Version() == 5) {
        EXPECT_EQ(host.doc.DocMode, 6);
        EXPECT_EQ(host.doc.TrackMode, 3);
        EXPECT_EQ(host.doc.DistanceMode, 4);
    } else {
        EXPECT_EQ(host.doc.DocMode, 1);
        EXPECT_EQ(host.doc.TrackMode, 0);
        EXPECT_EQ(host.doc.DistanceMode, 0);
    }
}

TEST_P(OldTrailer, MergeReadsNoTrailerAndRestoresDocMode) {
    // Four different values, so a field restored from the wrong one would be seen as well as one
    // taken from the file.
    host.doc.DocMode = 40;
    host.doc.SheetWidth = 41;
    host.doc.TrackMode = 42;
    host.doc.SheetKind = 43;
    build::Circuit c;
    c.docMode = 6;
    c.sheetWidth = 1500;
    c.trackMode = 3;
    ASSERT_EQ(Open(c, true), 0);
    EXPECT_EQ(host.doc.DocMode, 40);
    EXPECT_EQ(host.doc.SheetWidth, 41);
    EXPECT_EQ(host.doc.TrackMode, 42);
    EXPECT_EQ(host.doc.SheetKind, 43);
}

INSTANTIATE_TEST_SUITE_P(Formats, OldTrailer, ::testing::Values(5, 4, 3), FormatName);
INSTANTIATE_TEST_SUITE_P(Formats, OldRecord, ::testing::Values(5, 4, 3), FormatName);

}  // namespace
}  // namespace tarvers::test
