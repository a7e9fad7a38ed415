// tarvers save-selection, by the stored selection and by --select, and "-" for
// standard output wherever a command writes a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "scratch.h"
#include "tool_runner.h"

namespace tarvers::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RunTool;
using test::ToolRun;

std::string Amplifier() {
    return test::SamplesPath() + "/amplifier-v7.cir";
}

json Show(const std::string& path) {
    const ToolRun run = RunTool({"show", path, "--json"});
    EXPECT_EQ(run.status, 0) << run.all();
    return run.status == 0 ? json::parse(run.out) : json::object();
}

// The labels of a document's components, and of the components that each one's links reach.
std::map<std::string, std::vector<std::string>> Links(const json& doc) {
    std::map<std::string, std::vector<std::string>> links;
    const json& components = doc.at("components");
    for (const json& c : components) {
        std::vector<std::string>& to = links[c.at("label").get<std::string>()];
        for (const json& l : c.at("links"))
            to.push_back(l.at("peerIndex").is_null()
                             ? "?"
                             : components[l.at("peerIndex").get<size_t>()].at("label").get<std::string>());
    }
    return links;
}

class SaveSelection : public ::testing::Test {
protected:
    tarvers::test::TempDir dir;
    std::string out = dir.File("out.cir");
};

TEST_F(SaveSelection, TheStoredSelectionWithItsLinksToTheRestCut) {
    const ToolRun run = RunTool({"save-selection", Amplifier(), out});
    ASSERT_EQ(run.status, 0) << run.all();
    EXPECT_NE(run.out.find("(format 7, 8 components, 1 selected) -> " + out + " (format 7, 1 component, "),
              std::string::npos)
        << run.out;
    const json doc = Show(out);
    ASSERT_EQ(doc.at("count"), 1);
    EXPECT_EQ(doc.at("components")[0].at("label"), "SC1");
    EXPECT_TRUE(doc.at("components")[0].at("links").empty());
}

TEST_F(SaveSelection, SelectChoosesExactlyTheComponentsLabelled) {
    const ToolRun run = RunTool({"save-selection", Amplifier(), out, "--select", "R1", "--select", "R2"});
    ASSERT_EQ(run.status, 0) << run.all();
    const json doc = Show(out);
    ASSERT_EQ(doc.at("count"), 2);
    // R1.0 - R2.0 stay; R1.1 to U1 and R2.1 to GND1 are cut; SC1, selected in the file, is not saved.
    const auto links = Links(doc);
    EXPECT_EQ(links.at("R1"), std::vector<std::string>{"R2"});
    EXPECT_EQ(links.at("R2"), std::vector<std::string>{"R1"});
}

// A selection that would save nothing, or a label that names nothing, writes
// nothing, to a file or to standard output.
TEST_F(SaveSelection, NothingToSaveWritesNothing) {
    struct Case {
        std::string in;
        std::vector<std::string> options;
        int status;
        std::string says;
    };
    const std::string filter = test::SamplesPath() + "/filter-v6.cir";
    const Case cases[] = {
        {Amplifier(), {"--select", "R1,X9,Y2"}, 1, "amplifier-v7.cir: no component is labelled X9, Y2\n"},
        // The file selects none of its components.
        {filter, {}, 1, "filter-v6.cir: no component is selected\n"},
        {Amplifier(), {"--select", ""}, 2, "--select: '' names no component"},
        {Amplifier(), {"--select", "R1", "--select", ","}, 2, "--select: ',' names no component"},
    };
    tarvers::test::TempDir temporary;
    for (const Case& c : cases) {
        for (const std::string& target : {out, std::string("-")}) {
            std::vector<std::string> args{"save-selection", c.in, target};
            args.insert(args.end(), c.options.begin(), c.options.end());
            SCOPED_TRACE(args.back() + " to " + target);
            const ToolRun run = RunTool(args, test::WithEnv({{"TMPDIR", temporary.Path()}}));
            EXPECT_EQ(run.status, c.status) << run.all();
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            EXPECT_TRUE(run.out.empty());
            EXPECT_FALSE(fs::exists(out));
            EXPECT_TRUE(temporary.Entries().empty());
        }
    }
}

// The same file through standard output as through a path, and nothing left
// in the temporary folder.
TEST(StandardOutput, EveryCommandThatWritesAFileTakesADash) {
    tarvers::test::TempDir dir;
    tarvers::test::TempDir temporary;
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"convert", {"convert", test::SamplesPath() + "/bridge-v3.cir"}},
        {"save-selection", {"save-selection", Amplifier(), "--select", "V1,GND1"}},
        {"render", {"render", test::SamplesPath() + "/filter-v6.cir", "-o"}},
    };
    for (const auto& [name, args] : commands) {
        SCOPED_TRACE(name);
        std::vector<std::string> toFile = args;
        std::vector<std::string> toStdout = args;
        toFile.push_back(dir.File(name));
        toStdout.push_back("-");
        const ToolRun file = RunTool(toFile, test::WithEnv({{"TMPDIR", temporary.Path()}}));
        const ToolRun piped = RunTool(toStdout, test::WithEnv({{"TMPDIR", temporary.Path()}}));
        ASSERT_EQ(file.status, 0) << file.all();
        ASSERT_EQ(piped.status, 0) << piped.all();
        // A saved record holds the host's addresses, which differ from run to
        // run: circuits compare by what an open makes of them.
        const std::string written = dir.File(name + ".piped");
        test::WriteText(written, piped.out);
        if (name == "render")
            EXPECT_TRUE(piped.out == test::ReadText(dir.File(name)));
        else
            EXPECT_EQ(Show(written).at("components"), Show(dir.File(name)).at("components"));
        EXPECT_NE(piped.err.find("-> standard output ("), std::string::npos) << piped.err;
        EXPECT_TRUE(temporary.Entries().empty());
    }
    // A failed save writes nothing to standard output.
    const ToolRun failed =
        RunTool({"convert", test::SamplesPath() + "/no-such.cir", "-"}, test::WithEnv({{"TMPDIR", temporary.Path()}}));
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.out.empty());
    EXPECT_TRUE(temporary.Entries().empty());
}

}  // namespace
}  // namespace tarvers::host
