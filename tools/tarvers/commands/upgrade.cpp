// tarvers upgrade: every circuit of a folder converted to format 7, and its
// hidden worker command, which converts one file in a process of its own.
#include <string>

#include "command.h"
#include "upgrade.h"
#include "upgrade_worker.h"

namespace tarvers::host {

namespace {

class Upgrade : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        UpgradeOptions& u = options_;
        CLI::App* cmd = app.add_subcommand("upgrade", "convert every circuit of a folder to format 7, a worker a file");
        cmd->add_option("SRC", u.source, "the folder of circuits")->required()->type_name("");
        cmd->add_option("DEST", u.destination, "the folder to write them to, at the same relative places")
            ->type_name("");
        CLI::Option* inPlace = cmd->add_flag("--in-place", u.inPlace, "replace each file in SRC instead (no DEST)");
        cmd->add_flag("--backup", u.backup, "with --in-place: keep each original as FILE.bak")->needs(inPlace);
        cmd->add_option("--from-list", u.fromList,
                        "take only the files (and folders) of SRC named in LIST, one a line or apart by NUL bytes, "
                        "relative to SRC; - for standard input")
            ->type_name("LIST");
        cmd->add_option("--jobs,-j", u.jobs, "files converted at once (default: one a processor)")
            ->type_name("N")
            ->check(CLI::Range(1u, 4096u));
        cmd->add_option("--timeout", u.timeout, "seconds a worker may take before it is stopped (0: no limit)")
            ->type_name("SECONDS")
            ->capture_default_str()
            ->check(CLI::NonNegativeNumber);
        cmd->add_option("--report", u.report, "write every file's outcome as JSON, - for standard output")
            ->type_name("FILE.json");
        cmd->add_option("--report-html", u.reportHtml,
                        "write the report as a page to open in a browser, - for standard output")
            ->type_name("FILE.html");
        cmd->add_flag("--render", u.render, "draw FILE.old.svg and FILE.svg beside each converted file");
        cmd->add_option("--workers", u.workers,
                        "how a worker process starts: fork, a copy of this one with the plug-in loaded; "
                        "exec, the tool started afresh")
            ->capture_default_str()
            ->check(CLI::IsMember({"fork", "exec"}));
        return cmd;
    }

    int Run(const ToolServices& services) override { return UpgradeCommand(services, options_); }

private:
    UpgradeOptions options_;
};

// One file in a process of its own; started by upgrade only, with the tool's
// options as upgrade got them.
class UpgradeWorker : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand(kWorkerCommand, "");
        cmd->group("");
        cmd->add_option("IN", request_.in)->required();
        cmd->add_option("OUT", request_.out)->required();
        cmd->add_option("--old-svg", request_.oldSvg);
        cmd->add_option("--new-svg", request_.newSvg);
        return cmd;
    }

    int Run(const ToolServices& services) override { return UpgradeWorkerCommand(services, request_); }

private:
    WorkerRequest request_;
};

}  // namespace

std::unique_ptr<Command> MakeUpgradeCommand() {
    return std::make_unique<Upgrade>();
}

std::unique_ptr<Command> MakeUpgradeWorkerCommand() {
    return std::make_unique<UpgradeWorker>();
}

}  // namespace tarvers::host
