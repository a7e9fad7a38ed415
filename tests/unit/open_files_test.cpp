// What an open does with files besides reading its circuit: nothing.  No file or
// folder appears in the temporary folder, in the current folder or beside the
// circuit, neither while the modules run nor afterwards, whatever the version.
// And a circuit that shrinks while it is being read fails the open cleanly.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "diagnosed.h"
#include "v2_fixture.h"

namespace tarvers::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kType = 0x0A0A0A0A;  // the component type of the circuits of formats 3 to 7
constexpr size_t kAreaBytes = 24;

// A circuit of every version with what makes its reader take the most paths:
// area data and a side block for formats 3 to 7; for version 2 part files, one
// of them shared by two entries, and an equation file.
Bytes CircuitOf(int version, size_t components = 3) {
    if (version == 2) {
        build::V2Circuit c;
        for (size_t k = 0; k < components; ++k) {
            v2::Kind8Part part{};
            part.Real8 = 1.5 + static_cast<double>(k);
            c.components.push_back(V2EntryWithPart(8, static_cast<uint8_t>(k % 2 + 1), 'R', build::BytesOf(part)));
        }
        build::V2Equation eq;
        eq.entry.Letter = 'E';
        eq.entry.Serial = 1;
        eq.file = Bytes(20, 0x22);
        c.equations = {eq};
        return build::BuildV2(c);
    }
    build::Circuit c;
    for (size_t k = 0; k < components; ++k) {
        build::Component comp = Comp(kType, static_cast<uint16_t>(k + 1));
        comp.area = Filled(kAreaBytes, static_cast<uint8_t>(k));
        AddSide(comp, kType, Filled(8, 0x30));
        c.components.push_back(comp);
    }
    return build::Build(version, c);
}

// The eleven modules of version 2 and the one module of the other formats'
// circuits, in one module table, with temporary folders that nothing else uses.
class OpenFiles : public V2Fixture, public ::testing::WithParamInterface<std::tuple<int, bool>> {
protected:
    OpenFiles() : module(Module(kType)) {
        module.memDonDll = 8;
        module.areaCompo = static_cast<int32_t>(kAreaBytes);
        module.Without(EntryPoint::OpenCompo);  // the area data come from the file
    }
    int Version() const { return std::get<0>(GetParam()); }
    bool Merge() const { return std::get<1>(GetParam()); }
    std::vector<FakeModule*> AllModules() {
        std::vector<FakeModule*> all{&module};
        for (auto& [type, m] : modules) all.push_back(m);
        return all;
    }

    FakeModule& module;
};

// Everything in the folders that an open could write to, by folder.
std::vector<std::string> Contents(const std::vector<const TempDir*>& folders) {
    std::vector<std::string> all;
    for (const TempDir* folder : folders)
        for (const std::string& e : folder->Entries()) all.push_back(folder->Path() + "/" + e);
    return all;
}

TEST_P(OpenFiles, AnOpenOfEveryVersionMakesNoFileOrFolderAnywhere) {
    TempDir temp;
    TempDir cwd;
    // TMPDIR is the one that Linux programs follow; TMP and TEMP as well, for
    // any code that asks as a Windows program would.
    ScopedEnv inTmpdir("TMPDIR", temp.Path());
    ScopedEnv inTmp("TMP", temp.Path());
    ScopedEnv inTemp("TEMP", temp.Path());
    const fs::path old = fs::current_path();
    fs::current_path(cwd.Path());
    std::vector<std::string> during;
    size_t calls = 0;
    for (FakeModule* m : AllModules())
        m->onEveryCall = [&] {
            ++calls;
            for (const std::string& e : Contents({&temp, &cwd})) during.push_back(e);
        };
    if (Merge()) host.AddRecord(WithoutBlocks(Comp(kType, 9).rec));

    const uint8_t result = OpenBytes(CircuitOf(Version()), Merge());
    fs::current_path(old);

    EXPECT_EQ(result, 0);
    EXPECT_GT(calls, 0u);
    EXPECT_TRUE(during.empty()) << "while the modules ran: " << during.front();
    EXPECT_TRUE(Contents({&temp, &cwd}).empty()) << Contents({&temp, &cwd}).front();
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"circuit.trvc"});
    ExpectHostClean();
}

const auto kEveryVersionPlainAndMerge = ::testing::Combine(::testing::Values(2, 3, 4, 5, 6, 7), ::testing::Bool());

std::string VersionAndMode(const ::testing::TestParamInfo<std::tuple<int, bool>>& p) {
    return "v" + std::to_string(std::get<0>(p.param)) + (std::get<1>(p.param) ? "_merge" : "_open");
}

INSTANTIATE_TEST_SUITE_P(Versions, OpenFiles, kEveryVersionPlainAndMerge, VersionAndMode);

// Another program cuts the circuit short while it is being read: a module's call
// in the middle of the open truncates it.  The open fails with the offset where
// the file ended, and what it read before stays as the host saw it.
class ShrinkingFile : public OpenFiles {};

TEST_P(ShrinkingFile, ACircuitCutShortWhileItIsReadFailsTheOpenCleanly) {
    // Far more than the reader takes in one read, so that it goes back to the
    // file after the cut.
    const Bytes whole = CircuitOf(Version(), Version() == 2 ? 200 : 400);
    bool cut = false;
    for (FakeModule* m : AllModules())
        m->onEveryCall = [&] {
            if (cut) return;
            cut = true;
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(whole.size() / 2)), 0);
        };
    if (Merge()) host.AddRecord(WithoutBlocks(Comp(kType, 9).rec));
    const uint16_t before = host.doc.Count;

    Said said = Diagnosed([&] { return OpenBytes(whole, Merge()); });

    EXPECT_TRUE(cut);
    if (Version() == 2) {
        // The version-2 reader is done with the file before the first module call.
        EXPECT_EQ(said.result, 0) << said.reason;
        EXPECT_EQ(host.doc.Count, before + 200);
    } else {
        EXPECT_EQ(said.result, 1);
        // Where the file ended, and what the reader needed there.
        EXPECT_TRUE(std::regex_search(said.reason, std::regex("^Tarvers: format [3-7]: the file is [0-9,]+ bytes "
                                                              "long; [a-z ]+ needs? bytes [0-9,]+ to [0-9,]+\n$")))
            << said.reason;
        EXPECT_EQ(host.doc.Count, before);
    }
    ExpectHostClean();
}

INSTANTIATE_TEST_SUITE_P(Versions, ShrinkingFile, kEveryVersionPlainAndMerge, VersionAndMode);

}  // namespace
}  // namespace tarvers::test
