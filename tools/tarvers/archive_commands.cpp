#include "archive_commands.h"

#include "render.h"
#include "save_selection.h"

namespace tarvers::host {

ArchiveCommands::ArchiveCommands(CLI::App& app, const std::function<void(CLI::App*)>& addCommon) {
    render_ = app.add_subcommand("render", "open a circuit file and draw it as SVG");
    addCommon(render_);
    render_->add_option("FILE", renderFile_, "circuit file of any supported format")->required()->type_name("");
    render_->add_option("-o,--output", renderOut_, "the SVG file to write, - for standard output")
        ->required()
        ->type_name("OUT.svg");

    saveSelection_ = app.add_subcommand("save-selection", "open a circuit file and save its selected components");
    addCommon(saveSelection_);
    saveSelection_->add_option("IN", selectionIn_, "circuit file of any supported format")->required()->type_name("");
    saveSelection_->add_option("OUT", selectionOut_, "format-7 file to write, - for standard output")
        ->required()
        ->type_name("");
    saveSelection_
        ->add_option("--select", select_,
                     "select exactly these components by label (Prefix and Number), apart by commas; "
                     "default: the selection stored in IN")
        ->type_name("LABEL,...");

    UpgradeOptions& u = upgradeOptions_;
    upgrade_ = app.add_subcommand("upgrade", "convert every circuit of a folder to format 7, a worker a file");
    addCommon(upgrade_);
    upgrade_->add_option("SRC", u.source, "the folder of circuits")->required()->type_name("");
    upgrade_->add_option("DEST", u.destination, "the folder to write them to, at the same relative places")
        ->type_name("");
    CLI::Option* inPlace = upgrade_->add_flag("--in-place", u.inPlace, "replace each file in SRC instead (no DEST)");
    upgrade_->add_flag("--backup", u.backup, "with --in-place: keep each original as FILE.bak")->needs(inPlace);
    upgrade_
        ->add_option("--from-list", u.fromList,
                     "take only the files (and folders) of SRC named in LIST, one a line or apart by NUL bytes, "
                     "relative to SRC; - for standard input")
        ->type_name("LIST");
    upgrade_->add_option("--jobs,-j", u.jobs, "files converted at once (default: one a processor)")
        ->type_name("N")
        ->check(CLI::Range(1u, 4096u));
    upgrade_->add_option("--timeout", u.timeoutText, "seconds a file may take before its worker is stopped (0: no limit)")
        ->type_name("SECONDS")
        ->default_str("60")
        ->check(CLI::NonNegativeNumber);
    upgrade_->add_option("--report", u.report, "write every file's outcome as JSON, - for standard output")
        ->type_name("FILE.json");
    upgrade_->add_flag("--render", u.render, "draw FILE.old.svg and FILE.svg beside each converted file");
    upgrade_->add_flag("--skip-existing", u.skipExisting,
                       "leave a file whose DEST holds it in format 7, newer than the source (to resume a run)");
    upgrade_
        ->add_option("--shard", u.shard,
                     "convert only share K of N of the files, chosen by their path relative to SRC "
                     "(for runs on several machines)")
        ->type_name("K/N");
    upgrade_->add_flag("--quiet,-q", u.quiet, "no status line");

    // One worker process of upgrade, converting file after file; started by upgrade only.
    worker_ = app.add_subcommand(kWorkerCommand, "");
    worker_->group("");
    addCommon(worker_);
    worker_->add_option("--dest", workerSettings_.destination);
    worker_->add_flag("--in-place", workerSettings_.inPlace);
    worker_->add_flag("--backup", workerSettings_.backup);
    worker_->add_flag("--render", workerSettings_.render);
    worker_->add_flag("--skip-existing", workerSettings_.skipExisting);
}

std::optional<int> ArchiveCommands::Run(const ToolServices& services) const {
    if (*render_) return RenderCommand(services, renderFile_, renderOut_);
    if (*saveSelection_) return SaveSelectionCommand(services, selectionIn_, selectionOut_, SplitLabels(select_));
    if (*upgrade_) {
        UpgradeOptions o = upgradeOptions_;
        if (!o.timeoutText.empty()) o.timeout = std::stod(o.timeoutText);
        return UpgradeCommand(services, o);
    }
    if (*worker_) return UpgradeWorkerCommand(services, workerSettings_);
    return std::nullopt;
}

}  // namespace tarvers::host
