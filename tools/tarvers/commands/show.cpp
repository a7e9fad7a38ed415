// tarvers show: opens a circuit (or merges it into another) and prints the
// document, as text or as JSON.
#include <iostream>
#include <string>

#include "circuit_report.h"
#include "circuit_session.h"
#include "command.h"
#include "merge_option.h"

namespace tarvers::host {

namespace {

// The report with the merge's own member after "file".
Report WithMerge(const Report& report, const MergeRequest& request, const MergeResult& result) {
    Report merge;
    merge["base"] = request.base;
    merge["baseFormat"] = result.baseFormat;
    merge["baseCount"] = result.baseCount;
    merge["at"] = {request.x, request.y};
    merge["offset"] = {result.offsetX, result.offsetY};
    Report ordered;
    for (auto it = report.begin(); it != report.end(); ++it) {
        ordered[it.key()] = it.value();
        if (it.key() == "file") ordered["merge"] = merge;
    }
    return ordered;
}

class Show : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("show", "open a circuit file and print the document");
        cmd->add_option("FILE", file_, "circuit file of any supported format")->required()->type_name("");
        cmd->add_flag("--json", json_, "print JSON");
        merge_.AddTo(*cmd);
        return cmd;
    }

    int Run(const ToolServices& services) override {
        CircuitSession session(services);
        Report report;
        if (merge_.given()) {
            const MergeRequest request = merge_.Request();
            MergeResult result;
            const int32_t format = session.OpenMerged(file_, request, result);
            report = WithMerge(DescribeDocument(session.host(), file_, format), request, result);
        } else {
            const int32_t format = session.Open(file_);
            report = DescribeDocument(session.host(), file_, format);
        }
        if (json_)
            std::cout << report.dump(2) << '\n';
        else
            std::cout << RenderText(report);
        return 0;
    }

private:
    std::string file_;
    bool json_ = false;
    MergeOption merge_;
};

}  // namespace

std::unique_ptr<Command> MakeShowCommand() {
    return std::make_unique<Show>();
}

}  // namespace tarvers::host
