// Joining the reports of the shards of one upgrade (`upgrade --shard K/N`, run
// on one machine or many) into the report that one run of the whole folder
// gives: the files of every shard in name order, the counts added up.  What
// differs by nature between N runs and one (the times, the processor time,
// the memory, the workers started, the jobs) is added up or taken at its
// largest, and each shard's own figures are kept in "shards".
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarvers::host {

using MergedReport = nlohmann::ordered_json;

// Throws std::runtime_error naming the shard when the reports are not the
// shards of one run: another kind of report or schema, other options, shards of
// another N, one given twice or one missing.  `names` name the reports in the
// messages.
MergedReport MergeShardReports(const std::vector<MergedReport>& shards, const std::vector<std::string>& names);

// The members whose values differ between a run split into shards and one run
// of the whole folder, whatever the files, for those who compare the two.
const std::vector<std::string>& MembersThatDifferByNature();

}  // namespace tarvers::host
