// The reference host's own parts: the manifest, the reference modules, the part
// database and the host messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "circuit_report.h"
#include "curve_report.h"
#include "manifest.h"
#include "part_database.h"
#include "reference_host.h"
#include "reference_modules.h"
#include "reference_v2_modules.h"
#include "text_layout.h"
#include "wide_text.h"

namespace tarvers::host {
namespace {

// Tests the host's parts from the inside, without running the tool. A manifest in JSON is parsed
// and loaded into modules, and Entry fetches their functions by name as a host would; the caller
// names the function type, which must fit the name, and gets null for an entry the module lacks.
// The part database answers through the same kind of handle from a catalog that it takes by
// pointer. HostMessages and ShowText each own a whole host, whose array and blocks are reached by
// window messages, and ShowText then turns the document into a report and the report into text.
// The remaining tests cover the layout of text, curves and dates.
template <typename Fn>
Fn Entry(TarversModule* m, const char* name) {
    return reinterpret_cast<Fn>(m->find_entry(m, name));
}

// Several tests share this manifest and repeat its numbers: 24 and 40 must come back from
// MemDonDll and 100 from AreaCompo. The two modules also give the type as hex text and as a plain
// number, and make opposite choices for the other keys.
const char* kTwoModules = R"({"modules": [
  {"name": "a.dll", "typeId": "0x10", "numbering": "own", "slot": 3, "memDonDll": 24, "areaCompo": 100},
  {"name": "b.dll", "typeId": 17, "memDonDll": 40, "openCompo": true, "pointCompo": false}]})";

TEST(Manifest, ReadsEveryField) {
    Manifest m = ParseManifest(kTwoModules, "two.json");
    ASSERT_EQ(m.modules.size(), 2u);
    const ModuleConfig& a = m.modules[0];
    EXPECT_EQ(a.name, "a.dll");
    EXPECT_EQ(a.typeId, 0x10u);
    EXPECT_TRUE(a.ownSlot);
    EXPECT_EQ(a.slot, 3);
    EXPECT_EQ(a.memDonDll, 24);
    EXPECT_EQ(a.areaCompo, 100);
    // Neither key is given for this module, so these two lines fix the defaults: OpenCompo is off
    // and PointCompo is on unless the manifest says otherwise.
    EXPECT_FALSE(a.openCompo);
    EXPECT_TRUE(a.pointCompo);
    const ModuleConfig& b = m.modules[1];
    EXPECT_EQ(b.typeId, 17u);
    EXPECT_FALSE(b.ownSlot);
    EXPECT_TRUE(b.openCompo);
    EXPECT_FALSE(b.pointCompo);
    // Find returns a pointer to the element in the manifest's own vector, not to a copy, and null
    // for a type that has no module.
    EXPECT_EQ(m.Find(17), &m.modules[1]);
    EXPECT_EQ(m.Find(18), nullptr);
}

TEST(Manifest, ReadsWhatTheVersion2HandOverAsks) {
    // The first module has a shape with overrides and a list of values, the second is a curve
    // module with a database, and the third has an empty ctlValCompo object.
    Manifest m = ParseManifest(R"({"modules": [
      {"name": "s.dll", "typeId": 5, "ctlValCompo": {"defaults": ["", "0"]},
       "makeCompo": {"prefix": "V", "size": [40, 60], "pins": [[20, 0], [20, -60]],
                     "bySubType": {"0": {"prefix": "GND", "pins": [[15, 0]]}, "11": {"size": [4, 2]}}},
       "getValCompo": {"leading": "ideal", "values": [["2E5", "A0", ""]]}},
      {"name": "c.dll", "typeId": 6, "curve": true, "getValCompo": {"database": "DBMos.xml"}},
      {"name": "d.dll", "typeId": 7, "ctlValCompo": {}}]})",
                               "v2.json");
    const ModuleConfig& s = m.modules[0];
    ASSERT_TRUE(s.textDefaults && s.shape && s.valueList);
    EXPECT_EQ(*s.textDefaults, (std::vector<std::string>{"", "0"}));
    // SubType 8 has no entry under bySubType, so it gets the base shape: prefix V, size 40 by 60
    // and two pins.
    EXPECT_EQ(s.ShapeOf(8).prefix, "V");
    EXPECT_EQ(s.ShapeOf(8).pins.size(), 2u);
    EXPECT_EQ(s.ShapeOf(8).pins[1][1], -60);
    // A SubType of its own changes only what it names.
    EXPECT_EQ(s.ShapeOf(0).prefix, "GND");
    EXPECT_EQ(s.ShapeOf(0).width, 40);
    // A list of pins replaces the base list as a whole: SubType 0 names one pin and ends up with
    // one, not with one changed and one inherited.
    EXPECT_EQ(s.ShapeOf(0).pins.size(), 1u);
    EXPECT_EQ(s.ShapeOf(11).prefix, "V");
    EXPECT_EQ(s.ShapeOf(11).width, 4);
    EXPECT_EQ(s.ShapeOf(11).pins.size(), 2u);
    EXPECT_EQ(s.valueList->leading, "ideal");
    ASSERT_EQ(s.valueList->values.size(), 1u);
    EXPECT_EQ(s.valueList->values[0].name, "A0");
    EXPECT_FALSE(s.curve);
    const ModuleConfig& c = m.modules[1];
    EXPECT_TRUE(c.curve);
    EXPECT_EQ(c.areaCompo, 2976);  // a curve module keeps a curve block
    EXPECT_FALSE(c.textDefaults);
    EXPECT_FALSE(c.shape);
    EXPECT_EQ(c.valueList->database, "DBMos.xml");
    // An empty object still switches the entry on, with no defaults. That is not the same as
    // leaving the key out, as the second module does.
    EXPECT_TRUE(m.modules[2].textDefaults && m.modules[2].textDefaults->empty());
    // Lists the optional entries in a fixed order, whatever the order of keys in the manifest. The
    // curve module below shows its area size although the manifest gave none.
    EXPECT_EQ(s.ExportsText(), "PointCompo InitFlag CtlValCompo MakeCompo GetValCompo");
    EXPECT_EQ(c.ExportsText(), "PointCompo InitFlag AreaCompo=2976 (curve) GetValCompo=DBMos.xml");
}

TEST(Manifest, BuiltInOneServesTheElevenVersion2Types) {
    const Manifest m = DefaultManifest();
    const std::map<uint32_t, const char*> databases = {
        {0x0AC1912F, "DBDiode.xml"}, {0x0AC1D241, "DBTrans.xml"}, {0x0AC1D0A3, "DBTec.xml"}, {0x0AC1B5F3, "DBMos.xml"}};
    for (uint32_t type : kVersion2Types) {
        const ModuleConfig* config = m.Find(type);
        // Ends the test on a missing type, because the checks below read through the pointer.
        ASSERT_NE(config, nullptr) << std::hex << type;
        const bool curve = type == 0x275395C5 || type == 0x275395C9;
        EXPECT_EQ(config->curve, curve) << config->name;
        // The version-2 open completes every other record with MakeCompo; curves
        // end their hand-over before it.
        EXPECT_EQ(config->shape.has_value(), !curve) << config->name;
        // Tested in both directions: the two curve types must have an area of exactly 2976 bytes,
        // and no other type of the list may have that size.
        EXPECT_EQ(config->areaCompo == 2976, curve) << config->name;
        EXPECT_TRUE(config->pointCompo) << config->name;
        auto db = databases.find(type);
        if (db != databases.end()) {
            ASSERT_TRUE(config->valueList) << config->name;
            EXPECT_EQ(config->valueList->database, db->second);
        }
    }
    ASSERT_TRUE(m.Find(0x0AC185F0)->valueList);  // kind 13: a list of its own
    EXPECT_TRUE(m.Find(0x0AC185F0)->valueList->database.empty());
}

TEST(Manifest, BuiltInOneIsValid) {
    Manifest m = DefaultManifest();
    // A lower bound, so that adding modules to the built-in manifest does not break this test.
    EXPECT_GE(m.modules.size(), 5u);
    EXPECT_NE(m.Find(0x0A100001), nullptr);
}

// Manifests that a host cannot load, each with words its reason must hold.
struct ManifestCase {
    const char* json;
    const char* reason;
};
// Some limits are tested just beyond their edge: a prefix of 11 letters against 10 units, a
// default of 16 characters against 15, and text number 20 where 19 is the last.
const ManifestCase kBadManifests[] = {
    {"[]", "an array \"modules\""},
    {"{\"modules\": [], \"extra\": 1}", "unknown key \"extra\""},
    {"{\"modules\": [{\"typeId\": 1}]}", "name must be"},
    {"{\"modules\": [{\"name\": \"a-name-that-is-too-long.dll\", \"typeId\": 1}]}", "longer than"},
    {"{\"modules\": [{\"name\": \"a.dll\"}]}", "typeId is missing"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": \"0xZZ\"}]}", "not a 32-bit number"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 0}]}", "typeId 0"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"numbering\": \"own\"}]}", "needs a slot"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"numbering\": \"own\", \"slot\": 80}]}",
     "beyond the own slots"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"areaCompo\": 70000}]}", "from 0 to 65535"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"areaSize\": 4}]}", "unknown key \"areaSize\""},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1}, {\"name\": \"b.dll\", \"typeId\": 1}]}", "same typeId"},
    {"{\"modules\": [{\"name\": \"PartBank.dll\", \"typeId\": 1}]}", "part database"},
    {"{\"modules\": [", "not valid JSON"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"curve\": true, \"areaCompo\": 3000}]}",
     "curve module's areaCompo is the curve block's 2976 bytes"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"makeCompo\": {\"prefix\": \"ABCDEFGHIJK\"}}]}",
     "longer than 10 units"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"makeCompo\": {\"pins\": [[1, 2, 3]]}}]}",
     "a pin is an offset [x, y]"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"makeCompo\": {\"pins\": [[40000, 0]]}}]}",
     "a pin's x must be a number from -32768"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"makeCompo\": {\"size\": [1]}}]}",
     "size is [width, height]"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"makeCompo\": {\"bySubType\": {\"x\": {}}}}]}",
     "bySubType key \"x\" is not a SubType"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, "
     "\"makeCompo\": {\"bySubType\": {\"1\": {\"bySubType\": {}}}}}]}",
     "unknown key \"bySubType\""},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"makeCompo\": {\"shape\": 1}}]}",
     "makeCompo: unknown key \"shape\""},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"ctlValCompo\": {\"defaults\": [\"a;b\"]}}]}",
     "holds a control character or \";\""},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"ctlValCompo\": {\"defaults\": "
     "[\"0123456789abcdef\"]}}]}",
     "longer than 15 units"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"ctlValCompo\": true}]}", "ctlValCompo must be an object"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, "
     "\"getValCompo\": {\"database\": \"DBTec.xml\", \"values\": []}}]}",
     "either a database or a list of values"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"getValCompo\": {}}]}", "needs a database or values"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"getValCompo\": {\"values\": [[\"1\", \"A\"]]}}]}",
     "a value is [value, name, unit]"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"initFlag\": {\"clearTexts\": [20]}}]}",
     "initFlag: a text number is from 0 to 19"},
    {"{\"modules\": [{\"name\": \"a.dll\", \"typeId\": 1, \"initFlag\": {\"clear\": [1]}}]}",
     "initFlag: unknown key \"clear\""},
};

TEST(Manifest, RejectsWhatAHostCannotLoad) {
    for (const ManifestCase& c : kBadManifests) {
        try {
            ParseManifest(c.json, "m.json");
            // Reached only if parsing did not throw. The failure does not end the test, so one run
            // shows each manifest that was wrongly accepted.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // With position 0, rfind can match only at the start, so this checks that the message
            // begins with the name given to the parser.
            EXPECT_EQ(what.rfind("m.json: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.json << " -> " << what;
        }
    }
}

TEST(ReferenceModules, EachModuleAnswersWithItsOwnEntryPoints) {
    Manifest m = ParseManifest(kTwoModules, "two.json");
    auto modules = LoadReferenceModules(m);
    TarversModule* a = modules[0]->handle();
    TarversModule* b = modules[1]->handle();

    auto memA = Entry<TMemDonDllFn>(a, "MemDonDll");
    auto memB = Entry<TMemDonDllFn>(b, "MemDonDll");
    ASSERT_NE(memA, nullptr);
    ASSERT_NE(memB, nullptr);
    // MemDonDll takes no arguments, so the call cannot say which module is meant. Each module
    // needs a function of its own, or both calls would return the same size.
    EXPECT_NE(reinterpret_cast<void*>(memA), reinterpret_cast<void*>(memB));
    EXPECT_EQ(memA(), 24);
    EXPECT_EQ(memB(), 40);

    auto areaA = Entry<TAreaCompoFn>(a, "AreaCompo");
    ASSERT_NE(areaA, nullptr);
    TCompoRec rec{};
    // The size comes from the manifest, so an empty record and null pointers are enough to get it.
    EXPECT_EQ(areaA(nullptr, &rec, nullptr, nullptr), 100);

    // What the manifest leaves out is not found.
    EXPECT_EQ(a->find_entry(a, "OpenCompo"), nullptr);
    EXPECT_EQ(b->find_entry(b, "AreaCompo"), nullptr);
    EXPECT_EQ(b->find_entry(b, "PointCompo"), nullptr);
    EXPECT_NE(a->find_entry(a, "PointCompo"), nullptr);
    EXPECT_NE(b->find_entry(b, "InitFlag"), nullptr);
    EXPECT_EQ(a->find_entry(a, "ChangeCompo"), nullptr);
}

TEST(ReferenceModules, PointCompoAndInitFlagLeaveTheRecord) {
    Manifest m = ParseManifest(kTwoModules, "two.json");
    auto modules = LoadReferenceModules(m);
    TCompoRec rec{};
    rec.TypeId = 0x10;
    rec.PosX = 12;
    // A point in the middle of the route table is set to something other than zero, so a module
    // that cleared or redrew the routes would be noticed by the comparison.
    rec.Points[3][4] = {5, 6};
    TCompoRec before = rec;
    Entry<TPointCompoFn>(modules[0]->handle(), "PointCompo")(&rec);
    Entry<TInitFlagFn>(modules[0]->handle(), "InitFlag")(&rec);
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
}

// What a module that loses a field on save does, for the tests of what notices it.
TEST(ReferenceModules, InitFlagEmptiesTheTextsTheManifestNames) {
    Manifest m = ParseManifest(
        R"({"modules": [{"name": "lossy.dll", "typeId": 1, "initFlag": {"clearTexts": [1, 19]}}]})", "lossy.json");
    auto modules = LoadReferenceModules(m);
    TCompoRec rec{};
    // Fills each text up to its last unit, which keeps the zero from the empty record as the end
    // mark.
    for (auto& text : rec.Texts) std::fill(std::begin(text), std::end(text) - 1, u'x');
    TCompoRec before = rec;
    Entry<TInitFlagFn>(modules[0]->handle(), "InitFlag")(&rec);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t) {
        const bool cleared = t == 1 || t == 19;
        EXPECT_EQ(rec.Texts[t][0], cleared ? u'\0' : u'x') << t;
        // Texts that the manifest does not name must be unchanged in each unit; for a cleared one
        // the first unit decides, since a zero there makes the text empty.
        if (!cleared) {
            EXPECT_EQ(std::memcmp(rec.Texts[t], before.Texts[t], sizeof rec.Texts[t]), 0) << t;
        }
    }
    // Compares the part of the record that lies in front of the texts, so clearing a text must not
    // write backwards into other fields.
    EXPECT_EQ(std::memcmp(&rec, &before, offsetof(TCompoRec, Texts)), 0);
}

TEST(ReferenceModules, OpenCompoStartsFromAnEmptyArea) {
    Manifest m = ParseManifest(kTwoModules, "two.json");
    auto modules = LoadReferenceModules(m);
    std::vector<TCompoRec> compos(3);
    uint8_t area[16];
    // A fill that is not zero shows which bytes the module writes. AreaSize is 12 of the 16 bytes,
    // so bytes 0 to 11 must turn zero and byte 12 must keep its value.
    std::memset(area, 0xAB, sizeof area);
    compos[2].AreaData = area;
    compos[2].AreaSize = 12;
    // The entry takes the address of the array pointer and an index, not the record, so the
    // pointer needs a variable of its own.
    TCompoRec* array = compos.data();
    auto open = Entry<TOpenCompoFn>(modules[1]->handle(), "OpenCompo");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open(nullptr, 2, &array, nullptr, nullptr, 0), 0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(area[i], 0) << i;
    EXPECT_EQ(area[12], 0xAB);  // nothing beyond AreaSize
    compos[1].AreaData = nullptr;
    // A record without an area block is refused with a result other than 0 and not written through
    // the null pointer.
    EXPECT_NE(open(nullptr, 1, &array, nullptr, nullptr, 0), 0);
}

TEST(ReferenceModules, Version2EntryPointsFollowTheManifest) {
    const Manifest m = DefaultManifest();
    auto modules = LoadReferenceModules(m);
    struct Case {
        uint32_t type;
        bool ctlValCompo, makeCompo, getValCompo, areaCompo;
    };
    // The rows cover each combination that matters: shape only, shape with values, the same with
    // an area, the two curves with an area alone, and a type with none of the four.
    const Case cases[] = {
        {0x0AC1C8B3, true, true, false, false},   {0x0AC1912F, true, true, true, false},
        {0x0AC1D241, true, true, true, true},     {0x2E808424, true, true, false, false},
        {0x275395C5, false, false, false, true},  {0x275395C9, false, false, false, true},
        {0x0A100001, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Looks the module up by type, so the test does not depend on the order of the built-in
        // manifest.
        const auto it = std::find_if(modules.begin(), modules.end(),
                                     [&](const auto& mod) { return mod->config().typeId == c.type; });
        ASSERT_NE(it, modules.end());
        TarversModule* h = (*it)->handle();
        EXPECT_EQ(h->find_entry(h, "CtlValCompo") != nullptr, c.ctlValCompo) << std::hex << c.type;
        EXPECT_EQ(h->find_entry(h, "MakeCompo") != nullptr, c.makeCompo) << std::hex << c.type;
        EXPECT_EQ(h->find_entry(h, "GetValCompo") != nullptr, c.getValCompo) << std::hex << c.type;
        EXPECT_EQ(h->find_entry(h, "AreaCompo") != nullptr, c.areaCompo) << std::hex << c.type;
        EXPECT_NE(h->find_entry(h, "PointCompo"), nullptr);
    }
}

// Puts a semicolon behind each field, the last one included: the fields a and b give "a;b;". A
// list of twenty texts therefore holds twenty semicolons.
std::u16string TextsList(const std::vector<std::u16string>& fields) {
    std::u16string list;
    for (const std::u16string& f : fields) list += f + u";";
    return list;
}

TEST(ReferenceModules, CtlValCompoNormalisesTheTextsList) {
    Manifest m = ParseManifest(R"({"modules": [{"name": "a.dll", "typeId": 1,
                                   "ctlValCompo": {"defaults": ["x", "", "z"]}}]})",
                               "a.json");
    auto modules = LoadReferenceModules(m);
    auto ctl = Entry<TCtlValCompoFn>(modules[0]->handle(), "CtlValCompo");
    ASSERT_NE(ctl, nullptr);
    struct Case {
        std::u16string list;
        int32_t capacity;
        std::u16string want;
    };
    // Seventeen empty fields, which bring the three written ones up to the twenty texts of a
    // record.
    const std::u16string empty17(17, u';');
    // In "1;2" the third field is absent and so takes its default z, which gives "1;2;z;" and
    // seventeen empty fields. With a capacity of 6 only "1;2;z" is left, five units and the NUL.
    const Case cases[] = {
        // Defaults fill empty texts only; blanks around a text go.
        {u";;;" + empty17, 5000, u"x;;z;" + empty17},
        {u" 10k\t; a b ;3;" + empty17, 5000, u"10k;a b;3;" + empty17},
        // A list of fewer fields gets twenty; one of more loses what follows the twentieth.
        {u"1;2", 5000, u"1;2;z;" + empty17},
        {TextsList(std::vector<std::u16string>(22, u"v")), 5000, TextsList(std::vector<std::u16string>(20, u"v"))},
        // The list is cut to what the buffer holds, with its NUL.
        {u"1;2", 6, u"1;2;z"},
    };
    for (const Case& c : cases) {
        // The list is read from and written back to this one buffer. It is zeroed first, so the
        // copied list ends with a NUL, and it is large enough for the longest result.
        std::vector<char16_t> buffer(5000, u'\0');
        std::copy(c.list.begin(), c.list.end(), buffer.begin());
        ctl(buffer.data(), c.capacity, 0, 1, nullptr, 0, 0);
        EXPECT_EQ(std::u16string(buffer.data()), c.want) << Utf8FromWide(c.list.data(), c.list.size());
    }
}

// Fixture that calls MakeCompo on the middle one of three records. The record lives as long as the
// test, so what one call leaves in it is still there for the next.
class MakeCompo : public ::testing::Test {
protected:
    // Sets just the type and the SubType and returns a reference to the shared record; the other
    // fields keep what an earlier call wrote.
    TCompoRec& Record(uint32_t type, uint16_t subType) {
        compos[1].TypeId = type;
        compos[1].SubType = subType;
        return compos[1];
    }
    // Picks the module by the type given here and not by the type in the record, which lets a test
    // offer a record to the wrong module. A missing module also returns 0, but records a failure,
    // so it cannot pass for a refusal.
    uint8_t Make(uint32_t type, void* area = nullptr) {
        for (const auto& mod : modules)
            if (mod->config().typeId == type) {
                auto make = Entry<TMakeCompoFn>(mod->handle(), "MakeCompo");
                TCompoRec* array = compos.data();
                return make(nullptr, 1, &array, nullptr, nullptr, area, 1);
            }
        ADD_FAILURE() << "no module of " << type;
        return 0;
    }
    // Declared before the modules, which are loaded from it while the fixture is being built.
    Manifest manifest = DefaultManifest();
    std::vector<std::unique_ptr<ReferenceModule>> modules = LoadReferenceModules(manifest);
    std::vector<TCompoRec> compos = std::vector<TCompoRec>(3);
};

TEST_F(MakeCompo, ShapesTheRecordByItsSubType) {
    struct Case {
        uint16_t subType;
        const char16_t* prefix;
        uint16_t width, height, links;
    };
    for (const Case& c :
         {Case{8, u"V", 40, 60, 2}, Case{0, u"GND", 30, 20, 1}, Case{1, u"K", 40, 60, 2}, Case{11, u"SW", 40, 20, 2}}) {
        TCompoRec& rec = Record(0x2E808424, c.subType);
        // Overwrites the whole prefix, its end mark too, so the comparison holds only if MakeCompo
        // writes the new prefix with its own NUL. "K" after "GND" would otherwise leave old
        // letters behind.
        std::fill(std::begin(rec.Prefix), std::end(rec.Prefix), u'#');
        rec.Links[0].TypeId = 0x1234;  // a link is not the module's to touch
        ASSERT_EQ(Make(0x2E808424), 1);
        EXPECT_EQ(std::u16string(rec.Prefix), c.prefix);
        EXPECT_EQ(rec.Width, c.width);
        EXPECT_EQ(rec.Height, c.height);
        EXPECT_EQ(rec.LinkCount, c.links);
        EXPECT_EQ(rec.Links[0].TypeId, 0x1234u);
    }
    // The record still has the shape from the last round of the loop, SubType 11, so that case has
    // to stay last in the list.
    EXPECT_EQ(compos[1].Links[0].OffsetX, 0);  // the SW shape's first pin
    EXPECT_EQ(compos[1].Links[0].OffsetY, 10);
    TCompoRec& q = Record(0x0AC1D241, 0);
    ASSERT_EQ(Make(0x0AC1D241), 1);
    // A part with three pins, in the same record that had two links before: the count must go up
    // and the third pin must get its offset.
    EXPECT_EQ(q.LinkCount, 3);
    EXPECT_EQ(q.Links[2].OffsetX, 40);
    EXPECT_EQ(q.Links[2].OffsetY, 40);
}

TEST_F(MakeCompo, FillsTheAreaBlockWithTheNumbersOfTheTexts) {
    TCompoRec& u = Record(0x0AC185F0, 0);  // 32 bytes of area: four numbers
    const char16_t* texts[] = {u"2E5", u"1,5", u"ideal", u"", u"9"};
    // copy adds no NUL. The record starts zeroed and at most one unit less than the field is
    // copied, so the end mark is still there.
    for (size_t k = 0; k < 5; ++k) std::u16string(texts[k]).copy(u.Texts[k], TARVERS_TEXT_UNITS - 1);
    // Eight bytes more than the module's 32, all preset, to catch a fifth number. The fifth text
    // "9" is there to tempt a loop that follows the texts and not the area size.
    uint8_t area[40];
    std::memset(area, 0xAB, sizeof area);
    ASSERT_EQ(Make(0x0AC185F0, area), 1);
    double numbers[4];
    // Copied out as bytes, since the buffer is not an array of doubles and need not be aligned for
    // one.
    std::memcpy(numbers, area, sizeof numbers);
    EXPECT_EQ(numbers[0], 2e5);
    EXPECT_EQ(numbers[1], 1.5);  // a regional comma
    EXPECT_EQ(numbers[2], 0);    // no number
    EXPECT_EQ(numbers[3], 0);
    EXPECT_EQ(area[32], 0xAB);  // nothing beyond the module's area size
}

TEST_F(MakeCompo, RefusesARecordOfAnotherType) {
    TCompoRec& rec = Record(0x0AC1912F, 0);
    const TCompoRec before = rec;
    // The record belongs to one type and the module to another. MakeCompo must answer 0 and must
    // do so before it writes, as the byte comparison shows.
    EXPECT_EQ(Make(0x0AC1D241), 0);
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
}

TEST(ReferenceModules, GetValCompoListsThePartAtTheSubType) {
    const Manifest m = DefaultManifest();
    const PartCatalog catalog = DefaultPartCatalog();
    struct Case {
        uint32_t type;
        uint16_t subType;
        std::u16string list;
    };
    // A list starts with the part's name, then gives a letter with the value, the name and the
    // unit for each value, and an empty unit still keeps its semicolon. The SubType counts parts
    // from 0, so 2 is the third diode; for a list of the module's own, SubType 7 does not lead to
    // an empty result.
    const Case cases[] = {
        {0x0AC1912F, 2, u"1N4007;a=7.02E-9;IS;A;b=1.808;N;;c=0.0342;RS;Ohm;d=1000;BV;V;e=1E-11;CJO;F;"},
        {0x0AC1D0A3, 0,
         u"2N3819;a=-3;VTO;V;b=1.304E-3;BETA;A/V2;c=2.25E-3;LAMBDA;1/V;d=1;RD;Ohm;e=1;RS;Ohm;"
         u"f=2.414E-12;CGS;F;g=1.6E-12;CGD;F;h=3.357E-14;IS;A;"},
        {0x0AC1912F, 4, u""},  // no part at that place
        {0x0AC185F0, 7, u"ideal;a=2E5;A0;;b=1E6;GBW;Hz;c=2E6;RIN;Ohm;d=75;ROUT;Ohm;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueListText(*m.Find(c.type), &catalog, c.subType), c.list) << std::hex << c.type;
    // A MOS part holds 24 values; a record has 20 texts, so the list stops there.
    const std::u16string mos = ValueListText(*m.Find(0x0AC1B5F3), &catalog, 0);
    // The twentieth letter is t, so a list that ends with t shows that the values from the
    // twenty-first on were dropped.
    const std::u16string last = u"s=0.33;MJSW;;t=0;JS;A/m2;";
    // Needed before the subtraction below, which would wrap around to a huge position if the list
    // were shorter than its expected end.
    ASSERT_GE(mos.size(), last.size());
    EXPECT_EQ(mos.substr(mos.size() - last.size()), last);
    // A catalog without the database gives nothing.
    const PartCatalog none;
    EXPECT_EQ(ValueListText(*m.Find(0x0AC1912F), &none, 0), u"");

    // The same lists again, this time through the module's entry, which gets the catalog at load
    // time and has to respect the caller's buffer.
    auto modules = LoadReferenceModules(m, &catalog);
    for (const auto& mod : modules) {
        if (mod->config().typeId != 0x0AC1912F) continue;
        auto get = Entry<TGetValCompoFn>(mod->handle(), "GetValCompo");
        // Two units longer than the capacity of 10 passed to the call. Nine units of text and the
        // NUL fill places 0 to 9, so place 10 must still hold its mark.
        char16_t buffer[12];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        get(buffer, 10, 2, 1);
        EXPECT_EQ(std::u16string(buffer), u"1N4007;a=");  // cut to the buffer, with its NUL
        EXPECT_EQ(buffer[10], u'#');
    }
}

TEST(PartBank, AnswersFromTheBuiltInDatabases) {
    const PartCatalog catalog = DefaultPartCatalog();
    PartBank bank(&catalog);
    TarversModule* db = bank.handle();
    auto load = Entry<TLoadDBFn>(db, "LoadDB");
    auto readNum = Entry<TReadNumDBFn>(db, "ReadNumDB");
    auto readText = Entry<TReadPCharDBFn>(db, "ReadPCharDB");
    auto close = Entry<TCloseDBFn>(db, "CloseDB");
    ASSERT_TRUE(load && readNum && readText && close);

    int32_t f = -1;
    // LoadDB returns the number of records and stores the number of fields per record through the
    // pointer. The part's own number counts as a field, so a diode has 6: the number and five
    // values.
    EXPECT_EQ(load(u"dbdiode.XML", &f), 4);  // names match whatever their case
    EXPECT_EQ(f, 6);
    // Record 3 is the part numbered 2: its number comes first, then its values.
    double values[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Records count from 1. The last argument is the highest index to write and not a count: f - 1
    // is 5, so places 0 to 5 are filled and place 6 keeps its -1.
    readNum(3, values, f - 1);
    EXPECT_EQ(values[0], 2);
    EXPECT_DOUBLE_EQ(values[1], 7.02e-9);
    EXPECT_DOUBLE_EQ(values[5], 1e-11);
    EXPECT_EQ(values[6], -1);  // exactly f values
    // Asked for more than a record holds: zeros behind its numbers, and no more.
    readNum(1, values, 6);
    EXPECT_DOUBLE_EQ(values[1], 2.52e-9);
    EXPECT_EQ(values[6], 0);
    EXPECT_EQ(values[7], -1);

    char16_t text[16];
    // The length here leaves out the NUL: 4 gives four letters and the end mark, five units in
    // all. GetValCompo counts the NUL in its capacity, so the two must not be mixed up.
    readText(1, 0, text, 4);
    EXPECT_EQ(std::u16string(text), u"1N41");  // cut to the buffer
    readText(1, 1, text, 15);
    EXPECT_EQ(std::u16string(text), u"2.52E-9");  // a value as the file writes it
    // There are four records, so number 9 does not exist; the buffer is set to an empty text and
    // does not keep the text of the call before.
    readText(9, 0, text, 15);
    EXPECT_EQ(std::u16string(text), u"");

    close();
    values[0] = -1;
    // Reading after CloseDB leaves the buffer as it was, so a caller that does not preset its
    // buffer cannot tell this from a real answer.
    readNum(1, values, 2);
    EXPECT_EQ(values[0], -1);  // nothing is open any more

    EXPECT_EQ(load(u"DBNone.xml", &f), 0);
    // An unknown file also resets the number of fields, which was 6 from the first load.
    EXPECT_EQ(f, 0);
}

TEST(PartBank, BuiltInDatabasesHoldWhatTheVersion2KindsLookUp) {
    struct Case {
        const char16_t* file;
        int32_t records;
        int32_t fields;
    };
    const PartCatalog catalog = DefaultPartCatalog();
    PartBank bank(&catalog);
    auto load = Entry<TLoadDBFn>(bank.handle(), "LoadDB");
    auto readNum = Entry<TReadNumDBFn>(bank.handle(), "ReadNumDB");
    for (const Case& c : {Case{u"DBDiode.xml", 4, 6}, Case{u"DBTrans.xml", 4, 9}, Case{u"DBTec.xml", 3, 9},
                          Case{u"DBMos.xml", 5, 25}}) {
        int32_t f = 0;
        // No CloseDB comes between the loads, so a load has to work while another database is
        // still open.
        EXPECT_EQ(load(c.file, &f), c.records);
        EXPECT_EQ(f, c.fields);
    }
    // A MOS part matches a circuit only with its 25th number 0: IRF540N does not,
    // the part of the same number behind it does.
    int32_t f = 0;
    ASSERT_EQ(load(u"DBMos.xml", &f), 5);
    // Sized from the count that LoadDB gave. Reading up to index f - 1 fills its 25 places
    // exactly.
    std::vector<double> numbers(static_cast<size_t>(f));
    readNum(3, numbers.data(), f - 1);
    EXPECT_EQ(numbers[0], 3);
    EXPECT_EQ(numbers[24], 1);
    readNum(4, numbers.data(), f - 1);
    // Record 4 has part number 3, like record 3 before it. The place in the file and the part
    // number are two different things, and a number may occur twice.
    EXPECT_EQ(numbers[0], 3);
    EXPECT_EQ(numbers[24], 0);
}

TEST(PartBank, WithheldEntryPointsAreNotFound) {
    const PartCatalog catalog = DefaultPartCatalog();
    // The second argument names entries to hide. Only these are reported as missing; the others
    // still answer.
    PartBank bank(&catalog, {"CloseDB"});
    TarversModule* db = bank.handle();
    EXPECT_NE(db->find_entry(db, "LoadDB"), nullptr);
    EXPECT_EQ(db->find_entry(db, "CloseDB"), nullptr);
    EXPECT_NE(db->find_entry(db, "ReadNumDB"), nullptr);
}

TEST(PartDatabase, ReadsPartsInFileOrderWithTheirNumbersFirst) {
    const char* xml = R"(<?xml version="1.0"?>
<!-- a comment -->
<database fields="4">
  <part number="7" name="B-2"><value name="X" unit="V"> +5 </value><value>-1.5E-3</value></part>
  <part number="2" name=""/>
</database>)";
    // The second argument is kept as the database's name, while the third is the name that error
    // messages start with.
    const PartDatabase db = ParsePartDatabase(xml, "DBTec.xml", "test.xml");
    EXPECT_EQ(db.file, "DBTec.xml");
    EXPECT_EQ(db.fields, 4);
    ASSERT_EQ(db.parts.size(), 2u);
    // The part numbered 7 stands first in the file and stays first: parts are not sorted by
    // number.
    const Part& b = db.parts[0];
    EXPECT_EQ(b.number, 7);
    EXPECT_EQ(b.name, "B-2");
    ASSERT_EQ(b.values.size(), 2u);
    // The blanks around the value are trimmed but the plus sign stays, because the text is kept as
    // written. NumberOf turns it into 5.
    EXPECT_EQ(b.values[0].text, "+5");
    EXPECT_EQ(b.values[0].name, "X");
    EXPECT_EQ(b.values[0].unit, "V");
    // Index 0 is the part's number and index k is its value k, so fields="4" leaves room for three
    // values. The part lists two, and index 3 reads as 0.
    EXPECT_EQ(db.NumberOf(b, 0), 7);
    EXPECT_EQ(db.NumberOf(b, 1), 5);
    EXPECT_EQ(db.NumberOf(b, 2), -1.5e-3);
    EXPECT_EQ(db.NumberOf(b, 3), 0);  // a value the part does not list
    // A part with an empty name and no values is accepted. Leaving the name attribute out is an
    // error, which the next test checks.
    EXPECT_EQ(db.parts[1].number, 2);
    EXPECT_TRUE(db.parts[1].values.empty());
}

TEST(PartDatabase, RejectsWhatTheLayoutDoesNotAllow) {
    struct Case {
        const char* xml;
        const char* reason;
    };
    // Messages count parts and values from 1. The number uses up one field, so with fields="2" a
    // second value is already one too many. Numbers here take a point only: "1,5" is refused,
    // though MakeCompo reads the same text in a record as 1.5.
    const Case cases[] = {
        {"<database fields=\"3\"><part number=\"1\" name=\"a\">", "not well-formed XML at line 1, column"},
        {"<database fields=\"3\">\n<part number=\"1\" name=\"a\"></prt></database>", "at line 2, column"},
        {"", "not well-formed XML"},
        {"<parts fields=\"3\"/>", "the root element is <parts>, not <database>"},
        {"<database/>", "fields \"\" is not a whole number from 1 to 1000"},
        {"<database fields=\"0\"/>", "fields \"0\""},
        {"<database fields=\"1001\"/>", "fields \"1001\""},
        {"<database fields=\"2x\"/>", "fields \"2x\""},
        {"<database fields=\"2\" kind=\"x\"/>", "<database>: unknown attribute \"kind\""},
        {"<database fields=\"2\">loose</database>", "text \"loose\" outside an element"},
        {"<database fields=\"2\"><item/></database>", "<item> where a <part> belongs"},
        {"<database fields=\"2\"><part number=\"0\" name=\"a\"/></database>", "part 1 (\"a\"): number \"0\""},
        {"<database fields=\"2\"><part number=\"x\" name=\"a\"/></database>", "part 1 (\"a\"): number \"x\""},
        {"<database fields=\"2\"><part number=\"1\"/></database>", "part 1: the part has no name"},
        {"<database fields=\"2\"><part number=\"1\" name=\"a\" note=\"b\"/></database>",
         "part 1: unknown attribute \"note\""},
        {"<database fields=\"2\"><part number=\"1\" name=\"a\"/><part number=\"2\" name=\"b\">"
         "<val>1</val></part></database>",
         "part 2 (\"b\"): <val> where a <value> belongs"},
        {"<database fields=\"3\"><part number=\"1\" name=\"a\"><value>1,5</value></part></database>",
         "part 1 (\"a\"), value 1: \"1,5\" is not a finite number"},
        {"<database fields=\"3\"><part number=\"1\" name=\"a\"><value>1e999</value></part></database>",
         "\"1e999\" is not a finite number"},
        {"<database fields=\"3\"><part number=\"1\" name=\"a\"><value>nan</value></part></database>",
         "\"nan\" is not a finite number"},
        {"<database fields=\"3\"><part number=\"1\" name=\"a\"><value></value></part></database>",
         "\"\" is not a finite number"},
        {"<database fields=\"2\"><part number=\"1\" name=\"a\"><value>1</value><value>2</value></part>"
         "</database>",
         "part 1 (\"a\"), value 2: more values than the 2 fields"},
        {"<database fields=\"3\"><part number=\"1\" name=\"a\"><value size=\"2\">1</value></part></database>",
         "part 1 (\"a\"), value 1: unknown attribute \"size\""},
    };
    for (const Case& c : cases) {
        try {
            ParsePartDatabase(c.xml, "DBDiode.xml", "parts/DBDiode.xml");
            ADD_FAILURE() << "accepted " << c.xml;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // The message has to start with the path from the third argument, not with the
            // database name from the second.
            EXPECT_EQ(what.rfind("parts/DBDiode.xml: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.xml << " -> " << what;
        }
    }
}

// Fixture with an empty folder on disk for tests that load a catalog from files.
class PartFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name of the running test is part of the path, so two tests of this fixture do not
        // share a folder. Whatever an aborted run left there is removed before the folder is made
        // again.
        folder = std::filesystem::temp_directory_path() / ("tarvers-parts-" + std::string(info->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void Write(const std::string& name, const std::string& text) {
        // Binary mode keeps the bytes as given, with no change of line ends on Windows. The
        // temporary stream closes the file at the end of the statement, before a catalog reads it.
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::filesystem::path folder;
};

TEST_F(PartFolder, HoldsTheDatabasesItHasWhateverTheirCase) {
    Write("dbdiode.XML", "<database fields=\"2\"><part number=\"1\" name=\"ZD-1\"><value>3</value></part></database>");
    // The content is not XML, so loading would throw if this file were parsed. The folder may hold
    // files that are not databases of the bank.
    Write("DBFoo.xml", "not a database, and not one of the bank's");
    const PartCatalog catalog = LoadPartCatalog(folder.string());
    ASSERT_EQ(catalog.databases.size(), 1u);
    const PartDatabase* diodes = catalog.Find(u"DBDiode.xml");
    ASSERT_NE(diodes, nullptr);
    EXPECT_EQ(diodes->parts.at(0).name, "ZD-1");
    EXPECT_EQ(catalog.Find(u"DBTrans.xml"), nullptr);

    PartBank bank(&catalog);
    int32_t f = -1;
    // A database that the folder lacks does not fall back to the built-in one: LoadDB answers with
    // 0 records and sets the field count from -1 to 0.
    EXPECT_EQ(Entry<TLoadDBFn>(bank.handle(), "LoadDB")(u"DBTrans.xml", &f), 0);
    EXPECT_EQ(f, 0);
}

TEST_F(PartFolder, MalformedOrAmbiguousFilesAreRefusedWithTheirPath) {
    Write("DBMos.xml", "<database fields=\"25\"><part number=\"1\" name=\"a\"></database>");
    try {
        LoadPartCatalog(folder.string());
        ADD_FAILURE() << "accepted a malformed file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((folder / "DBMos.xml").string() + ": not well-formed XML"),
                  std::string::npos)
            << e.what();
    }
    // The malformed file has to go first, or loading could stop at it and never get to the two
    // files that share a name.
    std::filesystem::remove(folder / "DBMos.xml");
    Write("DBTec.xml", "<database fields=\"1\"/>");
    Write("dbtec.xml", "<database fields=\"1\"/>");
    try {
        LoadPartCatalog(folder.string());
        ADD_FAILURE() << "accepted two files of one database";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("are both the database DBTec.xml"), std::string::npos) << e.what();
    }
}

// Fixture around a host with the two modules of the shared manifest and a short way to send it a
// message.
class HostMessages : public ::testing::Test {
protected:
    // Without a window the message goes to the host's main window. A window's send function is
    // stored in the window itself, so it gets that window as its first argument.
    intptr_t Send(uint32_t msg, uintptr_t wparam, TWindowHandle window = nullptr) {
        auto* w = static_cast<TarversWindow*>(window != nullptr ? window : host.hostWindow());
        return w->send(w, msg, wparam, 0);
    }
    ReferenceHost host{ParseManifest(kTwoModules, "two.json")};
};

TEST_F(HostMessages, ModuleTableHoldsTheModulesThenThePartDatabase) {
    TModuleEntry* entries = *host.moduleArrayRef();
    int64_t n;
    // The number of entries lies in the eight bytes in front of the first one, outside the array
    // that the pointer shows. It is 3: two modules and the part database behind them.
    std::memcpy(&n, reinterpret_cast<char*>(entries) - 8, sizeof n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::u16string(entries[0].Name), u"a.dll");
    EXPECT_EQ(entries[0].TypeId, 0x10u);
    EXPECT_EQ(entries[0].Flags, TARVERS_FLAG_OWN_SLOT);
    EXPECT_EQ(entries[0].Slot, 3);
    EXPECT_EQ(entries[1].Flags, 0);
    EXPECT_EQ(std::u16string(entries[2].Name), u"partbank.dll");
    for (int i = 0; i < 3; ++i) EXPECT_NE(entries[i].Handle, nullptr);
}

TEST_F(HostMessages, AllocatedBlocksAreZeroedAndGivenBackOnce) {
    auto* block = reinterpret_cast<uint8_t*>(Send(HM_ALLOC, 32));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], 0);
    // A request for no bytes gets 0 and not a pointer, so a caller must not take that for an
    // address.
    EXPECT_EQ(Send(HM_ALLOC, 0), 0);
    Send(HM_FREE, reinterpret_cast<uintptr_t>(block));
    EXPECT_TRUE(host.faults().empty());
    // The address is sent a second time on purpose. The host must recognise that it no longer owns
    // it and note a fault that names the message.
    Send(HM_FREE, reinterpret_cast<uintptr_t>(block));
    ASSERT_EQ(host.faults().size(), 1u);
    EXPECT_NE(host.faults()[0].find("HM_FREE"), std::string::npos);
}

TEST_F(HostMessages, ShowTextTakesTheTextOfAHostBlock) {
    auto* block = reinterpret_cast<char16_t*>(Send(HM_ALLOC, 64));
    std::u16string text = u"0101;Tarvers.dll; x";
    // The text is 19 units, 38 of the block's 64 bytes. No NUL is written, since the block comes
    // zeroed and what follows the text is already the end mark.
    std::copy(text.begin(), text.end(), block);
    Send(HM_SHOWTEXT, reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(host.TakeShownTexts(), std::vector<std::string>{"0101;Tarvers.dll; x"});
    // Taking the texts also empties the list, so each one is handed out once.
    EXPECT_TRUE(host.TakeShownTexts().empty());
}

TEST_F(HostMessages, ReserveMovesTheArrayAndKeepsItsRecords) {
    // The room made is Count + n - 1: with no records and n = 3 that is 2, and later with Count 2
    // and n = 2 it is 3.
    ASSERT_EQ(Send(HM_RESERVE, 3), 1);  // room for 2
    TCompoRec* first = host.doc().Compos;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(host.capacity(), 2u);
    first[0].TypeId = 0x10;
    first[1].TypeId = 17;
    // Reserving makes room but adds no record, so Count is raised by hand for the next call to
    // find two records to keep.
    host.doc().Count = 2;
    ASSERT_EQ(Send(HM_RESERVE, 2), 1);  // one more
    // The array gets a new address, so a pointer or reference taken before the message must not be
    // used after it.
    EXPECT_NE(host.doc().Compos, first);
    EXPECT_EQ(host.capacity(), 3u);
    EXPECT_EQ(host.doc().Compos[0].TypeId, 0x10u);
    EXPECT_EQ(host.doc().Compos[1].TypeId, 17u);
    EXPECT_EQ(host.doc().Compos[2].TypeId, 0u);
    EXPECT_EQ(Send(HM_RESERVE, 0xFFFF), 0);  // Count + n would pass 65535
    EXPECT_EQ(Send(HM_RESERVE, 0), 0);
}

TEST_F(HostMessages, TheApplicationWindowServesNothing) {
    EXPECT_EQ(Send(HM_ALLOC, 16, host.appWindow()), 0);
    // The answer 0 alone would look like a failed allocation; the fault tells that the message
    // went to the wrong window.
    ASSERT_EQ(host.faults().size(), 1u);
    EXPECT_NE(host.faults()[0].find("application window"), std::string::npos);
}

TEST(TextLayout, ColumnsCountCharactersAsATerminalShowsThem) {
    struct Case {
        const char* text;
        size_t columns;
    };
    const Case cases[] = {
        {"", 0},
        {"R1.1", 4},
        {"pin 0 \u2192 R1.1", 12},  // the arrow is three bytes, one column
        {"R\u00e9f.", 4},
        {"e\u0301", 1},       // a combining accent takes no column
        {"\u6297\u5668", 4},  // wide characters take two
        {"\U0001F50C", 2},
        {"\xff\x61", 2},  // a byte that starts no character stands for itself
    };
    // Text is compared by its width on screen, so neither the number of bytes nor the number of
    // code points would do: the accent case has two code points and one column.
    for (const Case& c : cases) EXPECT_EQ(Columns(c.text), c.columns) << c.text;
}

TEST(TextLayout, PrintableEscapesWhatWouldMoveTheCursor) {
    struct Case {
        const char* text;
        bool quoted;
        const char* printed;
    };
    // An escape is a backslash, u and four upper-case hex digits for a whole character, so the two
    // bytes of U+0085 give one escape. With quoted set, the text is put in quotes, and quotes and
    // backslashes inside it get a backslash.
    const Case cases[] = {
        {"R1", false, "R1"},
        {"a\nb\tc\rd", false, "a\\u000Ab\\u0009c\\u000Dd"},
        {"\x1b[2J", false, "\\u001B[2J"},
        {"x\x7f\xc2\x85y", false, "x\\u007F\\u0085y"},
        // NOLINTNEXTLINE(misc-misleading-bidirectional): the escape of U+202E is the case.
        {"ab\u202Ecd\u2028", false, "ab\\u202Ecd\\u2028"},
        {"R\u00e9f. \"haute\" \\", true, "\"R\u00e9f. \\\"haute\\\" \\\\\""},
        {"", true, "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Printable(c.text, c.quoted), c.printed) << c.text;
}

// Splits at line feeds. A line feed at the very end adds no empty line, so the result holds just
// the lines that were printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(TextLayout, WrapItemsBreaksBetweenItemsAndCutsOnlyWhatCannotFit) {
    struct Case {
        const char* head;
        std::vector<std::string> items;
        size_t indent;
        size_t width;
        const char* wrapped;
    };
    // Two blanks stand between items, none between the head and the first item. With width 10, "ab
    // 1234" takes 7 columns, and two blanks and "5678" would make 13, so "5678" starts a new line.
    // With width 8, "name " leaves 3 columns for the long item, and the indent of 3 leaves 5 on
    // the lines below.
    const Case cases[] = {
        {"  ", {"a", "bb", "ccc"}, 4, 20, "  a  bb  ccc\n"},
        {"  ", {}, 4, 20, "  \n"},
        // The item that would pass the width begins the next line.
        {"ab ", {"1234", "5678", "9"}, 2, 10, "ab 1234\n  5678  9\n"},
        // Exactly at the width still fits.
        {"", {"12345", "678"}, 2, 10, "12345  678\n"},
        // Too long for any line: cut where the lines end, from the head's line on.
        {"name ", {"abcdefghijklmn"}, 3, 8, "name abc\n   defgh\n   ijklm\n   n\n"},
        {"x ", {"ab", "cdefghijkl"}, 2, 6, "x ab\n  cdef\n  ghij\n  kl\n"},
        // Cut between characters, never inside one.
        {"", {"\u00e9\u00e9\u00e9\u00e9\u00e9"}, 1, 3, "\u00e9\u00e9\u00e9\n \u00e9\u00e9\n"},
        {"", {"\u6297\u6297\u6297"}, 0, 5, "\u6297\u6297\n\u6297\n"},
        // A head wider than the line still moves on, a character a line.
        {"abcdef", {"xy"}, 0, 4, "abcdefx\ny\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapItems(c.head, c.items, c.indent, c.width), c.wrapped) << c.head << " / width " << c.width;
}

// A document of the reference host filled in place, as an open would leave it.
class ShowText : public ::testing::Test {
protected:
    // Adds one component and returns its record. Reserving may move the array, so the reference is
    // good only until the next Add: a test has to finish filling one record before it adds
    // another.
    TCompoRec& Add(uint32_t typeId, const char16_t* prefix, uint16_t number) {
        auto* main = static_cast<TarversWindow*>(host.hostWindow());
        // A value of 2 asks for room for one more record than Count.
        EXPECT_EQ(main->send(main, HM_RESERVE, 2, 0), 1);
        TCircuitDoc& doc = host.doc();
        TCompoRec& rec = doc.Compos[doc.Count];
        rec.TypeId = typeId;
        std::u16string p = prefix;
        // Copies the letters without an end mark; the new record is zeroed, which supplies it.
        std::copy(p.begin(), p.end(), rec.Prefix);
        rec.Number = number;
        // The old Count is the index of the new record, so after the third Add LastIndex is 2 and
        // Count is 3.
        doc.LastIndex = doc.Count++;
        return rec;
    }
    // Sets the peer of one link and raises LinkCount where needed to cover it, but does not lower
    // it. A link at point 2 makes the count 3, even if point 1 stays empty.
    static void Link(TCompoRec& rec, size_t point, uint32_t typeId, uint16_t number, uint8_t peerSlot) {
        rec.Links[point].TypeId = typeId;
        rec.Links[point].Number = number;
        rec.Links[point].PeerSlot = peerSlot;
        if (rec.LinkCount <= point) rec.LinkCount = static_cast<uint16_t>(point + 1);
    }
    ReferenceHost host{DefaultManifest()};
};

constexpr uint32_t kResistor = 0x0A100001;
constexpr uint32_t kCapacitor = 0x0A100002;

TEST_F(ShowText, LinksNameThePeerByLabelAndPoint) {
    TCompoRec& r1 = Add(kResistor, u"R", 1);
    Link(r1, 0, kCapacitor, 4, 1);
    Link(r1, 2, kResistor, 7, 0);  // no component of the document has this number
    Add(kCapacitor, u"C", 4);
    Add(kCapacitor, u"X", 4);  // the same type and number again: the first one is the peer
    // Pin 1 has no peer and is left out of the line. The two components numbered 4 are at index 1
    // and 2, and the link must name C4 at index 1.
    const std::string text = RenderText(DescribeDocument(host, "doc.cir", 7));
    EXPECT_NE(text.find("\n      links  pin 0 \u2192 C4.1  pin 2 \u2192 type 0x0A100001 no. 7 (not in this circuit)\n"),
              std::string::npos)
        << text;

    const auto report = DescribeDocument(host, "doc.cir", 7);
    const auto& links = report["components"][0]["links"];
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]["peerIndex"], 1);
    EXPECT_EQ(links[0]["peerSlot"], 1);
    EXPECT_EQ(links[1]["point"], 2);
    // A peer that is not in the document is still listed, with a null index, so a reader of the
    // report must test for null before using it.
    EXPECT_TRUE(links[1]["peerIndex"].is_null());
}

TEST_F(ShowText, EveryLineFitsAndNothingIsLost) {
    // A component with every field at its widest: a full prefix, the largest
    // numbers, every link, text and side block in use.
    TCompoRec& big = Add(kResistor, u"RRRRRRRRRR", 65535);
    big.SubType = 65535;
    big.PosX = INT32_MIN;
    big.PosY = INT32_MIN;
    big.Width = big.Height = 65535;
    big.Angle = INT16_MIN;
    big.Style = 65535;
    big.Selected = 1;
    // The types take turns between two values, so an even point such as 60 has 0xFFFFFFF0, as the
    // check further down expects.
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k) Link(big, k, 0xFFFFFFF0u + (k % 2), 65535, 255);
    for (size_t j = 0; j < TARVERS_TEXT_COUNT; ++j)
        for (size_t u = 0; u < TARVERS_TEXT_UNITS; ++u) big.Texts[j][u] = u % 3 == 0 ? u'\n' : u'"';
    for (TSideBlock& b : big.SideBlocks) {
        b.TypeId = 0xFFFFFFFF;
        b.Size = 65535;
    }
    big.ModDataSize = 65535;
    // Only the sizes are set here and the data pointers stay null, so the report must not read a
    // block just because its size is large.
    big.AreaSize = 65535;
    for (size_t u = 0; u < TARVERS_TITLE_UNITS; ++u) host.doc().Title[u] = u'\x01';

    const std::string file = "/a/folder/with/a/name/that/goes/on/and/on/" + std::string(150, 'x') + ".cir";
    const std::string text = RenderText(DescribeDocument(host, file, 7));
    for (const std::string& line : Lines(text)) EXPECT_LE(Columns(line), kTextColumns) << line;

    // Put the wrapped lines together again: every item is there, whole.
    std::string joined;
    for (const std::string& line : Lines(text)) {
        size_t start = line.find_first_not_of(' ');
        // Drops the indent and joins the lines with nothing between them, so an item that was cut
        // across lines is whole again and can be found as one string.
        joined += start == std::string::npos ? "" : line.substr(start);
    }
    EXPECT_NE(joined.find(file), std::string::npos);
    std::string title = "\"";
    for (size_t u = 0; u < TARVERS_TITLE_UNITS; ++u) title += "\\u0001";
    EXPECT_NE(joined.find(title + "\""), std::string::npos);
    std::string quoted = "\"";
    for (size_t u = 0; u < TARVERS_TEXT_UNITS; ++u) quoted += u % 3 == 0 ? "\\u000A" : "\\\"";
    quoted += "\"";
    EXPECT_NE(joined.find("19=" + quoted), std::string::npos);
    EXPECT_NE(joined.find("RRRRRRRRRR65535"), std::string::npos);
    EXPECT_NE(joined.find("pin 60 \u2192 type 0xFFFFFFF0 no. 65535 (not in this circuit)"), std::string::npos);
    EXPECT_NE(joined.find("at (-2147483648, -2147483648)"), std::string::npos);
    size_t sides = 0;
    // Starts each search one place behind the last hit, so the loop moves on and counts each side
    // block once.
    for (size_t at = joined.find("0xFFFFFFFF 65535 bytes"); at != std::string::npos;
         at = joined.find("0xFFFFFFFF 65535 bytes", at + 1))
        ++sides;
    EXPECT_EQ(sides, size_t{TARVERS_SIDE_BLOCKS});
}

TEST(CurveReport, CountsTheSetSlotsAndKeepsWhatIsNotFinite) {
    TCurveBlock block{};
    // An unset slot holds the mark kNoSample, not zero. Slot 0 is then given a real 0, which must
    // count as set.
    for (double& v : block.Samples) v = kNoSample;
    block.Samples[0] = 0;
    block.Samples[3] = -2.5;
    block.Samples[7] = 4;
    block.Samples[8] = std::nan("");
    block.Samples[9] = HUGE_VAL;
    block.Samples[299] = -HUGE_VAL;
    block.Codes[TARVERS_CURVE_CODE_MODE] = 1;
    block.Codes[TARVERS_CURVE_CODE_STEP] = 7;
    block.Codes[TARVERS_CURVE_CODE_SIGN] = -1;
    block.Limit = 1e20;
    const Report c = DescribeCurve(block);
    // Six slots are set, namely 0, 3, 7, 8, 9 and 299. Three of them are not finite and are kept
    // out of the range, so the minimum is -2.5 and the maximum 4.
    EXPECT_EQ(c["setSlots"], 6);
    EXPECT_EQ(c["notFinite"], 3);
    EXPECT_EQ(c["min"], -2.5);
    EXPECT_EQ(c["max"], 4);
    EXPECT_EQ(c["sign"], -1);
    ASSERT_EQ(c["samples"].size(), 300u);
    EXPECT_EQ(c["samples"][1], 10000.0);
    // JSON has no number for NaN or infinity, so these samples are written as text. A reader of
    // the array has to expect both numbers and strings.
    EXPECT_EQ(c["samples"][8], "NaN");
    EXPECT_EQ(c["samples"][9], "Infinity");
    EXPECT_EQ(c["samples"][299], "-Infinity");
    // What --json prints reads back as JSON, every sample in its place.
    const Report again = Report::parse(c.dump(2));
    EXPECT_EQ(again["samples"][299], "-Infinity");
    EXPECT_EQ(CurveItems(c),
              (std::vector<std::string>{"6 of 300 set", "min -2.5", "max 4", "3 not finite", "mode 1", "limit 1e+20"}));

    for (double& v : block.Samples) v = kNoSample;
    // With no slot set there is no range to show: the items for minimum, maximum and values that
    // are not finite are left out, while mode and limit stay.
    EXPECT_EQ(CurveItems(DescribeCurve(block)), (std::vector<std::string>{"0 of 300 set", "mode 1", "limit 1e+20"}));
}

TEST_F(ShowText, ACurveBlockGetsALineOfItsOwn) {
    constexpr uint32_t kCurveType = 0x275395C5;
    TCurveBlock block{};
    for (size_t k = 0; k < TARVERS_CURVE_SAMPLES; ++k) block.Samples[k] = k < 270 ? static_cast<double>(k) : kNoSample;
    block.Limit = 0.01;
    TCompoRec& curve = Add(kCurveType, u"Ins", 1);
    // The record only points at the local block, so the block must live until the report has been
    // made.
    curve.AreaData = &block;
    curve.AreaSize = sizeof block;
    // A block shorter than a curve block, and a module that keeps no curve.
    uint8_t part[2000] = {};
    // A curve is described only if the module keeps one and the area is large enough for a curve
    // block. This record has the right type but 2000 bytes are too few; the resistor below has a
    // full block but the wrong module.
    TCompoRec& shorter = Add(kCurveType, u"Ins", 2);
    shorter.AreaData = part;
    shorter.AreaSize = sizeof part;
    TCompoRec& other = Add(kResistor, u"R", 1);
    other.AreaData = &block;
    other.AreaSize = sizeof block;

    const Report report = DescribeDocument(host, "doc.cir", 7);
    EXPECT_TRUE(report["components"][0].contains("curve"));
    EXPECT_FALSE(report["components"][1].contains("curve"));
    EXPECT_FALSE(report["components"][2].contains("curve"));
    const std::string text = RenderText(report);
    EXPECT_NE(text.find("\n      curve  270 of 300 set  min 0  max 269  mode 0  limit 0.01\n  [1] Ins2 "),
              std::string::npos)
        << text;
    for (const std::string& line : Lines(text)) EXPECT_LE(Columns(line), kTextColumns) << line;
}

TEST(OleDate, CivilDates) {
    struct Case {
        double value;
        const char* text;
    };
    // The whole part counts days from 1899-12-30 and the fraction is the time of day, so 44000.5
    // is noon. The time is printed only when there is a fraction. The division by zero gives
    // infinity, which has no date.
    const Case cases[] = {{0, "1899-12-30"},     {-1, "1899-12-29"},    {2, "1900-01-01"},
                          {60, "1900-02-28"},    {45000, "2023-03-15"}, {44000.5, "2020-06-18 12:00"},
                          {36526, "2000-01-01"}, {36585, "2000-02-29"}, {1.0 / 0.0, "(not a date)"}};
    for (const Case& c : cases) EXPECT_EQ(OleDateText(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace tarvers::host
