// The reference host's own parts: the manifest, the reference modules, the part
// database and the host messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "circuit_report.h"
#include "manifest.h"
#include "reference_host.h"
#include "reference_modules.h"

namespace tarvers::host {
namespace {

template <typename Fn>
Fn Entry(TarversModule* m, const char* name) {
    return reinterpret_cast<Fn>(m->find_entry(m, name));
}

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
    EXPECT_FALSE(a.openCompo);
    EXPECT_TRUE(a.pointCompo);
    const ModuleConfig& b = m.modules[1];
    EXPECT_EQ(b.typeId, 17u);
    EXPECT_FALSE(b.ownSlot);
    EXPECT_TRUE(b.openCompo);
    EXPECT_FALSE(b.pointCompo);
    EXPECT_EQ(m.Find(17), &m.modules[1]);
    EXPECT_EQ(m.Find(18), nullptr);
}

TEST(Manifest, BuiltInOneIsValid) {
    Manifest m = DefaultManifest();
    EXPECT_GE(m.modules.size(), 5u);
    EXPECT_NE(m.Find(0x0A100001), nullptr);
}

TEST(Manifest, RejectsWhatAHostCannotLoad) {
    struct Case {
        const char* json;
        const char* reason;
    };
    const Case cases[] = {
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
    };
    for (const Case& c : cases) {
        try {
            ParseManifest(c.json, "m.json");
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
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
    EXPECT_NE(reinterpret_cast<void*>(memA), reinterpret_cast<void*>(memB));
    EXPECT_EQ(memA(), 24);
    EXPECT_EQ(memB(), 40);

    auto areaA = Entry<TAreaCompoFn>(a, "AreaCompo");
    ASSERT_NE(areaA, nullptr);
    TCompoRec rec{};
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
    rec.Points[3][4] = {5, 6};
    TCompoRec before = rec;
    Entry<TPointCompoFn>(modules[0]->handle(), "PointCompo")(&rec);
    Entry<TInitFlagFn>(modules[0]->handle(), "InitFlag")(&rec);
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
}

TEST(ReferenceModules, OpenCompoStartsFromAnEmptyArea) {
    Manifest m = ParseManifest(kTwoModules, "two.json");
    auto modules = LoadReferenceModules(m);
    std::vector<TCompoRec> compos(3);
    uint8_t area[16];
    std::memset(area, 0xAB, sizeof area);
    compos[2].AreaData = area;
    compos[2].AreaSize = 12;
    TCompoRec* array = compos.data();
    auto open = Entry<TOpenCompoFn>(modules[1]->handle(), "OpenCompo");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open(nullptr, 2, &array, nullptr, nullptr, 0), 0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(area[i], 0) << i;
    EXPECT_EQ(area[12], 0xAB);  // nothing beyond AreaSize
    compos[1].AreaData = nullptr;
    EXPECT_NE(open(nullptr, 1, &array, nullptr, nullptr, 0), 0);
}

TEST(PartBank, LooksPartsUpByDatabaseName) {
    PartBank bank;
    TarversModule* db = bank.handle();
    auto load = Entry<TLoadDBFn>(db, "LoadDB");
    auto readNum = Entry<TReadNumDBFn>(db, "ReadNumDB");
    auto readText = Entry<TReadPCharDBFn>(db, "ReadPCharDB");
    auto close = Entry<TCloseDBFn>(db, "CloseDB");
    ASSERT_TRUE(load && readNum && readText && close);

    int32_t f = -1;
    EXPECT_EQ(load(u"dbdiode.XML", &f), 2);  // names match whatever their case
    EXPECT_EQ(f, 3);
    double values[4] = {-1, -1, -1, -1};
    readNum(2, values, f - 1);
    EXPECT_DOUBLE_EQ(values[0], 1.4e-14);
    EXPECT_DOUBLE_EQ(values[2], 10.0);
    EXPECT_EQ(values[3], -1);  // f values, no more

    char16_t name[5];
    readText(1, 0, name, 4);
    EXPECT_EQ(std::u16string(name), u"TD-1");  // cut to the buffer

    close();
    values[0] = -1;
    readNum(1, values, 2);
    EXPECT_EQ(values[0], -1);  // nothing is open any more

    EXPECT_EQ(load(u"DBNone.xml", &f), 0);
    EXPECT_EQ(f, 0);
}

TEST(PartBank, WithheldEntryPointsAreNotFound) {
    PartBank bank({"CloseDB"});
    TarversModule* db = bank.handle();
    EXPECT_NE(db->find_entry(db, "LoadDB"), nullptr);
    EXPECT_EQ(db->find_entry(db, "CloseDB"), nullptr);
    EXPECT_NE(db->find_entry(db, "ReadNumDB"), nullptr);
}

class HostMessages : public ::testing::Test {
protected:
    intptr_t Send(uint32_t msg, uintptr_t wparam, TWindowHandle window = nullptr) {
        auto* w = static_cast<TarversWindow*>(window != nullptr ? window : host.hostWindow());
        return w->send(w, msg, wparam, 0);
    }
    ReferenceHost host{ParseManifest(kTwoModules, "two.json")};
};

TEST_F(HostMessages, ModuleTableHoldsTheModulesThenThePartDatabase) {
    TModuleEntry* entries = *host.moduleArrayRef();
    int64_t n;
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
    EXPECT_EQ(Send(HM_ALLOC, 0), 0);
    Send(HM_FREE, reinterpret_cast<uintptr_t>(block));
    EXPECT_TRUE(host.faults().empty());
    Send(HM_FREE, reinterpret_cast<uintptr_t>(block));
    ASSERT_EQ(host.faults().size(), 1u);
    EXPECT_NE(host.faults()[0].find("HM_FREE"), std::string::npos);
}

TEST_F(HostMessages, ShowTextTakesTheTextOfAHostBlock) {
    auto* block = reinterpret_cast<char16_t*>(Send(HM_ALLOC, 64));
    std::u16string text = u"0101;Tarvers.dll; x";
    std::copy(text.begin(), text.end(), block);
    Send(HM_SHOWTEXT, reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(host.TakeShownTexts(), std::vector<std::string>{"0101;Tarvers.dll; x"});
    EXPECT_TRUE(host.TakeShownTexts().empty());
}

TEST_F(HostMessages, ReserveMovesTheArrayAndKeepsItsRecords) {
    ASSERT_EQ(Send(HM_RESERVE, 3), 1);  // room for 2
    TCompoRec* first = host.doc().Compos;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(host.capacity(), 2u);
    first[0].TypeId = 0x10;
    first[1].TypeId = 17;
    host.doc().Count = 2;
    ASSERT_EQ(Send(HM_RESERVE, 2), 1);  // one more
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
    ASSERT_EQ(host.faults().size(), 1u);
    EXPECT_NE(host.faults()[0].find("application window"), std::string::npos);
}

TEST(OleDate, CivilDates) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{0, "1899-12-30"},     {-1, "1899-12-29"},    {2, "1900-01-01"},
                          {60, "1900-02-28"},    {45000, "2023-03-15"}, {44000.5, "2020-06-18 12:00"},
                          {36526, "2000-01-01"}, {36585, "2000-02-29"}, {1.0 / 0.0, "(not a date)"}};
    for (const Case& c : cases) EXPECT_EQ(OleDateText(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace tarvers::host
