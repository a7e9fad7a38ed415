// What every command does alike: "-" reads a circuit from standard input,
// -o names where a command writes, -q keeps quiet, several files for show, and
// JSON for about and modules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "base/save_temporary.h"
#include "scratch.h"
#include "tool_runner.h"

namespace tarvers::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RunTool;
using test::ToolRun;

std::string Sample(const std::string& name) {
    return test::SamplesPath() + "/" + name;
}

// The components of a circuit as show --json gives them.
json Components(const std::string& path) {
    const ToolRun run = RunTool({"show", path, "--json"});
    EXPECT_EQ(run.status, 0) << run.all();
    return run.status == 0 ? json::parse(run.out).at("components") : json();
}

// Each command that reads a circuit, and what it writes ("" for standard output).
struct Reader {
    const char* name;
    std::vector<std::string> args;  // IN is appended to them, then `out` when it is not empty
    const char* out;
};
const Reader kReaders[] = {
    {"show", {"show", "--json"}, ""},
    {"convert", {"convert"}, "out.cir"},
    {"render", {"render"}, "out.svg"},
    {"save-selection", {"save-selection", "--select", "V1"}, "out.cir"},
};

// Formats 3 to 5 seek to the end of the file, version 2 reads its tables in
// several passes: each must open from a pipe as from the file.
TEST(StandardInput, EveryCommandReadsACircuitFromADash) {
    for (const char* sample : {"amplifier-v7.cir", "divider-v5.cir", "oscillator-v4.cir", "first-steps-v2.cir"}) {
        for (const Reader& r : kReaders) {
            SCOPED_TRACE(std::string(r.name) + " " + sample);
            tarvers::test::TempDir dir;
            tarvers::test::TempDir temporary;
            std::vector<std::string> fromFile = r.args;
            std::vector<std::string> fromPipe = r.args;
            fromFile.push_back(Sample(sample));
            fromPipe.push_back("-");
            if (*r.out != '\0') {
                fromFile.push_back(dir.File(std::string("file-") + r.out));
                fromPipe.push_back(dir.File(std::string("pipe-") + r.out));
            }
            const ToolRun file = RunTool(fromFile);
            test::RunOptions piped = test::WithInput(test::ReadText(Sample(sample)));
            piped.env = {{"TMPDIR", temporary.Path()}};
            const ToolRun pipe = RunTool(fromPipe, piped);
            ASSERT_EQ(file.status, 0) << file.all();
            ASSERT_EQ(pipe.status, 0) << pipe.all();
            EXPECT_TRUE(temporary.Entries().empty());
            if (std::string(r.name) == "show") {
                EXPECT_EQ(json::parse(pipe.out).at("file"), "standard input");
                EXPECT_EQ(json::parse(pipe.out).at("components"), json::parse(file.out).at("components"));
                continue;
            }
            EXPECT_EQ(pipe.out.rfind("standard input (format ", 0), 0) << pipe.out;
            if (std::string(r.name) != "render") {
                EXPECT_EQ(Components(dir.File(std::string("pipe-") + r.out)),
                          Components(dir.File(std::string("file-") + r.out)));
            }
        }
    }
}

// diff reads either side from standard input, and names it so.
TEST(StandardInput, DiffOfADashAndTheSameFileFindsTheSameCircuit) {
    for (const char* sample : {"divider-v5.cir", "first-steps-v2.cir"}) {
        SCOPED_TRACE(sample);
        const ToolRun run = RunTool({"diff", "-", Sample(sample)}, test::WithInput(test::ReadText(Sample(sample))));
        EXPECT_EQ(run.status, 0) << run.all();
        EXPECT_EQ(run.out.rfind("A standard input (format ", 0), 0) << run.out;
        EXPECT_NE(run.out.find("\nthe same circuit\n"), std::string::npos) << run.out;
    }
}

TEST(StandardInput, AnEmptyOneIsACircuitThatCannotBeOpened) {
    const ToolRun run = RunTool({"show", "-"}, test::WithInput(""));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("standard input"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("/proc/self/fd"), std::string::npos) << run.err;
}

// -o is the same as the positional form, for each command that writes a file.
TEST(OutputOption, NamesWhereEveryCommandWrites) {
    tarvers::test::TempDir dir;
    fs::create_directories(dir.File("src"));
    fs::copy_file(Sample("filter-v6.cir"), dir.File("src/filter.cir"));
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"convert", Sample("filter-v6.cir"), "-o", dir.File("a.cir")}, "a.cir"},
        {{"save-selection", Sample("amplifier-v7.cir"), "--output", dir.File("b.cir")}, "b.cir"},
        {{"render", Sample("filter-v6.cir"), "-o", dir.File("c.svg")}, "c.svg"},
        {{"render", Sample("filter-v6.cir"), dir.File("d.svg")}, "d.svg"},
        {{"upgrade", dir.File("src"), "-o", dir.File("dest")}, "dest/filter.cir"},
    };
    for (const auto& [args, written] : cases) {
        SCOPED_TRACE(args[0] + " " + written);
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 0) << run.all();
        EXPECT_TRUE(fs::is_regular_file(dir.File(written)));
    }
}

// A reader that closes standard output early (as `head` does) makes the
// command fail with a message, leaving nothing in the temporary folder; the
// circuit is large enough that no pipe holds all of what is written.
TEST(ClosedStandardOutput, FailsTheCommandAndLeavesNothing) {
    tarvers::test::TempDir dir;
    tarvers::test::TempDir temporary;
    const std::string big = dir.File("big.cir");
    build::WriteFile(big, test::PartsFile(7, 400));
    std::string resistors = "R1";
    for (int i = 2; i <= 200; ++i) resistors += ",R" + std::to_string(i);
    const std::vector<std::vector<std::string>> commands = {{"convert", big, "-"},
                                                            {"save-selection", big, "-", "--select", resistors},
                                                            {"render", big, "-"},
                                                            {"show", "--json", big}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> args{"-c", "\"$0\" \"$@\" | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}",
                                      test::ToolPath()};
        args.insert(args.end(), command.begin(), command.end());
        test::RunOptions options = test::WithProgram("/bin/bash");
        options.env = {{"TMPDIR", temporary.Path()}};
        const ToolRun run = RunTool(args, options);
        EXPECT_EQ(run.status, 1) << run.all();
        EXPECT_NE(run.err.find("tarvers: standard output was closed before all of it was written\n"), std::string::npos)
            << run.err;
        EXPECT_TRUE(temporary.Entries().empty());
    }
}

// A command stopped (Ctrl-C) while a reader that takes its time holds up the
// copy to standard output leaves nothing in the temporary folder either.  The
// reader is a FIFO that the test opens and never reads, of one page, so the copy
// stops once it is full; the first byte in it says the copy has begun.
TEST(StoppedWhileWritingToStandardOutput, LeavesNothingInTheTemporaryFolder) {
    tarvers::test::TempDir dir;
    tarvers::test::TempDir temporary;
    const std::string big = dir.File("big.cir");
    build::WriteFile(big, test::PartsFile(7, 400));
    const std::vector<std::vector<std::string>> commands = {
        {"convert", big, "-"}, {"save-selection", big, "-", "--select", "R1,R2"}, {"render", big, "-"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const std::string fifo = dir.File(command[0] + ".fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
        std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" >\"$FIFO\"", test::ToolPath()};
        args.insert(args.end(), command.begin(), command.end());
        test::RunOptions options = test::WithProgram("/bin/bash");
        options.env = {{"TMPDIR", temporary.Path()}, {"FIFO", fifo}};
        const ToolRun run = test::RunToolActing(args, options, [&](pid_t tool, const std::string&) {
            int waiting = 0;
            if (::ioctl(reader, FIONREAD, &waiting) != 0 || waiting == 0) return false;
            ::kill(tool, SIGINT);
            return true;
        });
        ::close(reader);
        EXPECT_EQ(run.signal, SIGINT) << run.all();
        EXPECT_TRUE(temporary.Entries().empty());
    }
}

// Whether a folder below `temporary` holds a temporary file of the save of
// converted.cir: a save to standard output under way.
bool SavingToStandardOutput(const tarvers::test::TempDir& temporary) {
    std::error_code ignored;
    for (const fs::directory_entry& folder : fs::directory_iterator(temporary.Path(), ignored))
        for (const fs::directory_entry& e : fs::directory_iterator(folder.path(), ignored))
            if (IsSaveTemporaryOf(e.path().filename().string(), "converted.cir")) return true;
    return false;
}

// The same when the command is stopped in the middle of the save into the
// temporary folder, by each signal that ends a command: the kill comes once the
// save has made its temporary file.  A save quicker than the look ends whole,
// and the run is tried again.
TEST(StoppedWhileWritingToStandardOutput, InTheMiddleOfTheSaveLeavesNothing) {
    tarvers::test::TempDir dir;
    tarvers::test::TempDir temporary;
    const std::string big = dir.File("big.cir");
    build::WriteFile(big, test::PartsFile(7, 3000));
    int met = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            SCOPED_TRACE("signal " + std::to_string(signal) + ", attempt " + std::to_string(attempt));
            const ToolRun run = test::RunToolAndSignal(
                {"convert", big, "-"}, test::WithEnv({{"TMPDIR", temporary.Path()}}),
                [&](const std::string&) { return SavingToStandardOutput(temporary); }, signal);
            EXPECT_TRUE(run.signal == signal || run.status == 0) << run.all();
            EXPECT_TRUE(temporary.Entries().empty());
            if (run.signal == signal) {
                ++met;
                break;
            }
        }
    }
    EXPECT_GT(met, 0) << "no signal came during a save";
}

TEST(ClosedStandardOutput, ATemporaryFolderThatCannotBeMadeIsNamedWithTheReason) {
    tarvers::test::TempDir dir;
    const std::string missing = dir.File("no-such-folder");
    const ToolRun run = RunTool({"convert", Sample("filter-v6.cir"), "-"}, test::WithEnv({{"TMPDIR", missing}}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tarvers: standard output: no temporary folder can be made in " + missing +
                           ": No such file or directory\n");
    EXPECT_TRUE(run.out.empty());
}

TEST(Quiet, SaysNothingButFailures) {
    tarvers::test::TempDir dir;
    const ToolRun done = RunTool({"convert", "-q", Sample("filter-v6.cir"), dir.File("out.cir")});
    EXPECT_EQ(done.status, 0) << done.all();
    EXPECT_EQ(done.all(), "");
    const ToolRun failed = RunTool({"--quiet", "convert", dir.File("none.cir"), dir.File("out2.cir")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("none.cir: cannot be read"), std::string::npos) << failed.err;
}

// Each file is shown as if alone; one that fails is said and the others are
// still shown, and the status says that one failed.
TEST(Show, SeveralFiles) {
    const std::string missing = test::SamplesPath() + "/no-such.cir";
    const ToolRun text = RunTool({"show", Sample("filter-v6.cir"), missing, Sample("bridge-v3.cir")});
    EXPECT_EQ(text.status, 1);
    const size_t first = text.out.find("file          " + Sample("filter-v6.cir") + "\n");
    const size_t second = text.out.find("\n\nfile          " + Sample("bridge-v3.cir") + "\n");
    EXPECT_EQ(first, 0u) << text.out;
    EXPECT_NE(second, std::string::npos) << text.out;
    EXPECT_NE(text.err.find("no-such.cir: cannot be read"), std::string::npos) << text.err;

    const ToolRun both = RunTool({"show", "--json", Sample("filter-v6.cir"), Sample("first-steps-v2.cir")});
    ASSERT_EQ(both.status, 0) << both.all();
    const json shown = json::parse(both.out);
    ASSERT_TRUE(shown.is_array());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].at("format"), 6);
    EXPECT_EQ(shown[1].at("format"), 2);
    // The same as each shown alone: the version-2 open starts afresh.
    EXPECT_EQ(shown[1].at("components"), Components(Sample("first-steps-v2.cir")));
}

TEST(Json, AboutGivesIdentityAndBinding) {
    const ToolRun ok = RunTool({"about", "--json"});
    ASSERT_EQ(ok.status, 0) << ok.all();
    const json about = json::parse(ok.out);
    EXPECT_EQ(about.at("moduleName"), "Tarvers");
    EXPECT_EQ(about.at("version"), "V16.0");
    EXPECT_EQ(about.at("binding").at("ok"), true);

    const ToolRun without = RunTool({"about", "--json", "--without", "ReadNumDB"});
    EXPECT_EQ(without.status, 1);
    const json unbound = json::parse(without.out);
    EXPECT_EQ(unbound.at("binding").at("ok"), false);
    ASSERT_EQ(unbound.at("binding").at("reports").size(), 1u);
    EXPECT_NE(unbound.at("binding").at("reports")[0].get<std::string>().find("ReadNumDB=nil"), std::string::npos);
}

TEST(Json, ModulesGivesTheTableAsTheTextDoes) {
    const std::string manifest = std::string(TARVERS_TEST_MANIFESTS) + "/without-pointcompo.json";
    const ToolRun run = RunTool({"modules", "--json", "--modules", manifest, "--parts", TARVERS_TEST_PARTS});
    ASSERT_EQ(run.status, 0) << run.all();
    const json doc = json::parse(run.out);
    std::map<std::string, json> modules;
    for (const json& m : doc.at("modules")) modules[m.at("name")] = m;
    const json& ground = modules.at("ground.dll");
    EXPECT_EQ(ground.at("typeId"), "0x0A100011");
    EXPECT_TRUE(ground.at("manifestSlot").is_null());
    EXPECT_EQ(ground.at("numberingSlot"), 81);
    EXPECT_EQ(ground.at("exports"), json({"InitFlag"}));
    const json& scope = modules.at("scope.dll");
    EXPECT_EQ(scope.at("manifestSlot"), 5);
    EXPECT_EQ(scope.at("numberingSlot"), 6);
    EXPECT_EQ(scope.at("areaCompo"), 128);
    const json& parts = doc.at("partDatabase");
    EXPECT_EQ(parts.at("name"), "partbank.dll");
    ASSERT_EQ(parts.at("databases").size(), 1u);
    EXPECT_EQ(parts.at("databases")[0].at("file"), "DBDiode.xml");
    EXPECT_EQ(parts.at("databases")[0].at("parts"), 2);
}

}  // namespace
}  // namespace tarvers::host
