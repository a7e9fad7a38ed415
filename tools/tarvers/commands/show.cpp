// tarvers show: opens circuits (or merges each into another) and prints their
// documents, as text or as JSON.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "circuit_report.h"
#include "circuit_session.h"
#include "command.h"
#include "merge_option.h"
#include "standard_input.h"

namespace tarvers::host {

namespace {

// The report with the merge's own member after "file".
Report WithMerge(const Report& report, const MergeRequest& request, const MergeResult& result) {
    // Puts what was asked for ("base", "at") beside what the merge came to ("offset" and the
    // base's format and count).
    Report merge;
    merge["base"] = ShownName(request.base);
    merge["baseFormat"] = result.baseFormat;
    merge["baseCount"] = result.baseCount;
    merge["at"] = {request.x, request.y};
    merge["offset"] = {result.offsetX, result.offsetY};
    // The report is copied member by member because a key added to the finished report would come
    // last. Members file, format, count become file, merge, format, count; a report without "file"
    // would get no "merge".
    Report ordered;
    for (auto it = report.begin(); it != report.end(); ++it) {
        ordered[it.key()] = it.value();
        if (it.key() == "file") ordered["merge"] = merge;
    }
    return ordered;
}

// Describe makes the report of one file and Run prints it. Text goes out file by file, while JSON
// has to wait until the last file is done, since several reports form one array.
class Show : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("show", "open circuit files and print their documents");
        cmd->add_option("FILE", files_, "a circuit file of any format, - for standard input")
            ->required()
            ->type_name("");
        cmd->add_flag("--json", json_, "print JSON: an object for one file, an array of them for several");
        merge_.AddTo(*cmd);
        return cmd;
    }

    // Each file in a session of its own, as if it were shown alone; a file
    // that fails is said and the others are still shown.
    int Run(const ToolServices& services) override {
        Report all = Report::array();
        bool failed = false;
        for (size_t i = 0; i < files_.size(); ++i) {
            try {
                Report report = Describe(services, files_[i]);
                // The flush puts this file's text out before a later file's error is written to
                // standard error, so the two appear in order on a terminal.
                if (!json_) std::cout << (i == 0 ? "" : "\n") << RenderText(report) << std::flush;
                all.push_back(std::move(report));
            } catch (const std::exception& e) {
                // Caught inside the loop, so the failure costs this file alone; it adds nothing to
                // the array and is remembered for the exit status.
                std::fprintf(stderr, "tarvers: %s\n", e.what());
                failed = true;
            }
        }
        // The shape follows the number of files asked for, not the number that opened: of two
        // files with one failing, the output is still an array, of one object, and with both
        // failing it is an empty array. A script can thus tell the shape from its own command
        // line.
        if (json_ && files_.size() > 1) std::cout << all.dump(2) << '\n';
        // For a single file that failed the array is empty, and nothing is printed to standard
        // output.
        if (json_ && files_.size() == 1 && !all.empty()) std::cout << all[0].dump(2) << '\n';
        return failed ? 1 : 0;
    }

    std::vector<Example> Examples() const override {
        return {{"show circuit.cir", "print the document that the plug-in opens from circuit.cir"},
                {"show --json *.cir", "print the documents of several circuits as a JSON array"},
                {"show part.cir --merge-into base.cir --at 500,300",
                 "open base.cir, merge part.cir into it at (500, 300) and print the result"},
                {"show - < circuit.cir", "read the circuit from standard input"}};
    }

private:
    // The session lives for this call only, so no document carries over to the next file.
    // Exceptions are left to Run, which reports them for each file.
    Report Describe(const ToolServices& services, const std::string& file) const {
        CircuitSession session(services);
        if (!merge_.given()) {
            const int32_t format = session.Open(file);
            return DescribeDocument(session.host(), ShownName(file), format);
        }
        const MergeRequest request = merge_.Request();
        MergeResult result;
        // Fills result, which WithMerge reads, so it must run before the report is put together.
        const int32_t format = session.OpenMerged(file, request, result);
        return WithMerge(DescribeDocument(session.host(), ShownName(file), format), request, result);
    }

    std::vector<std::string> files_;
    bool json_ = false;
    MergeOption merge_;
};

}  // namespace

std::unique_ptr<Command> MakeShowCommand() {
    return std::make_unique<Show>();
}

}  // namespace tarvers::host
