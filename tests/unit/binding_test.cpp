// Tarvel: finding the part database in the module array, looking up its four
// entry points, and reporting the first missing one to the host.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "exports.h"
#include "fake_module.h"
#include "fake_partbank.h"
#include "plugin/state.h"
#include "test_host.h"

namespace tarvers {
namespace {

using test::DbEntry;
using test::FakePartBank;
using test::MakeModuleEntry;
using test::TestHost;

// LoadDB is looked up first, so this is also the report when no part database was found at all.
const std::u16string kReport50 = u"0101;Tarvers.dll; LoadDB=nil, error = 50";

// The binding lives in globals that outlast a test, so each test starts from the state of a
// plug-in that has not been bound yet.
class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        BindState = TBindState{};
        AppWindow = nullptr;
    }
    // The banks are locals of the test bodies and are gone by now; clearing the state keeps their
    // handles from reaching a later test.
    void TearDown() override { BindState = TBindState{}; }

    TestHost host;
};

struct NameCase {
    const char16_t* name;
    bool matches;
};

class BindingName : public Binding, public ::testing::WithParamInterface<NameCase> {};

TEST_P(BindingName, OnlyTheBareNameInAnyLetterCaseMatches) {
    FakePartBank bank;
    // The first entry shows that the scan goes on past a name that does not match. Its handle is
    // an invented number that only has to be non-null, because a null handle would end the scan.
    host.SetModules({MakeModuleEntry(u"diode.dll", reinterpret_cast<TModuleHandle>(0x10), 1),
                     MakeModuleEntry(GetParam().name, bank.Handle(), 2)});
    host.CallTarvel();
    if (GetParam().matches) {
        EXPECT_EQ(BindState.DbModule, bank.Handle());
        EXPECT_TRUE(host.ShownTexts().empty());
        EXPECT_NE(BindState.LoadDB, nullptr);
        EXPECT_NE(BindState.ReadPCharDB, nullptr);
        EXPECT_NE(BindState.CloseDB, nullptr);
        EXPECT_NE(BindState.ReadNumDB, nullptr);
    } else {
        EXPECT_EQ(BindState.DbModule, nullptr);
        EXPECT_EQ(host.ShownTexts(), std::vector<std::u16string>{kReport50});
        // An empty look-up list shows that the bank was not even asked, which a missing report
        // alone would not prove.
        EXPECT_TRUE(bank.Lookups().empty());
    }
}

// MakeModuleEntry cuts names to 17 units. The backslash path has 19 and arrives without its last
// two letters, while the slash path has 16 and arrives whole, so that case tests the folder prefix
// by itself.
INSTANTIATE_TEST_SUITE_P(Cases, BindingName,
                         ::testing::Values(NameCase{u"partbank.dll", true}, NameCase{u"PartBank.DLL", true},
                                           NameCase{u"PARTBANK.DLL", true}, NameCase{u"C:\\bin\\partbank.dll", false},
                                           NameCase{u"bin/partbank.dll", false}, NameCase{u"partbank.dll ", false},
                                           NameCase{u" partbank.dll", false}, NameCase{u"partbank", false},
                                           NameCase{u"partbank.dll.bak", false}, NameCase{u"partbänk.dll", false}));

TEST_F(Binding, ScanEndsAtTheFirstEntryWithoutHandle) {
    FakePartBank bank;
    // The usable database stands behind the null handle, so binding it would mean that the scan
    // had run too far.
    host.SetModules({MakeModuleEntry(u"diode.dll", reinterpret_cast<TModuleHandle>(0x10), 1),
                     MakeModuleEntry(u"gone.dll", nullptr, 2), MakeModuleEntry(u"partbank.dll", bank.Handle(), 3)});
    host.CallTarvel();
    EXPECT_EQ(BindState.DbModule, nullptr);
    EXPECT_TRUE(bank.Lookups().empty());
    EXPECT_EQ(host.ShownTexts(), std::vector<std::u16string>{kReport50});
}

TEST_F(Binding, LaterMatchReplacesEarlierOne) {
    FakePartBank first, second;
    host.SetModules(
        {MakeModuleEntry(u"partbank.dll", first.Handle(), 1), MakeModuleEntry(u"PARTBANK.dll", second.Handle(), 2)});
    host.CallTarvel();
    EXPECT_EQ(BindState.DbModule, second.Handle());
    // The replaced library sees no look-up at all: entry points are fetched only after the scan
    // has settled on a module.
    EXPECT_TRUE(first.Lookups().empty());
    EXPECT_EQ(second.Lookups(), (std::vector<std::string>{"LoadDB", "ReadPCharDB", "CloseDB", "ReadNumDB"}));
    EXPECT_TRUE(host.ShownTexts().empty());

    // The later one decides whether an entry point is missing, either way round.
    FakePartBank withoutCloseDB;
    withoutCloseDB.Without(DbEntry::CloseDB);
    // Each call gets its own host so that its reports can be told apart; the binding state itself
    // carries over from call to call.
    TestHost full, lacking;
    full.SetModules({MakeModuleEntry(u"partbank.dll", withoutCloseDB.Handle(), 1),
                     MakeModuleEntry(u"partbank.dll", first.Handle(), 2)});
    full.CallTarvel();
    EXPECT_TRUE(full.ShownTexts().empty());
    lacking.SetModules({MakeModuleEntry(u"partbank.dll", first.Handle(), 1),
                        MakeModuleEntry(u"partbank.dll", withoutCloseDB.Handle(), 2)});
    lacking.CallTarvel();
    EXPECT_EQ(lacking.ShownTexts(), std::vector<std::u16string>{test::MissingEntryReport(DbEntry::CloseDB)});
}

// A scan without a match leaves DbModule alone, and the look-ups then run against whatever it
// holds. A call that finds nothing can therefore succeed or report, depending on the library kept
// from before.
TEST_F(Binding, WithoutAMatchTheEarlierDatabaseStays) {
    FakePartBank bank;
    host.SetModules({MakeModuleEntry(u"partbank.dll", bank.Handle(), 1)});
    host.CallTarvel();
    ASSERT_EQ(BindState.DbModule, bank.Handle());

    TestHost other;  // an empty module array: a null reference
    other.CallTarvel();
    EXPECT_EQ(BindState.DbModule, bank.Handle());
    EXPECT_TRUE(other.ShownTexts().empty());
    // Four look-ups from each of the two calls.
    EXPECT_EQ(bank.Lookups().size(), 8u);  // the look-ups are repeated

    // A kept library that lacks an entry point is reported again by a call that finds none.
    FakePartBank withoutReadNumDB;
    withoutReadNumDB.Without(DbEntry::ReadNumDB);
    TestHost lacking;
    lacking.SetModules({MakeModuleEntry(u"partbank.dll", withoutReadNumDB.Handle(), 1)});
    lacking.CallTarvel();
    TestHost unrelated;
    unrelated.SetModules({MakeModuleEntry(u"diode.dll", reinterpret_cast<TModuleHandle>(0x10), 1)});
    unrelated.CallTarvel();
    const std::vector<std::u16string> report53{test::MissingEntryReport(DbEntry::ReadNumDB)};
    EXPECT_EQ(lacking.ShownTexts(), report53);
    // This host lists no database, yet it gets the report about the library that the call before
    // it bound.
    EXPECT_EQ(unrelated.ShownTexts(), report53);
    EXPECT_EQ(BindState.DbModule, withoutReadNumDB.Handle());
}

// The counterpart of the kept database: here no earlier call has left a module behind, so a null
// array reference leads to the report.
TEST_F(Binding, WithoutAModuleArrayAFreshPluginReportsError50) {
    host.CallTarvel();
    EXPECT_EQ(BindState.DbModule, nullptr);
    EXPECT_EQ(host.ShownTexts(), std::vector<std::u16string>{kReport50});
}

TEST_F(Binding, KeepsBothWindowsOfTheLatestCall) {
    FakePartBank bank;
    host.SetModules({MakeModuleEntry(u"partbank.dll", bank.Handle(), 1)});
    host.CallTarvel();
    // The two windows of a TestHost have different addresses, so storing one in place of the other
    // would show here.
    EXPECT_EQ(AppWindow, host.AppWindow());
    EXPECT_EQ(BindState.HostWindow, host.Window());
}

class BindingMissingEntry : public Binding, public ::testing::WithParamInterface<DbEntry> {};

TEST_P(BindingMissingEntry, ReportsTheFirstMissingEntryAndLeavesTheRestAsTheyWere) {
    FakePartBank bank;
    bank.Without(GetParam());
    host.SetModules({MakeModuleEntry(u"partbank.dll", bank.Handle(), 1)});
    // Values from an earlier binding, which the entry points after the missing one keep.
    auto* earlier = reinterpret_cast<void*>(0x5a5a);
    BindState.LoadDB = reinterpret_cast<TLoadDBFn>(earlier);
    BindState.ReadPCharDB = reinterpret_cast<TReadPCharDBFn>(earlier);
    BindState.CloseDB = reinterpret_cast<TCloseDBFn>(earlier);
    BindState.ReadNumDB = reinterpret_cast<TReadNumDBFn>(earlier);

    host.CallTarvel();

    EXPECT_EQ(host.ShownTexts(), std::vector<std::u16string>{test::MissingEntryReport(GetParam())});
    const auto missing = static_cast<size_t>(GetParam());
    // Must keep the order of DbEntry, because the loop uses one index for both the pointers and
    // the enum values.
    const void* got[4] = {reinterpret_cast<void*>(BindState.LoadDB), reinterpret_cast<void*>(BindState.ReadPCharDB),
                          reinterpret_cast<void*>(BindState.CloseDB), reinterpret_cast<void*>(BindState.ReadNumDB)};
    // With CloseDB missing, at index 2, the first two pointers are new, CloseDB is null and
    // ReadNumDB still holds the earlier value.
    for (size_t e = 0; e < 4; ++e) {
        if (e < missing) {
            EXPECT_NE(got[e], nullptr) << test::DbEntryName(static_cast<DbEntry>(e));
            EXPECT_NE(got[e], earlier) << test::DbEntryName(static_cast<DbEntry>(e));
        } else if (e == missing) {
            EXPECT_EQ(got[e], nullptr) << test::DbEntryName(static_cast<DbEntry>(e));
        } else {
            EXPECT_EQ(got[e], earlier) << test::DbEntryName(static_cast<DbEntry>(e));
        }
    }
    // The look-ups stop at the first failure: a missing LoadDB costs one, a missing ReadNumDB all
    // four.
    EXPECT_EQ(bank.Lookups().size(), missing + 1);
}

INSTANTIATE_TEST_SUITE_P(Entries, BindingMissingEntry, ::testing::ValuesIn(test::kDbEntries),
                         [](const ::testing::TestParamInfo<DbEntry>& p) { return test::DbEntryName(p.param); });

TEST_F(Binding, ReportGoesToTheSecondArgumentInOneBlockThatIsFreedAfterwards) {
    // A second host lends only its window, so the journals show which of the two windows the
    // plug-in wrote to.
    TestHost reportWindow;
    host.SetModules({MakeModuleEntry(u"other.dll", reinterpret_cast<TModuleHandle>(0x10), 1)});
    host.CallTarvel(reportWindow.Window());

    EXPECT_TRUE(host.Messages().empty());
    const auto& m = reportWindow.Messages();
    // Fatal on failure, because the lines below index the three messages.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].msg, static_cast<uint32_t>(HM_ALLOC));
    EXPECT_EQ(m[0].wparam, static_cast<uintptr_t>(TARVERS_REPORT_BLOCK_BYTES));
    EXPECT_EQ(m[1].msg, static_cast<uint32_t>(HM_SHOWTEXT));
    // The same block address has to pass through all three messages. The plug-in frees the block
    // itself, and only after the text has been shown.
    EXPECT_EQ(m[1].wparam, static_cast<uintptr_t>(m[0].result));
    EXPECT_EQ(m[2].msg, static_cast<uint32_t>(HM_FREE));
    EXPECT_EQ(m[2].wparam, static_cast<uintptr_t>(m[0].result));
    EXPECT_EQ(reportWindow.ShownTexts(), std::vector<std::u16string>{kReport50});
    EXPECT_EQ(reportWindow.LiveBlocks(), 0u);
    EXPECT_TRUE(reportWindow.Problems().empty());
}

TEST_F(Binding, HostWithoutABlockGetsNoText) {
    host.failEveryAlloc = true;
    host.CallTarvel();
    // The refused allocation must be the only message: with no block there is nothing to show and
    // nothing to free.
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].msg, static_cast<uint32_t>(HM_ALLOC));
    EXPECT_TRUE(host.ShownTexts().empty());
}

// Runs Tarvel on another thread and says whether it returned in time: a lock
// left held would keep it waiting.
bool TarvelReturnsOnAnotherThread(TestHost& h) {
    // Shared with the thread, which may still be running when the wait below gives up and this
    // function returns. Joining it instead would hang the whole test run if the lock were held.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([&h, done] {
        h.CallTarvel();
        done->set_value();
    }).detach();
    // The limit is reached only on failure; normally the wait ends as soon as the call returns.
    return returned.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// The last call comes from another thread because a recursive lock would let the thread that holds
// it in again and hide the fault.
TEST_F(Binding, LockIsReleasedOnEveryPath) {
    FakePartBank bank;
    host.SetModules({MakeModuleEntry(u"partbank.dll", bank.Handle(), 1)});
    host.CallTarvel();  // all found
    bank.Without(DbEntry::CloseDB);
    host.CallTarvel();  // a report
    bank.throwOnLookup = "ReadPCharDB";
    // The error must not leave the export: an exception escaping from this call would fail the
    // test here.
    host.CallTarvel();  // an error raised inside the look-up
    // CloseDB is still missing, so the call on the other thread gets through the look-up of
    // ReadPCharDB and ends in a report.
    bank.throwOnLookup.clear();
    ASSERT_TRUE(TarvelReturnsOnAnotherThread(host));
    // One report from the second call and one from the other thread; the complete binding and the
    // raised error show nothing.
    EXPECT_EQ(host.ShownTexts().size(), 2u);
}

}  // namespace
}  // namespace tarvers
