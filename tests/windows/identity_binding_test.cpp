// Identity and Tarvel on the real DLL, by the tables that the native tests run
// too (shared_cases.h): the counted texts through the DLL's export, and the
// binding's look-ups in real part-database libraries, with its reports through
// the host window.  The rest of the binding's behaviour is the native tests'.
#include <array>
#include <string>

#include "shared_cases.h"
#include "win_host.h"

namespace wintest {
namespace {

// ---- Identity ------------------------------------------------------------------

class IdentityTest : public PluginTest, public ::testing::WithParamInterface<tarvers::test::IdentityCase> {};

TEST_P(IdentityTest, CopiesEachTextCutToTheLowByteOfItsCapacity) {
    EXPECT_EQ(tarvers::test::IdentityFaults(plugin->Identity, GetParam()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Capacities, IdentityTest, ::testing::ValuesIn(tarvers::test::kIdentityCases),
                         [](const ::testing::TestParamInfo<tarvers::test::IdentityCase>& p) {
                             return std::string(p.param.name);
                         });

// ---- Tarvel ----------------------------------------------------------------------

class BindingTest : public PluginTest {
protected:
    void Bind(const std::vector<ModuleSetup>& modules) {
        host->SetModules(modules);
        Bind();
    }
    void Bind() {
        // ExpectReport counts messages and texts from zero, so whatever an earlier call left must
        // go first.
        host->messages.clear();
        host->shownTexts.clear();
        plugin->Tarvel(host->appWindow(), host->window(), 0xBEEF, host->moduleArrayRef());
    }

    // The report is exactly HM_ALLOC of 10000 bytes, HM_SHOWTEXT and HM_FREE of
    // that block, with the text; no report is no message at all.
    void ExpectReport(const std::optional<std::u16string>& text) {
        if (!text) {
            EXPECT_TRUE(host->messages.empty()) << host->messages.size() << " host messages, expected none";
            return;
        }
        ASSERT_EQ(host->messages.size(), 3u);
        const HostMessage& alloc = host->messages[0];
        EXPECT_EQ(alloc.msg, UINT{HM_ALLOC});
        EXPECT_EQ(alloc.wparam, WPARAM{TARVERS_REPORT_BLOCK_BYTES});
        EXPECT_EQ(host->messages[1].msg, UINT{HM_SHOWTEXT});
        EXPECT_EQ(host->messages[1].wparam, static_cast<WPARAM>(alloc.result));
        EXPECT_EQ(host->messages[2].msg, UINT{HM_FREE});
        EXPECT_EQ(host->messages[2].wparam, static_cast<WPARAM>(alloc.result));
        ASSERT_EQ(host->shownTexts.size(), 1u);
        EXPECT_TRUE(host->shownTexts[0] == *text)
            << "shown: " << std::string(host->shownTexts[0].begin(), host->shownTexts[0].end());
        EXPECT_EQ(host->liveBlocks(), 0u) << "the report block was not given back";
    }

    // The handle is only borrowed: the LoadedCopy must outlive every Bind that may still use the
    // library, including later ones that no longer list it.
    ModuleSetup Entry(const std::u16string& name, const LoadedCopy& dll, uint32_t typeId = 0x0B000001) {
        ModuleSetup m;
        m.name = name;
        m.handle = dll.handle();
        m.typeId = typeId;
        return m;
    }
};

// The shared table: a part-database library lacking each entry point in turn
// (a DLL built without it), and one lacking none.
class BindingLibraryTest : public BindingTest,
                           public ::testing::WithParamInterface<std::optional<tarvers::test::DbEntry>> {};

TEST_P(BindingLibraryTest, ReportsTheFirstMissingEntryPoint) {
    const auto missing = GetParam();
    const std::string name = missing ? std::string("partbank_no") + tarvers::test::DbEntryName(*missing) : "partbank";
    LoadedCopy library(std::wstring(name.begin(), name.end()));
    FakeModule compo(L"fakecompo");
    Bind({{u"fakecompo.dll", compo.handle(), 0x0C000001}, Entry(u"partbank.dll", library)});
    ExpectReport(missing ? std::optional<std::u16string>(tarvers::test::MissingEntryReport(*missing)) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Libraries, BindingLibraryTest,
                         ::testing::Values(std::nullopt, tarvers::test::DbEntry::LoadDB,
                                           tarvers::test::DbEntry::ReadPCharDB, tarvers::test::DbEntry::CloseDB,
                                           tarvers::test::DbEntry::ReadNumDB),
                         [](const ::testing::TestParamInfo<std::optional<tarvers::test::DbEntry>>& p) {
                             return p.param ? std::string("No") + tarvers::test::DbEntryName(*p.param)
                                            : std::string("Complete");
                         });

}  // namespace
}  // namespace wintest
