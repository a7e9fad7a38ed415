// Joining the reports of the shards of one upgrade: what the whole run would
// report, and the reports that are not the shards of one run.
#include "report_merge.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvers::host {
namespace {

using Json = MergedReport;

// The outcome has to be "converted" or "failed", since Shard uses it as a key into its counts.
Json File(const std::string& name, const std::string& outcome) {
    return {{"file", name}, {"kind", "file"},  {"outcome", outcome},
            {"version", 5}, {"components", 2}, {"seconds", 0.01}};
}

// A shard's report as upgrade writes it, with its files and counts.
Json Shard(const std::string& shard, std::vector<Json> files, double seconds) {
    Json r;
    r["report"] = "tarvers upgrade";
    r["schema"] = 2;
    r["source"] = "old";
    r["destination"] = "new";
    r["inPlace"] = false;
    r["backup"] = false;
    r["render"] = false;
    r["skipExisting"] = false;
    r["jobs"] = 4;
    r["timeout"] = 60;
    r["shard"] = shard;
    Json counts = {{"files", 0}, {"converted", 0}, {"failed", 0}};
    for (const Json& f : files) {
        counts["files"] = counts["files"].get<int>() + 1;
        // The outcome is itself the key to bump, so it must be one of those set to 0 above;
        // another would read as null and get<int>() would throw. Shard 2/3 below ends with files
        // 2, converted 1, failed 1.
        counts[f["outcome"].get<std::string>()] = counts[f["outcome"].get<std::string>()].get<int>() + 1;
    }
    r["files"] = files;
    r["interrupted"] = false;
    r["signal"] = nullptr;
    r["error"] = nullptr;
    r["counts"] = counts;
    r["seconds"] = seconds;
    r["workersStarted"] = 4;
    r["cpuSeconds"] = {{"upgrade", 0.5}, {"workers", 2.0}};
    r["peakMemoryKiB"] = 9000;
    return r;
}

// Shards and files are deliberately out of order, so a merge that only appended them would show.
// Tests change shards by position: index 0 is shard 2/3, index 1 is 1/3.
std::vector<Json> ThreeShards() {
    return {Shard("2/3", {File("b.cir", "converted"), File("sub/e.cir", "failed")}, 1.5),
            Shard("1/3", {File("d.cir", "converted"), File("a.cir", "converted")}, 2.5),
            Shard("3/3", {File("c.cir", "failed")}, 0.5)};
}

// Matches ThreeShards by position, so a message naming s1.json is about index 1.
const std::vector<std::string> kNames = {"s2.json", "s1.json", "s3.json"};

TEST(ReportMerge, GivesWhatOneRunOfTheWholeFolderReports) {
    const Json merged = MergeShardReports(ThreeShards(), kNames);
    std::vector<std::string> files;
    for (const Json& f : merged["files"]) files.push_back(f["file"]);
    // Appending in the order given would yield b, sub/e, d, a, c instead.
    EXPECT_EQ(files, (std::vector<std::string>{"a.cir", "b.cir", "c.cir", "d.cir", "sub/e.cir"}));
    // Summed over the shards as given: files 2 + 2 + 1, converted 1 + 2 + 0, failed 1 + 0 + 1.
    EXPECT_EQ(merged["counts"], Json({{"files", 5}, {"converted", 3}, {"failed", 2}}));
    EXPECT_TRUE(merged["shard"].is_null());
    EXPECT_EQ(merged["source"], "old");
    // What differs by nature: the slowest shard's time, the sums of the rest.
    EXPECT_EQ(merged["seconds"], 2.5);
    // Three shards of 4 jobs each; the worker processor time is likewise 3 * 2.0.
    EXPECT_EQ(merged["jobs"], 12);
    EXPECT_EQ(merged["workersStarted"], 12);
    EXPECT_EQ(merged["cpuSeconds"]["workers"], 6.0);
    ASSERT_EQ(merged["shards"].size(), 3u);
    // The shards' own figures stay in the order given, not by shard number, so 2/3 comes first.
    EXPECT_EQ(merged["shards"][0]["report"], "s2.json");
    EXPECT_EQ(merged["shards"][0]["shard"], "2/3");
    // The members keep the order of a report, the shards' own figures at the end.
    std::vector<std::string> members;
    // This needs a Json that keeps insertion order: with sorted keys, "backup" would come first
    // and "workersStarted" last.
    for (auto it = merged.begin(); it != merged.end(); ++it) members.push_back(it.key());
    EXPECT_EQ(members.front(), "report");
    EXPECT_EQ(members.back(), "shards");
}

TEST(ReportMerge, AnInterruptedShardMakesAnInterruptedRun) {
    std::vector<Json> shards = ThreeShards();
    // Index 2 is s3.json, the name expected before the signal.
    shards[2]["interrupted"] = true;
    shards[2]["signal"] = "SIGTERM";
    const Json merged = MergeShardReports(shards, kNames);
    EXPECT_TRUE(merged["interrupted"].get<bool>());
    EXPECT_EQ(merged["signal"], "s3.json: SIGTERM");
}

TEST(ReportMerge, RefusesWhatIsNotTheShardsOfOneRun) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Json>&)> change;
        // Looked for anywhere in the message, so a case may leave out the report's name.
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a shard missing", [](auto& s) { s.pop_back(); }, "shard 3/3 is missing"},
        {"a shard twice", [](auto& s) { s[2]["shard"] = "1/3"; }, "s3.json: shard 1/3 is given twice"},
        {"another N", [](auto& s) { s[2]["shard"] = "3/4"; }, "s3.json: a shard of 4, the others of 3"},
        {"another option", [](auto& s) { s[1]["render"] = true; }, "s1.json: its \"render\" differs"},
        {"a whole run", [](auto& s) { s[0]["shard"] = nullptr; }, "s2.json: not the report of a shard"},
        {"not a shard name", [](auto& s) { s[0]["shard"] = "2of3"; }, "not the report of a shard"},
        {"shard 0", [](auto& s) { s[0]["shard"] = "0/3"; }, "not the report of a shard"},
        {"not an upgrade's report", [](auto& s) { s[0].erase("files"); }, "s2.json: not the report of an upgrade"},
        {"another schema", [](auto& s) { s[1]["schema"] = 3; }, "s1.json: its \"schema\" differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one change can't carry over into the next.
        std::vector<Json> shards = ThreeShards();
        c.change(shards);
        try {
            MergeShardReports(shards, kNames);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run. A JSON library error isn't a std::runtime_error, so it wouldn't pass for
            // a refusal.
            ADD_FAILURE() << "joined";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tarvers::host
