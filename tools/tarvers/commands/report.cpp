// tarvers report RUN.json -o FILE.html: the page of an upgrade's JSON report,
// written afterwards from the report alone.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "command.h"
#include "report_html.h"

namespace tarvers::host {

namespace {

using Json = nlohmann::ordered_json;

Json ReadReport(const std::string& path) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw ToolError(path + ": cannot be read");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Json report;
    try {
        report = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw ToolError(path + ": not a JSON report: " + e.what());
    }
    if (!report.is_object() || !report.contains("files") || !report["files"].is_array())
        throw ToolError(path + ": not the report of an upgrade (it has no list of files)");
    return report;
}

class ReportPage : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd =
            app.add_subcommand("report", "write the page of an upgrade's JSON report, to open in a browser");
        cmd->add_option("RUN.json", report_, "the report of `upgrade --report`, - for standard input")
            ->required()
            ->type_name("");
        cmd->add_option("-o,--output", output_, "the page to write, - for standard output")
            ->required()
            ->type_name("FILE.html");
        return cmd;
    }

    int Run(const ToolServices&) override {
        const Json report = ReadReport(report_);
        // Pictures named relatively are looked for beside the report too.
        const std::string folder = report_ == "-" ? "." : std::filesystem::path(report_).parent_path().string();
        WriteReportHtml(report, output_, folder.empty() ? "." : folder);
        const bool toOutput = output_ == "-";
        struct stat st {};
        if (!toOutput) ::stat(output_.c_str(), &st);
        std::fprintf(toOutput ? stderr : stdout, "%s (%zu files) -> %s (HTML, %lld bytes)\n", report_.c_str(),
                     report["files"].size(), toOutput ? "standard output" : output_.c_str(),
                     static_cast<long long>(st.st_size));
        return 0;
    }

private:
    std::string report_;
    std::string output_;
};

}  // namespace

std::unique_ptr<Command> MakeReportCommand() {
    return std::make_unique<ReportPage>();
}

}  // namespace tarvers::host
