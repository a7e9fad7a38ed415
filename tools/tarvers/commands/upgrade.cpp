// tarvers upgrade: every circuit of a folder converted to format 7 by a pool of
// worker processes, and its hidden worker command, which converts file after
// file for it.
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
        CLI::App* cmd = app.add_subcommand("upgrade", "convert every circuit of a folder to format 7");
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
        cmd->add_option("--timeout", u.timeoutText, "seconds a file may take before its worker is stopped (0: no limit)")
            ->type_name("SECONDS")
            ->default_str("60")
            ->check(CLI::NonNegativeNumber);
        cmd->add_option("--report", u.report, "write every file's outcome as JSON, - for standard output")
            ->type_name("FILE.json");
        cmd->add_option("--report-html", u.reportHtml,
                        "write the report as a page to open in a browser, - for standard output")
            ->type_name("FILE.html");
        cmd->add_flag("--render", u.render, "draw FILE.old.svg and FILE.svg beside each converted file");
        cmd->add_flag("--skip-existing", u.skipExisting,
                      "leave a file whose DEST holds it in format 7, newer than the source (to resume a run)");
        cmd->add_option("--shard", u.shard,
                        "convert only share K of N of the files, chosen by their path relative to SRC "
                        "(for runs on several machines)")
            ->type_name("K/N");
        return cmd;
    }

    int Run(const ToolServices& services) override {
        UpgradeOptions o = options_;
        if (!o.timeoutText.empty()) o.timeout = std::stod(o.timeoutText);
        return UpgradeCommand(services, o);
    }

private:
    UpgradeOptions options_;
};

// The worker of upgrade, converting one file after another on its requests;
// started by upgrade only, with the tool's options as upgrade got them.
class UpgradeWorker : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand(kWorkerCommand, "");
        cmd->group("");
        cmd->add_option("--dest", settings_.destination);
        cmd->add_flag("--in-place", settings_.inPlace);
        cmd->add_flag("--backup", settings_.backup);
        cmd->add_flag("--render", settings_.render);
        cmd->add_flag("--skip-existing", settings_.skipExisting);
        return cmd;
    }

    int Run(const ToolServices& services) override { return UpgradeWorkerCommand(services, settings_); }

private:
    WorkerSettings settings_;
};

}  // namespace

std::unique_ptr<Command> MakeUpgradeCommand() {
    return std::make_unique<Upgrade>();
}

std::unique_ptr<Command> MakeUpgradeWorkerCommand() {
    return std::make_unique<UpgradeWorker>();
}

}  // namespace tarvers::host
