/*
 * Joins shard reports in two stages. MergeShardReports first has CheckShards refuse a set that is
 * not exactly shards 1 to N with the same options; the helpers that run later rely on this, for
 * instance on each report holding an array of files. It then walks the members of the first report
 * and chooses by key how the joined value comes about: a sum, a maximum, the first value that is
 * not null, a sorted list, or simply the first report's own value.
 */
#include "report_merge.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace tarvers::host {

namespace {

using Json = MergedReport;

// The options that decide what a file becomes: the shards of one run share them.
const char* const kSameInEveryShard[] = {"report", "schema", "inPlace", "backup", "render", "skipExisting", "timeout"};

struct ShardName {
    unsigned k = 0;
    unsigned n = 0;
};

// The extra %c catches trailing text: "2/4" fills two fields and passes, while "2/4x" fills three
// and is refused. A missing member reads as null and is refused too. The result always has 1 <= k
// <= n, so n is never 0, which CheckShards relies on.
ShardName ShardOf(const Json& report, const std::string& name) {
    const Json shard = report.value("shard", Json(nullptr));
    unsigned k = 0;
    unsigned n = 0;
    char tail = 0;
    if (!shard.is_string() || std::sscanf(shard.get<std::string>().c_str(), "%u/%u%c", &k, &n, &tail) != 2 || k < 1 ||
        k > n)
        throw std::runtime_error(name + ": not the report of a shard (its \"shard\" is " + shard.dump() + ")");
    return {k, n};
}

// `names` runs parallel to `shards` and needs an entry for each. Range, agreement on n and repeats
// are checked report by report, gaps only at the end: 1/3 and 3/3 alone pass the first loop, then
// fail at k = 2.
void CheckShards(const std::vector<Json>& shards, const std::vector<std::string>& names) {
    std::set<unsigned> seen;
    unsigned n = 0;
    for (size_t i = 0; i < shards.size(); ++i) {
        const Json& r = shards[i];
        if (!r.is_object() || !r.contains("files") || !r["files"].is_array())
            throw std::runtime_error(names[i] + ": not the report of an upgrade (it has no list of files)");
        // A member absent from both reports compares as null with null and passes. Reading
        // shards[0] is sound here because the first round of the loop has already found it to be
        // an object.
        for (const char* key : kSameInEveryShard)
            if (r.value(key, Json(nullptr)) != shards[0].value(key, Json(nullptr)))
                throw std::runtime_error(names[i] + ": its \"" + key + "\" differs from that of " + names[0] +
                                         ": not a shard of the same run");
        const ShardName s = ShardOf(r, names[i]);
        // 0 means that no report has set n yet.
        if (n != 0 && s.n != n)
            throw std::runtime_error(names[i] + ": a shard of " + std::to_string(s.n) + ", the others of " +
                                     std::to_string(n));
        n = s.n;
        if (!seen.insert(s.k).second)
            throw std::runtime_error(names[i] + ": shard " + std::to_string(s.k) + "/" + std::to_string(n) +
                                     " is given twice");
    }
    for (unsigned k = 1; k <= n; ++k)
        if (seen.count(k) == 0)
            throw std::runtime_error("shard " + std::to_string(k) + "/" + std::to_string(n) +
                                     " is missing: the joined report would not be the whole run");
}

double Number(const Json& r, const char* key) {
    const auto it = r.find(key);
    return it != r.end() && it->is_number() ? it->get<double>() : 0;
}

// Counts and processor times added up, member by member, in the first's order.
Json Sum(const std::vector<Json>& shards, const char* member) {
    // Integers are added as int64_t so that counts stay whole numbers in the JSON. A member that a
    // shard lacks adds nothing: {"a": 3} and {"a": 2, "b": 1} give {"a": 5, "b": 1}. Values that
    // are not numbers are left out.
    Json sum = Json::object();
    for (const Json& r : shards) {
        const Json part = r.value(member, Json::object());
        if (!part.is_object()) continue;
        for (auto it = part.begin(); it != part.end(); ++it) {
            if (!it->is_number()) continue;
            if (it->is_number_integer())
                sum[it.key()] = sum.value(it.key(), int64_t{0}) + it->get<int64_t>();
            else
                sum[it.key()] = sum.value(it.key(), 0.0) + it->get<double>();
        }
    }
    return sum;
}

// Null only when no report has the member; one that is present but not a number counts as 0.
// Shards that took 40 and 55 seconds give 55.
Json Largest(const std::vector<Json>& shards, const char* member) {
    double most = 0;
    bool any = false;
    for (const Json& r : shards) {
        any = any || r.contains(member);
        most = std::max(most, Number(r, member));
    }
    return any ? Json(most) : Json(nullptr);
}

// A text gets its report's name in front, so that the joined report still tells which shard it
// came from; other values pass unchanged.
Json FirstNotNull(const std::vector<Json>& shards, const std::vector<std::string>& names, const char* member) {
    for (size_t i = 0; i < shards.size(); ++i) {
        const Json v = shards[i].value(member, Json(nullptr));
        if (!v.is_null()) return v.is_string() ? Json(names[i] + ": " + v.get<std::string>()) : v;
    }
    return nullptr;
}

Json FilesInNameOrder(const std::vector<Json>& shards) {
    Json files = Json::array();
    for (const Json& r : shards)
        for (const Json& f : r["files"]) files.push_back(f);
    // Names compare byte by byte, and an entry without "file" sorts first as an empty name. The
    // stable sort keeps entries of equal name in the order of the shards, so the same input gives
    // the same report.
    std::stable_sort(files.begin(), files.end(),
                     [](const Json& a, const Json& b) { return a.value("file", "") < b.value("file", ""); });
    return files;
}

// A member the report lacks is written as null, so the summaries all have the same members in the
// same order.
Json ShardSummary(const Json& r, const std::string& name) {
    Json s;
    s["report"] = name;
    for (const char* key : {"shard", "source", "destination", "jobs", "seconds", "counts"})
        s[key] = r.value(key, Json(nullptr));
    return s;
}

}  // namespace

const std::vector<std::string>& MembersThatDifferByNature() {
    static const std::vector<std::string> kMembers = {"jobs",       "seconds",       "startupSeconds", "workersStarted",
                                                      "cpuSeconds", "peakMemoryKiB", "shard",          "shards"};
    return kMembers;
}

MergedReport MergeShardReports(const std::vector<MergedReport>& shards, const std::vector<std::string>& names) {
    if (shards.empty()) throw std::runtime_error("no report to join");
    CheckShards(shards, names);
    bool interrupted = false;
    int64_t jobs = 0;
    int64_t workers = 0;
    for (const Json& r : shards) {
        interrupted = interrupted || r.value("interrupted", false);
        jobs += static_cast<int64_t>(Number(r, "jobs"));
        workers += static_cast<int64_t>(Number(r, "workersStarted"));
    }
    // The first shard's members in its order, each with the value of the whole run.
    Json merged;
    for (auto it = shards[0].begin(); it != shards[0].end(); ++it) {
        const std::string& key = it.key();
        // Null keeps a joined report from being taken for a shard: ShardOf refuses it if it is
        // given to a later join.
        if (key == "shard")
            merged[key] = nullptr;
        else if (key == "files")
            merged[key] = FilesInNameOrder(shards);
        else if (key == "interrupted")
            merged[key] = interrupted;
        else if (key == "signal" || key == "error")
            merged[key] = FirstNotNull(shards, names, key.c_str());
        else if (key == "counts" || key == "cpuSeconds")
            merged[key] = Sum(shards, key.c_str());
        else if (key == "seconds" || key == "startupSeconds" || key == "peakMemoryKiB")
            merged[key] = Largest(shards, key.c_str());
        else if (key == "jobs")
            merged[key] = jobs;
        else if (key == "workersStarted")
            merged[key] = workers;
        else
            merged[key] = it.value();
    }
    Json list = Json::array();
    for (size_t i = 0; i < shards.size(); ++i) list.push_back(ShardSummary(shards[i], names[i]));
    merged["shards"] = list;
    return merged;
}

}  // namespace tarvers::host
