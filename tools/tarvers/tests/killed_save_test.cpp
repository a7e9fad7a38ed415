// tarvers convert killed with SIGKILL at random moments, as a machine that goes
// down or a user's kill -9 would: the target is always whole, the previous file
// or the new one, and the next save of the target removes the temporary file
// that the killed one left.  The same for the worker of upgrade --in-place,
// whose file is saved, checked and only then put in the source's place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive_fixtures.h"
#include "base/save_temporary.h"
#include "scratch.h"
#include "tool_runner.h"

namespace tarvers::host {
namespace {

using Clock = std::chrono::steady_clock;
using test::RunTool;
using test::ToolRun;

constexpr int kKills = 30;

// The whole file in one read: the circuits here are 20 MB.
std::string ReadText(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        text.resize(static_cast<size_t>(st.st_size));
        if (::read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) text.clear();
    }
    if (fd >= 0) ::close(fd);
    return text;
}

// Converts `source` to `target`, whole: the file that it makes, and how long it took.
std::pair<std::string, double> ConvertedWhole(const std::string& source, const std::string& target) {
    const auto start = Clock::now();
    const ToolRun run = RunTool({"convert", source, target});
    EXPECT_EQ(run.status, 0) << run.all();
    return {ReadText(target), std::chrono::duration<double>(Clock::now() - start).count()};
}

// Whether a save of target.cir in `out` has made its temporary file.
bool SaveUnderWay(const tarvers::test::TempDir& out) {
    for (const std::string& name : out.Entries())
        if (IsSaveTemporaryOf(name, "target.cir")) return true;
    return false;
}

// Whether `out` holds a temporary of the save of target.cir beside it; anything
// else there is a fault.
bool HoldsATemporaryOfTheTarget(const tarvers::test::TempDir& out) {
    bool left = false;
    for (const std::string& name : out.Entries()) {
        if (name == "target.cir") continue;
        EXPECT_TRUE(IsSaveTemporaryOf(name, "target.cir")) << name << " is no temporary of the save";
        left = true;
    }
    return left;
}

TEST(KilledSave, LeavesTheTargetWholeAndTheNextSaveRemovesItsTemporary) {
    tarvers::test::TempDir dir;
    // A circuit whose save takes long enough to be killed in the middle: 20 MB.
    const std::string big = dir.File("big.cir");
    build::WriteFile(big, test::PartsFile(7, 3000));
    const std::string small = test::SamplesPath() + "/amplifier-v7.cir";
    tarvers::test::TempDir out;
    const std::string target = out.File("target.cir");

    // The two files that the target may hold: each conversion made whole once.
    const auto [bigSaved, bigSeconds] = ConvertedWhole(big, target);
    const std::string smallSaved = ConvertedWhole(small, target).first;
    ASSERT_NE(bigSaved, smallSaved);

    // Half of the kills come at any moment of the run, the others once the save
    // has made its temporary file, a random number of looks later.
    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> moment(0.0, bigSeconds);
    std::uniform_int_distribution<int> looks(0, 2);
    int killed = 0;
    int leftTemporary = 0;
    for (int run = 0; run < kKills; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string before = ReadText(target);
        const auto deadline = Clock::now() + std::chrono::duration<double>(moment(random));
        int wait = looks(random);
        auto due = [&](const std::string&) {
            if (run % 2 == 0) return Clock::now() >= deadline;
            return SaveUnderWay(out) && wait-- == 0;
        };
        const ToolRun cut = test::RunToolAndSignal({"convert", big, target}, {}, due, SIGKILL);
        if (cut.signal == SIGKILL) ++killed;

        const std::string now = ReadText(target);
        EXPECT_TRUE(now == before || now == bigSaved) << "the target is neither the old file nor the new one";
        leftTemporary += HoldsATemporaryOfTheTarget(out) ? 1 : 0;

        // The next save of the target, whole, removes what the killed one left.
        const ToolRun next = RunTool({"convert", run % 2 == 0 ? small : big, target});
        ASSERT_EQ(next.status, 0) << next.all();
        EXPECT_EQ(out.Entries(), std::vector<std::string>{"target.cir"});
        EXPECT_EQ(ReadText(target), run % 2 == 0 ? smallSaved : bigSaved);
    }
    std::printf("%d of %d runs killed, %d of them in the middle of the save\n", killed, kKills, leftTemporary);
    // Some kills must have met the save, or the test showed nothing.
    EXPECT_GT(leftTemporary, 0);
}

// What a run of upgrade does to its one worker: once the worker runs, kills it
// `wait` later; counts in `staged` a kill that found a temporary of the save
// beside the source in `in`.
std::function<bool(pid_t, const std::string&)> KillTheWorkerAfter(std::chrono::duration<double> wait,
                                                                  const tarvers::test::TempDir& in, int& staged) {
    return [wait, &in, &staged](pid_t tool, const std::string&) {
        const std::vector<pid_t> workers = test::ChildrenOf(tool);
        if (workers.empty()) return false;
        std::this_thread::sleep_for(wait);
        ::kill(workers.front(), SIGKILL);
        for (const std::string& name : in.Entries())
            if (name.find(".~tarvers-") != std::string::npos) return ++staged, true;
        return true;
    };
}

// The outcome of the one file of the report at `path`.
std::string OnlyOutcome(const std::string& path) {
    const nlohmann::json files = nlohmann::json::parse(ReadText(path)).at("files");
    EXPECT_EQ(files.size(), 1u) << files.dump(2);
    return files.empty() ? std::string() : files.at(0).at("outcome").get<std::string>();
}

// The worker of an in-place upgrade killed at any moment of its file: the
// source is always whole, the original or its conversion, the report says
// which, and nothing else is left in the folder, neither the staged file nor
// the plug-in's temporary of the save onto it, nor a backup of a file that
// was not replaced.
TEST(KilledSave, AnInPlaceWorkerLeavesTheSourceWholeAndNothingBesideIt) {
    tarvers::test::TempDir in;
    const std::string source = in.File("big.cir");
    build::WriteFile(source, test::PartsFile(5, 3000));
    const std::string original = ReadText(source);
    tarvers::test::TempDir dir;
    const std::string report = dir.File("report.json");

    // The converted file, and how long a whole run takes.
    const auto start = Clock::now();
    ASSERT_EQ(RunTool({"upgrade", in.Path(), dir.File("whole"), "--jobs", "1"}).status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string converted = ReadText(dir.File("whole/big.cir"));
    ASSERT_NE(converted, original);

    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> moment(0.0, seconds);
    int replaced = 0;
    int kept = 0;
    int staged = 0;  // kills that found a temporary of the file beside it
    for (int run = 0; run < kKills; ++run) {
        const bool backup = run % 2 == 1;
        SCOPED_TRACE("run " + std::to_string(run) + (backup ? ", with --backup" : ""));
        build::WriteFile(source, build::Bytes(original.begin(), original.end()));
        const auto wait = std::chrono::duration<double>(moment(random));
        std::vector<std::string> args{"upgrade",   "--in-place", in.Path(),  "--jobs", "1",
                                      "--timeout", "0",          "--report", report};
        if (backup) args.push_back("--backup");
        // Once the worker runs, it is killed a random time later.
        const ToolRun cut = test::RunToolActing(args, {}, KillTheWorkerAfter(wait, in, staged));
        ASSERT_TRUE(cut.status == 0 || cut.status == 1) << cut.all();

        const std::string now = ReadText(source);
        const bool isNew = now == converted;
        EXPECT_TRUE(isNew || now == original) << "the source is neither the original nor its conversion";
        (isNew ? replaced : kept) += 1;
        EXPECT_EQ(OnlyOutcome(report), isNew ? "converted" : "failed");
        std::vector<std::string> left{"big.cir"};
        if (isNew && backup) left.push_back("big.cir.bak");
        EXPECT_EQ(in.Entries(), left);
        if (isNew && backup) {
            EXPECT_EQ(ReadText(source + ".bak"), original);
        }
        ::unlink((source + ".bak").c_str());
    }
    std::printf(
        "%d of %d kills left the original in place (%d of them with a temporary beside it), %d came "
        "after its replacement\n",
        kept, kKills, staged, replaced);
    // Some kills must have met the staged save, or the test showed nothing.
    EXPECT_GT(staged, 0);
}

}  // namespace
}  // namespace tarvers::host
