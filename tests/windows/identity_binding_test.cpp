// Identity and Tarvel on the real DLL: the counted texts, and the binding to the
// part-database library with its reports through the host window.
#include <array>
#include <string>

#include "win_host.h"

namespace wintest {
namespace {

// ---- Identity ------------------------------------------------------------------

struct IdentityCase {
    const char* name;
    std::array<int32_t, 5> capacities;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class IdentityTest : public PluginTest, public ::testing::WithParamInterface<IdentityCase> {};

// The cast to unsigned comes before the mask, so a negative capacity is cut by its bit pattern.
// substr takes what is there when the count exceeds the length: 258 leaves 2 characters, and 256 +
// 7 leaves all 7 of "Tarvers".
std::string Cut(const std::string& text, int32_t capacity) {
    return text.substr(0, static_cast<uint32_t>(capacity) & 0xFFu);
}

TEST_P(IdentityTest, CopiesEachTextCutToTheLowByteOfItsCapacity) {
    // A length byte and at most 255 characters take 256 bytes, so at least 64 bytes stay behind
    // even the longest text to show a write past its end.
    constexpr size_t kBuffer = 320;
    constexpr uint8_t kUntouched = 0xEE;
    std::array<std::array<uint8_t, kBuffer>, 5> full{};
    // The fill is neither zero nor a printable character, so even a terminating zero written
    // behind a text is noticed.
    for (auto& b : full) b.fill(kUntouched);
    // The first call asks for every text at the largest capacity, only to learn the web address
    // from the plug-in itself. The other four texts are compared with literals.
    plugin->Identity(full[0].data(), 255, full[1].data(), 255, full[2].data(), 255, full[3].data(), 255,
                     full[4].data(), 255);
    // Each text comes back as a length byte followed by that many characters, without relying on a
    // terminator.
    const std::string web(reinterpret_cast<const char*>(full[3].data() + 1), full[3][0]);
    ASSERT_FALSE(web.empty()) << "the web address is empty";
    // A byte of 0x80 or more fails whether char is signed or not: as a negative value it is not
    // above the blank, as a positive one it is not below 0x7F. Blanks are refused too.
    for (char c : web) ASSERT_TRUE(c > ' ' && c < 0x7F) << "the web address holds an unprintable byte";
    const std::array<std::string, 5> texts = {"E/S .Trvc", "Qdr", "V16.0", web, "Tarvers"};

    const auto& caps = GetParam().capacities;
    std::array<std::array<uint8_t, kBuffer>, 5> out{};
    for (auto& b : out) b.fill(kUntouched);
    plugin->Identity(out[0].data(), caps[0], out[1].data(), caps[1], out[2].data(), caps[2], out[3].data(), caps[3],
                     out[4].data(), caps[4]);
    for (size_t p = 0; p < 5; ++p) {
        SCOPED_TRACE("text " + std::to_string(p + 1) + ", capacity " + std::to_string(caps[p]));
        const std::string expected = Cut(texts[p], caps[p]);
        // The length must be right before it is used to read the characters. For capacity 0 it is
        // the only byte that may change, and the loop below then checks from byte 1 on.
        ASSERT_EQ(out[p][0], expected.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out[p].data() + 1), out[p][0]), expected);
        for (size_t k = 1 + expected.size(); k < kBuffer; ++k)
            ASSERT_EQ(out[p][k], kUntouched) << "byte " << k << " behind the text was written";
    }
}

// EachPairItsOwn gives neighbouring pairs different capacities, so a capacity applied to the wrong
// text shows up: the expected results are "E/S ", an empty text, "V16", one character of the web
// address and "Ta".
INSTANTIATE_TEST_SUITE_P(
    Capacities, IdentityTest,
    ::testing::Values(IdentityCase{"Zero", {0, 0, 0, 0, 0}}, IdentityCase{"Three", {3, 3, 3, 3, 3}},
                      IdentityCase{"Full", {255, 255, 255, 255, 255}},
                      // 300 is 44 in its low byte: every text fits.
                      IdentityCase{"Above255", {300, 300, 300, 300, 300}},
                      // 259 is 3 and 256 is 0 in the low byte; -253 is 0xFFFFFF03.
                      IdentityCase{"LowByteOnly", {259, 256, -253, 258, 256 + 7}},
                      IdentityCase{"EachPairItsOwn", {4, 0, 3, 1, 2}}),
    [](const ::testing::TestParamInfo<IdentityCase>& p) { return std::string(p.param.name); });

// ---- Tarvel ----------------------------------------------------------------------

const std::u16string kReport50 = u"0101;Tarvers.dll; LoadDB=nil, error = 50";
const std::u16string kReport51 = u"0101;Tarvers.dll; ReadPCharDB=nil, error = 51";
const std::u16string kReport52 = u"0101;Tarvers.dll; CloseDB=nil, error = 52";
const std::u16string kReport53 = u"0101;Tarvers.dll; ReadNumDB=nil, error = 53";

// Host and plug-in live for the whole test, so several Bind calls in one test build on each other:
// the plug-in keeps its state while the host's records start empty for each call.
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
        // The indexing below needs all three messages. A failed ASSERT leaves only this helper,
        // and the calling test goes on.
        ASSERT_EQ(host->messages.size(), 3u);
        const HostMessage& alloc = host->messages[0];
        EXPECT_EQ(alloc.msg, UINT{HM_ALLOC});
        EXPECT_EQ(alloc.wparam, WPARAM{TARVERS_REPORT_BLOCK_BYTES});
        EXPECT_EQ(host->messages[1].msg, UINT{HM_SHOWTEXT});
        // The answer to HM_ALLOC is the block's address; finding it again in the next two messages
        // ties all three to the same block.
        EXPECT_EQ(host->messages[1].wparam, static_cast<WPARAM>(alloc.result));
        EXPECT_EQ(host->messages[2].msg, UINT{HM_FREE});
        EXPECT_EQ(host->messages[2].wparam, static_cast<WPARAM>(alloc.result));
        ASSERT_EQ(host->shownTexts.size(), 1u);
        // The comparison is made on the 16-bit units; narrowing them one by one serves only the
        // failure message, which is enough for these ASCII reports.
        EXPECT_TRUE(host->shownTexts[0] == *text) << "shown: " << std::string(host->shownTexts[0].begin(), host->shownTexts[0].end());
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

// A report of nullopt means that the binding succeeds and the host receives no message.
struct LibraryCase {
    const wchar_t* library;
    std::optional<std::u16string> report;
};

void PrintTo(const LibraryCase& c, std::ostream* os) { *os << std::string(c.library, c.library + std::wcslen(c.library)); }

class BindingLibraryTest : public BindingTest, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(BindingLibraryTest, ReportsTheFirstMissingEntryPoint) {
    LoadedCopy library(GetParam().library);
    FakeModule compo(L"fakecompo");
    // Whatever variant is loaded, its entry is named partbank.dll, so the name always matches and
    // only the missing entry point decides the report. The library stands second, so the search
    // has to get past an entry that does not match.
    Bind({{u"fakecompo.dll", compo.handle(), 0x0C000001}, Entry(u"partbank.dll", library)});
    ExpectReport(GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(Libraries, BindingLibraryTest,
                         ::testing::Values(LibraryCase{L"partbank", std::nullopt},
                                           LibraryCase{L"partbank_noLoadDB", kReport50},
                                           LibraryCase{L"partbank_noReadPCharDB", kReport51},
                                           LibraryCase{L"partbank_noCloseDB", kReport52},
                                           LibraryCase{L"partbank_noReadNumDB", kReport53}),
                         [](const ::testing::TestParamInfo<LibraryCase>& p) {
                             // GoogleTest accepts only letters, digits and underscores here, which
                             // the library names satisfy; they are ASCII, so copying them unit by
                             // unit loses nothing.
                             std::wstring w = p.param.library;
                             return std::string(w.begin(), w.end());
                         });

// The label names the test, because the file names contain dots, blanks and backslashes that a
// test name may not have.
struct NameCase {
    const char* label;
    std::u16string name;
    bool matches;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class BindingNameTest : public BindingTest, public ::testing::WithParamInterface<NameCase> {};

// A fresh plug-in has no library yet: a name that does not match leaves it
// without one, which is error 50.
TEST_P(BindingNameTest, MatchesTheFileNameWhateverItsLetterCase) {
    // This library has all its entry points, so a report can only come from the name not matching.
    LoadedCopy library(L"partbank");
    Bind({Entry(GetParam().name, library)});
    ExpectReport(GetParam().matches ? std::nullopt : std::optional<std::u16string>(kReport50));
}

INSTANTIATE_TEST_SUITE_P(Names, BindingNameTest,
                         ::testing::Values(NameCase{"Lower", u"partbank.dll", true},
                                           NameCase{"Upper", u"PARTBANK.DLL", true},
                                           NameCase{"Mixed", u"PartBank.Dll", true},
                                           NameCase{"WithPath", u"C:\\h\\partbank.dll", false},
                                           NameCase{"TrailingBlank", u"partbank.dll ", false},
                                           NameCase{"LeadingBlank", u" partbank.dll", false},
                                           NameCase{"NoExtension", u"partbank", false},
                                           NameCase{"Longer", u"partbank.dll.old", false}),
                         [](const ::testing::TestParamInfo<NameCase>& p) { return std::string(p.param.label); });

TEST_F(BindingTest, NeverExaminesAnEntryBehindOneWithoutHandle) {
    LoadedCopy library(L"partbank");
    FakeModule compo(L"fakecompo");
    ModuleSetup unused;
    unused.name = u"partbank.dll";  // no handle: the entries in use end here
    // The third entry would bind without a report if the search reached it, so error 50 shows that
    // it stopped at the second.
    Bind({{u"fakecompo.dll", compo.handle(), 0x0C000001}, unused, Entry(u"partbank.dll", library)});
    ExpectReport(kReport50);
}

TEST_F(BindingTest, WithoutModuleArrayReportsError50) {
    host->SetNoModuleArray();
    // The overload without an argument is needed, as the other one would install a module array
    // again.
    Bind();
    ExpectReport(kReport50);
}

TEST_F(BindingTest, LaterMatchReplacesAnEarlierOne) {
    LoadedCopy full(L"partbank");
    LoadedCopy noCloseDB(L"partbank_noCloseDB");
    Bind({Entry(u"partbank.dll", noCloseDB), Entry(u"PARTBANK.DLL", full)});
    ExpectReport(std::nullopt);
    // The reversed order is what proves the rule: the first call would also pass if a complete
    // library were preferred, whereas here the incomplete one wins because it comes last.
    Bind({Entry(u"partbank.dll", full), Entry(u"partbank.dll", noCloseDB)});
    ExpectReport(kReport52);
}

TEST_F(BindingTest, KeepsTheLibraryOfAnEarlierCallWhenNoEntryMatches) {
    LoadedCopy full(L"partbank");
    LoadedCopy noReadNumDB(L"partbank_noReadNumDB");
    FakeModule compo(L"fakecompo");
    const ModuleSetup other{u"fakecompo.dll", compo.handle(), 0x0C000001};
    Bind({other, Entry(u"partbank.dll", full)});
    ExpectReport(std::nullopt);
    Bind({other});
    ExpectReport(std::nullopt);
    Bind({Entry(u"partbank.dll", noReadNumDB)});
    ExpectReport(kReport53);
    // The kept library is checked anew on each call: error 53 is reported again although this
    // array no longer lists the library.
    Bind({other});
    ExpectReport(kReport53);
}

TEST_F(BindingTest, SkipsTheReportWhenTheHostGivesNoBlock) {
    LoadedCopy library(L"partbank_noLoadDB");
    host->SetModules({Entry(u"partbank.dll", library)});
    // The count starts at 1 with the fresh host, so this hits the report's own HM_ALLOC, which the
    // missing LoadDB provokes.
    host->failAllocAt = 1;
    Bind();
    // A single message means that neither HM_SHOWTEXT nor HM_FREE followed with a null block.
    ASSERT_EQ(host->messages.size(), 1u);
    EXPECT_EQ(host->messages[0].msg, UINT{HM_ALLOC});
    EXPECT_TRUE(host->shownTexts.empty());
}

}  // namespace
}  // namespace wintest
