// tarvers diff on pairs of circuits built to differ in one field each, on every
// sample against its own conversion, and on what a conversion changes by rule.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "scratch.h"
#include "tool_runner.h"

namespace tarvers::host {
namespace {

using nlohmann::json;
using test::RunTool;
using test::ToolRun;

// Runs the diff command on pairs of circuit files and checks its exit status and what it prints. A
// test takes the circuit from Reference(), changes a copy, and hands both to DiffJson, which
// writes them to the fixture's folder, runs the tool and parses its JSON. The raw run stays in the
// member last, so a status has to be read before the next run replaces it. Status 0 stands for
// equal circuits and 1 for a difference that counts; fields that a conversion changes by rule are
// listed but count only with --strict.
constexpr uint32_t kSource = 0x0A100010;  // area data of 64 bytes
constexpr uint32_t kNote = 0x0A100030;    // the type of the side blocks

// A source V1 and two resistors R1 and R2, linked V1.0-R1.0 and R1.1-R2.0 along
// stored routes, with texts, area data and a side block.
build::Circuit Reference() {
    // The components are pushed one by one below, which fixes their order: index 0 is V1, 1 is R1
    // and 2 is R2. The table of changes relies on these positions.
    build::Circuit c = test::Parts(0);
    // The values set here must differ from those the table of changes puts in, or an entry would
    // change nothing: docMode 2 becomes 5, sheetKind 3 becomes 4, trailerInt2 -1 becomes 0.
    c.docMode = 2;
    c.trackMode = 1;
    c.distanceMode = 1;
    c.createDate = {1, 2, 3, 4, 5, 6, 7, 8};
    c.saveDate = 45000;
    c.sheetKind = 3;
    c.trailerInt1 = 7;
    c.trailerInt2 = -1;
    build::Component v;
    v.rec.TypeId = kSource;
    build::SetWide(v.rec.Prefix, TARVERS_PREFIX_UNITS, u"V");
    v.rec.Number = 1;
    v.rec.PosX = 100;
    v.rec.PosY = 400;
    v.rec.Width = 40;
    v.rec.Height = 60;
    v.rec.LinkCount = 2;
    // The initialiser gives the offset x and y, the peer's type and number, the peer's point and
    // the last byte. Pin 0 of V1 thus sits at offset (20, 0) and reaches point 0 of resistor
    // number 1.
    v.rec.Links[0] = {20, 0, test::kResistor, 1, 0, 0};
    v.rec.Links[1].OffsetY = 60;
    v.rec.Points[0][0] = {120, 380};
    v.rec.Points[0][1] = {300, 380};
    build::SetWide(v.rec.Texts[0], TARVERS_TEXT_UNITS, u"5 V");
    v.area.assign(64, 0);
    // Multiples of 7 cut to a byte give 64 different values, so a moved or swapped byte would
    // show: byte 17 is 119, byte 40 is 280 - 256 = 24.
    for (size_t i = 0; i < v.area.size(); ++i) v.area[i] = static_cast<uint8_t>(i * 7);
    // The size 8 has to agree with the eight bytes pushed to sideData. The bytes travel there, so
    // the pointer in the record stays null.
    v.rec.SideBlocks[0] = {kNote, 8, {}, nullptr};
    v.sideData.push_back({1, 2, 3, 4, 5, 6, 7, 8});
    c.components.push_back(v);
    build::Circuit parts = test::Parts(3);  // R1, C1, R2
    // Takes R1 and R2 and leaves out the capacitor between them. The links to and from it would
    // then name a missing peer, so the lines below point them at V1, R1 and R2.
    for (size_t i : {0, 2}) c.components.push_back(parts.components[i]);
    c.components[1].rec.Links[0] = {0, 0, kSource, 1, 0, 0};
    c.components[1].rec.Links[1].TypeId = test::kResistor;
    c.components[1].rec.Links[1].Number = 2;
    c.components[2].rec.Links[0] = {0, 0, test::kResistor, 1, 1, 0};
    build::SetWide(c.components[1].rec.Texts[1], TARVERS_TEXT_UNITS, u"1%");
    return c;
}

// One row of the table: an edit made on a copy of the reference circuit, and the single place
// where diff must then report a difference.
struct OneField {
    const char* name;
    std::function<void(build::Circuit&)> change;
    std::optional<std::string> component;  // the label, or none for a field of the document
    // The name as diff prints it, with an index for a repeated field: a change in Texts[1] is
    // "texts[1]".
    std::string field;
};

build::Component& Part(build::Circuit& c, size_t i) {
    return c.components[i];
}

// Fixture that owns the two circuit files and the last run. Googletest builds a new one for each
// test, so tests do not see each other's files.
class Diff : public ::testing::Test {
protected:
    // Writes both circuits in the same format version and runs diff with --json and the extra
    // flags behind it. Each call overwrites the two files and the member last, which callers read
    // for the exit status.
    json DiffJson(const build::Circuit& a, const build::Circuit& b, int version = 7,
                  std::vector<std::string> more = {}) {
        build::WriteFile(pathA, build::Build(version, a));
        build::WriteFile(pathB, build::Build(version, b));
        std::vector<std::string> args{"diff", pathA, pathB, "--json"};
        args.insert(args.end(), more.begin(), more.end());
        last = RunTool(args);
        try {
            return json::parse(last.out);
        } catch (const std::exception& e) {
            // The failure is recorded without leaving the test, and the empty object lets a
            // caller's value() lookups fall back to their defaults instead of throwing out of this
            // helper.
            ADD_FAILURE() << "no JSON: " << e.what() << "\n" << last.all();
            return json::object();
        }
    }

    // Must stay declared before the two paths, since members are initialised in the order of
    // declaration and both paths are made from it.
    tarvers::test::TempDir dir;
    std::string pathA = dir.File("a.cir");
    std::string pathB = dir.File("b.cir");
    ToolRun last;
};

// Each change of one field, and the field that diff must find.
const std::vector<OneField> kOneFieldChanges = {
    {"title", [](auto& c) { c.title = build::Title(u"other"); }, std::nullopt, "title"},
    {"doc mode", [](auto& c) { c.docMode = 5; }, std::nullopt, "docMode"},
    {"sheet width", [](auto& c) { c.sheetWidth = 1201; }, std::nullopt, "sheetWidth"},
    {"sheet height", [](auto& c) { c.sheetHeight = 1; }, std::nullopt, "sheetHeight"},
    {"sheet kind", [](auto& c) { c.sheetKind = 4; }, std::nullopt, "sheetKind"},
    {"create date", [](auto& c) { c.createDate[7] = 9; }, std::nullopt, "createDate"},
    {"trailer int 1", [](auto& c) { c.trailerInt1 = 8; }, std::nullopt, "trailerInt1"},
    {"trailer int 2", [](auto& c) { c.trailerInt2 = 0; }, std::nullopt, "trailerInt2"},
    {"x", [](auto& c) { Part(c, 1).rec.PosX += 10; }, "R1", "x"},
    {"y", [](auto& c) { Part(c, 0).rec.PosY = -4; }, "V1", "y"},
    {"width", [](auto& c) { Part(c, 1).rec.Width = 61; }, "R1", "width"},
    {"height", [](auto& c) { Part(c, 2).rec.Height = 0; }, "R2", "height"},
    {"angle", [](auto& c) { Part(c, 2).rec.Angle = 90; }, "R2", "angle"},
    {"sub-type", [](auto& c) { Part(c, 1).rec.SubType = 3; }, "R1", "subType"},
    {"style", [](auto& c) { Part(c, 1).rec.Style = 1; }, "R1", "style"},
    {"selected", [](auto& c) { Part(c, 0).rec.Selected = 1; }, "V1", "selected"},
    {"aspect", [](auto& c) { Part(c, 0).rec.Aspect = 1; }, "V1", "aspect"},
    {"texts mode", [](auto& c) { Part(c, 0).rec.TextsMode = 2; }, "V1", "textsMode"},
    {"link count", [](auto& c) { Part(c, 2).rec.LinkCount = 3; }, "R2", "linkCount"},
    {"host word", [](auto& c) { Part(c, 1).rec.HostWord42 = 5; }, "R1", "hostWord42"},
    {"host bytes", [](auto& c) { Part(c, 1).rec.HostBytes6648[15] = 1; }, "R1", "hostBytes6648"},
    {"a text", [](auto& c) { build::SetWide(Part(c, 1).rec.Texts[1], 16, u"5%"); }, "R1", "texts[1]"},
    {"a text emptied", [](auto& c) { build::SetWide(Part(c, 0).rec.Texts[0], 16, u""); }, "V1", "texts[0]"},
    {"a text added", [](auto& c) { build::SetWide(Part(c, 2).rec.Texts[19], 16, u"new"); }, "R2", "texts[19]"},
    {"the point a link reaches", [](auto& c) { Part(c, 2).rec.Links[0].PeerSlot = 0; }, "R2", "links[0]"},
    {"the component a link reaches", [](auto& c) { Part(c, 1).rec.Links[1].Number = 1; }, "R1", "links[1]"},
    {"a link cut", [](auto& c) { Part(c, 1).rec.Links[1].TypeId = 0; }, "R1", "links[1]"},
    {"a pin's offset", [](auto& c) { Part(c, 0).rec.Links[1].OffsetX = 4; }, "V1", "pins[1]"},
    {"a link's last byte", [](auto& c) { Part(c, 0).rec.Links[0].LinkAux = 9; }, "V1", "linkAux[0]"},
    {"a route", [](auto& c) { Part(c, 0).rec.Points[0][1].Y = 381; }, "V1", "routes[0]"},
    {"a route added",
     [](auto& c) {
         // LinkCount is left alone, so diff has to find this point by looking at the stored routes
         // themselves and not just at those that the count covers.
         Part(c, 2).rec.Points[60][19] = {1, 1};
     },
     "R2", "routes[60]"},
    {"area data", [](auto& c) { Part(c, 0).area[17] ^= 1; }, "V1", "area"},
    {"side-block data", [](auto& c) { Part(c, 0).sideData[0][5] = 0; }, "V1", "sideBlocks[0]"},
    {"a side block's type", [](auto& c) { Part(c, 0).rec.SideBlocks[0].TypeId = 0x0A100011; }, "V1", "sideBlocks[0]"},
};

// Runs the whole table against one unchanged circuit. A row passes when diff reports exactly one
// difference, under the right name and component, and still pairs up the components on both sides.
TEST_F(Diff, FindsTheOneFieldThatDiffers) {
    const build::Circuit a = Reference();
    for (const OneField& one : kOneFieldChanges) {
        SCOPED_TRACE(one.name);
        build::Circuit b = a;
        one.change(b);
        const json d = DiffJson(a, b);
        EXPECT_EQ(last.status, 1) << last.all();
        // The check below reads the first field, so there must be one. A failure here ends the
        // whole test and the rows behind it do not run.
        ASSERT_EQ(d.value("differences", 0), 1) << d.dump(2);
        const json& f = d["fields"][0];
        EXPECT_EQ(f["field"], one.field);
        // A field of the document has no component, which the JSON shows as null and not as an
        // empty label.
        EXPECT_EQ(f["component"], one.component ? json(*one.component) : json(nullptr));
        EXPECT_TRUE(f["counts"].get<bool>());
        EXPECT_TRUE(d["onlyInA"].empty() && d["onlyInB"].empty());
    }
}

TEST_F(Diff, DataBlocksTellTheirFirstDifferingByte) {
    const build::Circuit a = Reference();
    build::Circuit b = a;
    // Two bytes of one block are changed, yet the block is one field with one entry; the offset
    // reported is the lower one, 17, and not 40.
    Part(b, 0).area[17] ^= 1;
    Part(b, 0).area[40] ^= 1;
    Part(b, 0).sideData[0] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The size goes up together with the ninth byte. The first eight bytes are equal, so the first
    // difference is at index 8, where only one side has a byte.
    Part(b, 0).rec.SideBlocks[0].Size = 9;
    const json d = DiffJson(a, b);
    ASSERT_EQ(d["fields"].size(), 2u) << d.dump(2);
    EXPECT_EQ(d["fields"][0]["field"], "area");
    EXPECT_EQ(d["fields"][0]["firstDifference"], 17);
    EXPECT_NE(d["fields"][0]["a"]["digest"], d["fields"][0]["b"]["digest"]);
    // A block that only grew differs first where the shorter one ends.
    EXPECT_EQ(d["fields"][1]["field"], "sideBlocks[0]");
    EXPECT_EQ(d["fields"][1]["firstDifference"], 8);
    EXPECT_EQ(d["fields"][1]["b"]["size"], 9);
}

TEST_F(Diff, MatchesComponentsByLabelAndType) {
    const build::Circuit a = Reference();
    // Another order is the same circuit: links name their peers by label.
    build::Circuit reordered = a;
    // V1 and R2 change places, which moves both ends of the links. Comparing by position would
    // report two wrong pairs.
    std::swap(reordered.components[0], reordered.components[2]);
    json d = DiffJson(a, reordered);
    EXPECT_EQ(last.status, 0) << d.dump(2);
    EXPECT_TRUE(d["equal"].get<bool>());

    // R2 left out, and a capacitor labelled R1: the label alone does not match it.
    build::Circuit b = a;
    // Copied before the erase destroys the element. The copy keeps the prefix R, so the number 1
    // gives it the label R1 next to the real R1, and only its type sets it apart.
    build::Component other = b.components[2];
    b.components.erase(b.components.begin() + 2);
    other.rec.TypeId = test::kCapacitor;
    other.rec.Number = 1;
    for (TCompoLink& l : other.rec.Links) l = {};
    b.components.push_back(other);
    d = DiffJson(a, b);
    EXPECT_EQ(last.status, 1);
    ASSERT_EQ(d["onlyInA"].size(), 1u) << d.dump(2);
    EXPECT_EQ(d["onlyInA"][0]["label"], "R2");
    ASSERT_EQ(d["onlyInB"].size(), 1u);
    EXPECT_EQ(d["onlyInB"][0]["label"], "R1");
    EXPECT_EQ(d["onlyInB"][0]["typeId"], "0x0A100002");
}

TEST_F(Diff, ConversionFieldsAreExpectedAndCountOnlyWhenStrict) {
    const build::Circuit a = Reference();
    build::Circuit b = a;
    b.trackMode = 0;
    b.distanceMode = 3;
    // The three fields a save may rewrite: each is listed with expected set and counts unset, so
    // the status stays 0 until --strict turns the same three into differences.
    b.saveDate = 46000.5;
    json d = DiffJson(a, b);
    EXPECT_EQ(last.status, 0) << last.all();
    EXPECT_EQ(d["differences"], 0);
    EXPECT_EQ(d["expected"], 3);
    for (const json& f : d["fields"]) EXPECT_TRUE(f["expected"].get<bool>() && !f["counts"].get<bool>()) << f;

    d = DiffJson(a, b, 7, {"--strict"});
    EXPECT_EQ(last.status, 1);
    EXPECT_EQ(d["differences"], 3);

    // A date that is no number is compared by its bits: it equals itself.
    build::Circuit nan = a;
    nan.saveDate = std::numeric_limits<double>::quiet_NaN();
    // Needs --strict: without it a difference in saveDate would not affect the status, and a
    // comparison with ==, by which NaN is unequal to itself, would go unnoticed.
    d = DiffJson(nan, nan, 7, {"--strict"});
    EXPECT_EQ(last.status, 0) << d.dump(2);
}

TEST_F(Diff, TheFormatIsExpectedToChangeButWhatAnOlderFormatKeepsIsNot) {
    build::Circuit c = test::Parts(3);
    c.sheetKind = 2;  // what an open of format 5 sets
    build::WriteFile(pathA, build::Build(5, c));
    // Changed only after the format 5 file is written, so the first file holds "1k" and the second
    // "2k".
    build::SetWide(c.components[1].rec.Texts[0], 16, u"2k");
    build::WriteFile(pathB, build::Build(7, c));
    last = RunTool({"diff", pathA, pathB});
    EXPECT_EQ(last.status, 1) << last.all();
    // The text of format 5 is a counted string, still "1k".
    EXPECT_NE(last.out.find("  C1 (0x0A100002) texts[0]: \"1k\" \u2192 \"2k\"\n"), std::string::npos) << last.out;
    EXPECT_NE(last.out.find("  expected: format: 5 \u2192 7\n"), std::string::npos) << last.out;
    // The change of format has its own line but is left out of the total, which is 1 for the text
    // alone.
    EXPECT_NE(last.out.find("\nthey differ: 1 difference ("), std::string::npos) << last.out;
}

// Every sample, of formats 2 to 7, against its own conversion: the same
// circuit, the format and the save's fields apart.
TEST_F(Diff, EverySampleEqualsItsConversion) {
    for (const char* name : {"first-steps-v2.cir", "every-kind-v2.cir", "bridge-v3.cir", "oscillator-v4.cir",
                             "divider-v5.cir", "filter-v6.cir", "amplifier-v7.cir"}) {
        SCOPED_TRACE(name);
        const std::string sample = test::SamplesPath() + "/" + name;
        // Stops here if a conversion fails, because pathB could otherwise still hold the result of
        // the sample before.
        ASSERT_EQ(RunTool({"convert", sample, pathB}).status, 0);
        last = RunTool({"diff", sample, pathB, "--json"});
        EXPECT_EQ(last.status, 0) << last.all();
        const json d = json::parse(last.out);
        EXPECT_TRUE(d["equal"].get<bool>());
        EXPECT_EQ(d["a"]["components"], d["b"]["components"]);
        std::set<std::string> fields;
        for (const json& f : d["fields"]) fields.insert(f["field"].get<std::string>());
        // The format is listed only if the conversion changed it: once for the samples of formats
        // 2 to 6, not at all for the one already in format 7.
        EXPECT_EQ(fields.count("format"), d["a"]["format"] != 7 ? 1u : 0u) << d.dump(2);
        EXPECT_EQ(fields.count("saveDate"), 1u) << d.dump(2);
        // The save date differs after every conversion here, so the strict run reports a
        // difference even for the format 7 sample.
        EXPECT_EQ(RunTool({"diff", sample, pathB, "--strict"}).status, 1);
    }
}

}  // namespace
}  // namespace tarvers::host
