// The options every command takes reach every command that reads a circuit,
// and every worker of upgrade however it starts: each run below must produce
// what its options ask for, not what the defaults give.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "manifest.h"
#include "scratch.h"
#include "tool_options.h"
#include "tool_runner.h"

namespace tarvers::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RunOptions;
using test::RunTool;
using test::ToolRun;

ToolOptions Parsed(std::vector<std::string> args) {
    CLI::App app;
    ToolOptions options;
    options.AddTo(app);
    std::reverse(args.begin(), args.end());
    app.parse(args);
    return options;
}

TEST(ToolOptions, TurnBackIntoTheArgumentsThatGiveThemAgain) {
    tarvers::test::TempDir dir;
    test::WriteText(dir.File("my modules.json"), "{}");
    ToolOptions quiet;
    quiet.library = "lib/libtarvers.so";
    quiet.modules = dir.File("my modules.json");
    quiet.parts = dir.Path();
    quiet.verbosity = Verbosity::Quiet;
    ToolOptions verbose = quiet;
    verbose.verbosity = Verbosity::Verbose;
    for (const ToolOptions& given : {ToolOptions{}, quiet, verbose}) EXPECT_TRUE(Parsed(given.ToArguments()) == given);
    // A field added to the options must be added to ToArguments and == too.
    static_assert(sizeof(ToolOptions) == 3 * sizeof(std::string) + sizeof(size_t), "a new option: serialise it");
}

TEST(ToolOptions, TheLaterOfQuietAndVerboseWins) {
    EXPECT_EQ(Parsed({"-q", "-v"}).verbosity, Verbosity::Verbose);
    EXPECT_EQ(Parsed({"--verbose", "--quiet"}).verbosity, Verbosity::Quiet);
}

// The every-kind version-2 circuit's diode, as a product of the tool shows it:
// its label comes from its module's entry in the manifest, its first text from
// the part database.
struct Variant {
    const char* name;
    const char* label;
    const char* text;
};
const Variant kDefaults{"defaults", "D1", "7.02E-9"};
const Variant kParts{"--parts", "D1", "9.14E-9"};
const Variant kModules{"--modules", "PD1", "7.02E-9"};

// How a command is run, and the text (JSON or SVG) of what it produced.
struct CommandCase {
    const char* name;
    std::vector<std::string> (*args)(const std::string& in, const std::string& dir, const Variant& v);
    const char* product;  // the file in dir that it wrote, or empty for its standard output
};

const CommandCase kCommands[] = {
    {"show",
     [](const std::string& in, const std::string&, const Variant&) -> std::vector<std::string> {
         return {"show", in, "--json"};
     },
     ""},
    {"convert",
     [](const std::string& in, const std::string& dir, const Variant&) -> std::vector<std::string> {
         return {"convert", in, dir + "/out.cir"};
     },
     "out.cir"},
    {"render",
     [](const std::string& in, const std::string& dir, const Variant&) -> std::vector<std::string> {
         return {"render", in, "-o", dir + "/out.svg"};
     },
     "out.svg"},
    // A label that only the variant's manifest gives.
    {"save-selection",
     [](const std::string& in, const std::string& dir, const Variant& v) -> std::vector<std::string> {
         return {"save-selection", in, dir + "/out.cir", "--select", v.label};
     },
     "out.cir"},
    // Its workers are the tool started afresh, with the options upgrade got.
    {"upgrade",
     [](const std::string& in, const std::string& dir, const Variant&) -> std::vector<std::string> {
         return {"upgrade", fs::path(in).parent_path().string(), dir + "/dest", "-j", "1"};
     },
     "dest/every-kind-v2.cir"},
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class CommonOptions : public ::testing::TestWithParam<CommandCase> {
protected:
    CommonOptions() {
        fs::create_directories(dir.File("src"));
        fs::copy_file(test::SamplesPath() + "/every-kind-v2.cir", in);
        json manifest = json::parse(DefaultManifestText());
        for (json& m : manifest.at("modules"))
            if (m.at("name") == "pndiode.dll") m["makeCompo"]["prefix"] = "PD";
        test::WriteText(modules, manifest.dump());
    }

    // What the command produced with `extra` options, as text; fails the test
    // when the command failed.
    std::string Product(const Variant& v, std::vector<std::string> extra, const RunOptions& run = {}) {
        const CommandCase& c = GetParam();
        const std::string out = dir.File(std::string("run-") + v.name + std::to_string(runs_++));
        fs::create_directories(out);
        std::vector<std::string> args = c.args(in, out, v);
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun r = RunTool(args, run);
        EXPECT_EQ(r.status, 0) << r.all();
        if (std::string(c.product).empty()) return r.out;
        const std::string written = out + "/" + c.product;
        if (fs::path(written).extension() == ".svg") return test::ReadText(written);
        const ToolRun shown = RunTool({"show", written, "--json"});
        EXPECT_EQ(shown.status, 0) << shown.all();
        return shown.out;
    }

    static void ExpectShows(const std::string& product, const Variant& v) {
        SCOPED_TRACE(v.name);
        EXPECT_NE(product.find(v.text), std::string::npos) << product.substr(0, 2000);
        for (const Variant* other : {&kDefaults, &kParts, &kModules})
            if (std::string(other->text) != v.text) {
                EXPECT_EQ(product.find(other->text), std::string::npos) << product.substr(0, 2000);
            }
        const bool prefixed = std::string(v.label) == "PD1";
        EXPECT_EQ(product.find("PD1") != std::string::npos, prefixed);
        EXPECT_NE(product.find(v.label), std::string::npos);
    }

    tarvers::test::TempDir dir;
    const std::string in = dir.File("src/every-kind-v2.cir");
    const std::string modules = dir.File("pd-modules.json");
    int runs_ = 0;
};

TEST_P(CommonOptions, ChangeWhatTheCommandProduces) {
    const std::string parts = TARVERS_TEST_PARTS;
    ExpectShows(Product(kDefaults, {}), kDefaults);
    ExpectShows(Product(kParts, {"--parts", parts}), kParts);
    ExpectShows(Product(kModules, {"--modules", modules}), kModules);
    // A plug-in named by --library is loaded by every process, whatever the environment names.
    ExpectShows(Product(kDefaults, {"--library", TARVERS_PLUGIN},
                        test::WithEnv({{"TARVERS_LIBRARY", dir.File("no-such-plugin.so")}})),
                kDefaults);
}

INSTANTIATE_TEST_SUITE_P(EveryCommandThatReadsACircuit, CommonOptions, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The options before the command's name are the same options.
TEST(CommonOptionsInFront, AreTakenAsAfterTheCommand) {
    const ToolRun r =
        RunTool({"--parts", TARVERS_TEST_PARTS, "show", test::SamplesPath() + "/every-kind-v2.cir", "--json"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_NE(r.out.find(kParts.text), std::string::npos);
}

}  // namespace
}  // namespace tarvers::host
