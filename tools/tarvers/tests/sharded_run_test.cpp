// Three shards of one upgrade run side by side by GNU parallel, their reports
// joined, against one run of the whole folder: the same files converted to
// the same bytes, and the same report but for what differs by nature.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "archive_fixtures.h"
#include "report_merge.h"
#include "scratch.h"
#include "tool_runner.h"

namespace tarvers::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The report without what differs by nature between one run and N: the times
// and the like, and the order in which the files ended.
ordered_json Comparable(ordered_json report) {
    for (const std::string& member : MembersThatDifferByNature()) report.erase(member);
    ordered_json& files = report["files"];
    for (ordered_json& f : files) f.erase("seconds");
    std::sort(files.begin(), files.end(),
              [](const ordered_json& a, const ordered_json& b) { return a["file"] < b["file"]; });
    return report;
}

ordered_json Read(const std::string& path) {
    return ordered_json::parse(test::ReadText(path));
}

TEST(ShardedRun, ThreeShardsWithGnuParallelGiveWhatOneRunGives) {
    ASSERT_STRNE(TARVERS_PARALLEL, "") << "GNU parallel is not installed (apt-get install parallel)";
    tarvers::test::TempDir dir;
    const std::string src = dir.File("old");
    const std::string dest = dir.File("new");
    test::WriteMixedArchive(src, 150);

    const test::ToolRun whole =
        test::RunTool({"upgrade", src, dest, "--jobs", "3", "--report", dir.File("whole.json")});
    ASSERT_EQ(whole.status, 1) << whole.all();  // the archive holds damaged circuits
    const auto converted = test::Snapshot(dest);
    fs::rename(dest, dir.File("new-whole"));

    // The shards write into one DEST at once, as machines sharing a folder would.
    const test::ToolRun shards =
        test::RunTool({"--will-cite", "--jobs", "3", test::ToolPath(), "upgrade", src, dest, "--jobs", "1", "--shard",
                       "{}/3", "--report", dir.File("shard-{}.json"), ":::", "1", "2", "3"},
                      test::WithProgram(TARVERS_PARALLEL));
    // parallel's status: the number of shards that ended with 1, here every one.
    EXPECT_EQ(shards.status, 3) << shards.all();
    const test::ToolRun merge = test::RunTool({"report", "merge", dir.File("shard-1.json"), dir.File("shard-2.json"),
                                               dir.File("shard-3.json"), "-o", dir.File("all.json")});
    ASSERT_EQ(merge.status, 0) << merge.all();

    EXPECT_EQ(test::Snapshot(dest), converted);
    const ordered_json joined = Read(dir.File("all.json"));
    const ordered_json one = Read(dir.File("whole.json"));
    EXPECT_EQ(joined["files"].size(), 150u);
    EXPECT_EQ(Comparable(joined), Comparable(one)) << Comparable(joined).dump(1).substr(0, 3000);
    for (int k = 1; k <= 3; ++k) {
        const ordered_json shard = Read(dir.File("shard-" + std::to_string(k) + ".json"));
        EXPECT_GT(shard["files"].size(), 20u) << "shard " << k << " holds about a third of the files";
    }
}

}  // namespace
}  // namespace tarvers::host
