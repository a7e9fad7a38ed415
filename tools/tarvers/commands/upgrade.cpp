// tarvers upgrade: every circuit of a folder converted to format 7, and its
// hidden worker command, which converts one file in a process of its own.
#include <string>

#include "command.h"
#include "option_checks.h"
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
        CLI::Option* dest =
            cmd->add_option("DEST", u.destination, "the folder to write them to, at the same relative places")
                ->type_name("");
        cmd->add_option("-o,--output", output_, "the folder to write them to (the same as DEST)")
            ->type_name("DEST")
            ->excludes(dest);
        CLI::Option* inPlace = cmd->add_flag("--in-place", u.inPlace, "replace each file in SRC instead (no DEST)");
        cmd->add_flag("--backup", u.backup, "with --in-place: keep each original as FILE.bak")->needs(inPlace);
        cmd->add_option("--from-list", u.fromList,
                        "take only the files (and folders) of SRC named in LIST, one a line or apart by NUL bytes, "
                        "relative to SRC; - for standard input")
            ->type_name("LIST");
        cmd->add_option("-j,--jobs", u.jobs, "files converted at once (default: one a processor)")
            ->type_name("N")
            ->check(WholeNumber(1, 4096));
        cmd->add_option("--timeout", u.timeout,
                        "seconds a worker may take before it is stopped, 0 for no limit (default: 60)")
            ->type_name("SECONDS")
            ->check(Seconds());
        cmd->add_option("--report", u.report, "write every file's outcome as JSON, - for standard output")
            ->type_name("FILE.json");
        cmd->add_option("--report-html", u.reportHtml,
                        "write the report as a page to open in a browser, - for standard output")
            ->type_name("FILE.html");
        cmd->add_flag("--render", u.render, "draw FILE.old.svg and FILE.svg beside each converted file");
        cmd->add_option("--workers", u.workers,
                        "how a worker process starts: fork, a copy of this one with the plug-in loaded (the "
                        "default); exec, the tool started afresh")
            ->type_name("fork|exec")
            ->check(OneOf({"fork", "exec"}));
        return cmd;
    }

    int Run(const ToolServices& services) override {
        if (!output_.empty()) options_.destination = output_;
        return UpgradeCommand(services, options_);
    }

    std::vector<Example> Examples() const override {
        return {{"upgrade old-circuits new-circuits --report upgrade.json",
                 "convert every circuit below old-circuits into new-circuits, and write what became of each "
                 "file to upgrade.json"},
                {"upgrade --in-place --backup circuits", "replace each circuit below circuits, keeping FILE.bak"},
                {"upgrade src dest --from-list changed.txt -j 4",
                 "convert only the files that changed.txt names, four at once"}};
    }

    std::vector<std::pair<int, std::string>> ExitStatuses() const override {
        return {{0, "every circuit found was converted (files that are not circuits are skipped and do not count)"},
                {1, "a file failed, a folder could not be read, a circuit was left for a name that is not UTF-8, or "
                    "the run was interrupted"},
                {2, "a command line that cannot succeed: SRC not a folder, DEST inside SRC, DEST with --in-place or "
                    "none without it, a --from-list that cannot be read; nothing was converted"}};
    }

private:
    UpgradeOptions options_;
    std::string output_;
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
