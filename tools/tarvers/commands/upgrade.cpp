// tarvers upgrade: every circuit of a folder converted to format 7 by a pool of
// worker processes, and its hidden worker command, which converts file after
// file for it.
#include "upgrade.h"

#include <string>

#include "command.h"
#include "option_checks.h"
#include "upgrade_worker.h"

namespace tarvers::host {

namespace {

// Holds the command line of the conversion. Add binds the options to options_, and Run settles the
// few that need more work and hands a finished copy to UpgradeCommand, which does the converting.
class Upgrade : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        UpgradeOptions& u = options_;
        CLI::App* cmd = app.add_subcommand("upgrade", "convert every circuit of a folder to format 7");
        cmd->add_option("SRC", u.source, "the folder of circuits")->required()->type_name("");
        CLI::Option* dest =
            cmd->add_option("DEST", u.destination, "the folder to write them to, at the same relative places")
                ->type_name("");
        // Kept apart from DEST in a member of its own, with excludes making CLI11 refuse a command
        // line that gives both. Run can therefore copy it over the destination without losing a
        // value.
        cmd->add_option("-o,--output", output_, "the folder to write them to (the same as DEST)")
            ->type_name("DEST")
            ->excludes(dest);
        CLI::Option* inPlace = cmd->add_flag("--in-place", u.inPlace, "replace each file in SRC instead (no DEST)");
        // needs makes --backup without --in-place an error of parsing.
        cmd->add_flag("--backup", u.backup, "with --in-place: keep each original as FILE.bak")->needs(inPlace);
        cmd->add_option("--from-list", u.fromList,
                        "take only the files (and folders) of SRC named in LIST, one a line or apart by NUL bytes, "
                        "relative to SRC; - for standard input")
            ->type_name("LIST");
        // Left out, u.jobs keeps the initial value that UpgradeOptions gives it; a value outside 1
        // to 4096 is refused while parsing.
        cmd->add_option("-j,--jobs", u.jobs, "files converted at once (default: one a processor)")
            ->type_name("N")
            ->check(WholeNumber(1, 4096));
        // Stored as text and only checked here. Run turns it into a number, and an empty text
        // there means that the option was not given.
        cmd->add_option("--timeout", u.timeoutText,
                        "seconds a file may take before its worker is stopped, 0 for no limit (default: 60)")
            ->type_name("SECONDS")
            ->check(Seconds());
        cmd->add_option("--report", u.report, "write every file's outcome as JSON, - for standard output")
            ->type_name("FILE.json");
        cmd->add_option("--report-html", u.reportHtml,
                        "write the report as a page to open in a browser, - for standard output")
            ->type_name("FILE.html");
        cmd->add_flag("--render", u.render, "draw FILE.old.svg and FILE.svg beside each converted file");
        // The "!" makes CLI11 store false when the flag is given, so u.verify holds the positive
        // sense and --no-verify turns it off.
        cmd->add_flag("!--no-verify", u.verify,
                      "do not open each saved file again to check that it holds what the source gave");
        cmd->add_flag("--skip-existing", u.skipExisting,
                      "leave a file whose DEST holds it in format 7, newer than the source (to resume a run)");
        // Taken as plain text without a check at this point, unlike --jobs and --timeout.
        cmd->add_option("--shard", u.shard,
                        "convert only share K of N of the files, chosen by their path relative to SRC "
                        "(for runs on several machines)")
            ->type_name("K/N");
        return cmd;
    }

    // Works on a copy, as Run is const and the parsed options must stay as they were.
    int Run(const ToolServices& services) override {
        UpgradeOptions o = options_;
        // After this line the rest of the command knows one destination, whichever way it was
        // spelled.
        if (!output_.empty()) o.destination = output_;
        // std::stod throws on text that does not start with a number, so it relies on the Seconds
        // check made in Add. When the text is empty, o.timeout keeps its initial value.
        if (!o.timeoutText.empty()) o.timeout = std::stod(o.timeoutText);
        return UpgradeCommand(services, o);
    }

    std::vector<Example> Examples() const override {
        return {{"upgrade old-circuits new-circuits --report upgrade.json",
                 "convert every circuit below old-circuits into new-circuits, and write what became of each "
                 "file to upgrade.json"},
                {"upgrade --in-place --backup circuits", "replace each circuit below circuits, keeping FILE.bak"},
                {"upgrade src dest --from-list changed.txt -j 4",
                 "convert only the files that changed.txt names, four at once"},
                {"upgrade old-circuits new-circuits --skip-existing",
                 "after an interrupted run: convert what new-circuits does not hold yet"},
                {"upgrade old-circuits new-circuits --shard 2/3 --report part2.json",
                 "convert the second of three shares, as one of three machines would"}};
    }

    // The meanings that scripts rely on: 1 tells of a run that left something undone, 2 of one
    // that converted nothing. A change to what UpgradeCommand returns has to be matched here. The
    // signal statuses are 128 plus the signal's number: SIGINT is 2, hence 130, and SIGTERM is 15,
    // hence 143.
    std::vector<std::pair<int, std::string>> ExitStatuses() const override {
        return {{0, "every circuit found was converted or skipped (files that are not circuits do not count)"},
                {1,
                 "a file failed, a folder could not be read, a circuit was left for a name that is not UTF-8, or the "
                 "report could not be written whole"},
                {2,
                 "a command line that cannot succeed: SRC not a folder, DEST inside SRC, DEST with --in-place or "
                 "none without it, a DEST or report folder that cannot be written, a --from-list that cannot be "
                 "read, a --shard that is not K/N; nothing was converted"},
                {130,
                 "SIGINT (Ctrl-C) stopped the run; 143 for SIGTERM, 129 for SIGHUP: the same command again "
                 "completes it"}};
    }

private:
    UpgradeOptions options_;
    std::string output_;
};

// The worker of upgrade, converting one file after another on its requests;
// started by upgrade only, with the tool's options as upgrade got them.
class UpgradeWorker : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        // The name comes from a shared constant rather than a literal, so that the code that
        // starts a worker can use the same one.
        CLI::App* cmd = app.add_subcommand(kWorkerCommand, "");
        // An empty group hides the subcommand from CLI11's help, though it still parses.
        cmd->group("");
        // These options carry the settings that bear on converting a single file. Choosing the
        // files, the number of jobs, the time limit, the shard and the reports have no counterpart
        // here and stay with upgrade. An option renamed here must be renamed where the worker's
        // command line is built.
        cmd->add_option("--dest", settings_.destination);
        cmd->add_flag("--in-place", settings_.inPlace);
        cmd->add_flag("--backup", settings_.backup);
        cmd->add_flag("--render", settings_.render);
        cmd->add_flag("--skip-existing", settings_.skipExisting);
        // Inverted as in Upgrade: giving the flag stores false in verify.
        cmd->add_flag("!--no-verify", settings_.verify);
        return cmd;
    }

    // Passes the settings on as parsed; the loop over requests is in UpgradeWorkerCommand.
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
