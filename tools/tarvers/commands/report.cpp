// tarvers report RUN.json -o FILE.html: the page of an upgrade's JSON report,
// written afterwards from the report alone; tarvers report merge A.json B.json
// ... -o ALL.json: the reports of the shards of one run joined into one.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/failure.h"
#include "command.h"
#include "output_target.h"
#include "report_html.h"
#include "report_merge.h"

namespace tarvers::host {

namespace {

using Json = nlohmann::ordered_json;

// Takes the whole input in as text, parses it and checks only that it is an object with an array
// under "files". Run and Merge depend on that check, since they take the size of report["files"]
// without testing it again. Each failure leaves as a ToolError that begins with the path, so that
// with many shards the message tells which one was at fault.
Json ReadReport(const std::string& path) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw ToolError(path + ": cannot be read: " + std::strerror(errno));
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Json report;
    try {
        report = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw ToolError(path + ": not a JSON report: " + e.what());
    }
    // The order of the tests matters: operator[] on a report that is not const throws for an array
    // or a number and would insert a null "files" where the key is absent, so both cases are ruled
    // out before it is used.
    if (!report.is_object() || !report.contains("files") || !report["files"].is_array())
        throw ToolError(path + ": not the report of an upgrade (it has no list of files)");
    return report;
}

// Where a report's pictures are looked for when its paths are relative.
std::string FolderOf(const std::string& report) {
    // "runs/upgrade.json" gives "runs"; a bare "upgrade.json" has an empty parent path and gives
    // ".", and so does standard input, which has no folder.
    const std::string folder = report == "-" ? "" : std::filesystem::path(report).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Says in one line what was written. To be called after the file is complete, since its size is
// read back from the disk; the line goes to standard error when the page or report itself goes to
// standard output, so that the two do not mix.
void Written(const std::string& what, size_t files, const std::string& out, const char* kind) {
    const bool toOutput = out == "-";
    struct stat st {};
    if (!toOutput) ::stat(out.c_str(), &st);
    std::fprintf(toOutput ? stderr : stdout, "%s (%s) -> %s (%s, %s)\n", what.c_str(),
                 CountOf(files, "file", "files").c_str(), toOutput ? "standard output" : out.c_str(), kind,
                 CountOf(static_cast<uint64_t>(st.st_size), "byte", "bytes").c_str());
}

class ReportPage : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("report",
                                           "write the page of an upgrade's JSON report, or join the reports "
                                           "of the shards of one run");
        // Neither this argument nor --output is marked as required, because CLI11 would then ask
        // for them with "merge" too, which has options of its own. Run checks them instead.
        cmd->add_option("RUN.json", report_, "the report that upgrade --report wrote, - for standard input")
            ->type_name("");
        cmd->add_option("-o,--output", output_, "the page to write, - for standard output")->type_name("FILE.html");
        // The pointer is kept because it tells Run, after parsing, whether the subcommand was
        // given.
        merge_ = cmd->add_subcommand("merge",
                                     "join the reports of the shards of one upgrade into the report of the whole run");
        merge_->add_option("SHARD.json", shards_, "the report of each shard (upgrade --shard K/N --report)")
            ->required()
            ->type_name("");
        merge_->add_option("-o,--output", mergedOutput_, "the joined report, - for standard output")
            ->required()
            ->type_name("ALL.json");
        merge_->add_option("--report-html", mergedPage_, "also write the joined report as a page")
            ->type_name("FILE.html");
        cmd->require_subcommand(0, 1);
        return cmd;
    }

    int Run(const ToolServices&) override {
        // A CLI::App converts to true once it was met on the command line, so this branches to the
        // merge before the plain command's arguments are checked.
        if (*merge_) return Merge();
        if (report_.empty() || output_.empty()) {
            std::fprintf(stderr, "tarvers report: %s is required\nRun 'tarvers report --help' for more information.\n",
                         report_.empty() ? "RUN.json" : "--output");
            return kUsageError;
        }
        // Being const, the report must hold "files" when it is indexed below; ReadReport has made
        // sure of it.
        const Json report = ReadReport(report_);
        WriteReportHtml(report, output_, FolderOf(report_));
        Written(report_, report["files"].size(), output_, "HTML");
        return 0;
    }

    std::vector<Example> Examples() const override {
        return {
            {"report upgrade.json -o upgrade.html", "write the page of the report of an upgrade, to open in a browser"},
            {"report merge shard-*.json -o all.json --report-html all.html",
             "join the reports of the shards of one run, and write the page of the whole"}};
    }

private:
    static constexpr int kUsageError = 2;

    int Merge() const {
        // Tested before a shard is read, so that this mistake in the command line leaves nothing
        // written. Either output alone may be "-".
        if (mergedOutput_ == "-" && mergedPage_ == "-") {
            std::fprintf(stderr, "tarvers report merge: the report and its page cannot both go to standard output\n");
            return kUsageError;
        }
        std::vector<Json> reports;
        // Keeps the order of the command line: reports[i] was read from shards_[i], and the merge
        // gets both lists.
        for (const std::string& shard : shards_) reports.push_back(ReadReport(shard));
        Json merged;
        try {
            merged = MergeShardReports(reports, shards_);
        } catch (const std::runtime_error& e) {
            // A runtime_error of the merge is passed on as a ToolError, the type that ReadReport
            // throws as well.
            throw ToolError(e.what());
        }
        // Indented by two spaces, with text outside ASCII left as it is. The replace handler puts
        // U+FFFD for bytes that are not UTF-8, where the default handler would throw and leave no
        // report.
        WriteWholeFile(mergedOutput_, merged.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
        const std::string what = std::to_string(shards_.size()) + " shard reports";
        Written(what, merged["files"].size(), mergedOutput_, "JSON");
        if (!mergedPage_.empty()) {
            // The page is made from the merged report in memory, after the JSON was written.
            // Relative picture paths start from the folder of the first shard: for "a/1.json
            // b/2.json" that is "a".
            WriteReportHtml(merged, mergedPage_, FolderOf(shards_.front()));
            Written(what, merged["files"].size(), mergedPage_, "HTML");
        }
        return 0;
    }

    std::string report_;
    std::string output_;
    CLI::App* merge_ = nullptr;
    std::vector<std::string> shards_;
    std::string mergedOutput_;
    std::string mergedPage_;
};

}  // namespace

std::unique_ptr<Command> MakeReportCommand() {
    return std::make_unique<ReportPage>();
}

}  // namespace tarvers::host
