/*
 * Defines four subcommands on a CLI11 app and carries out the one the command line names. The
 * constructor binds each option to a member, so parsing fills those members in place, and Run
 * later hands them to the matching command function. The order is therefore construct, parse, then
 * Run, with this object staying at the same address throughout.
 */
#include "archive_commands.h"

#include "render.h"
#include "save_selection.h"

namespace tarvers::host {

// CLI11 keeps references to the bound members, so moving or destroying the object before parsing
// would leave them dangling. addCommon is called for each subcommand, since an option belongs to
// the App it was added to.
ArchiveCommands::ArchiveCommands(CLI::App& app, const std::function<void(CLI::App*)>& addCommon) {
    render_ = app.add_subcommand("render", "open a circuit file and draw it as SVG or PNG");
    addCommon(render_);
    RenderRequest& r = renderRequest_;
    render_->add_option("FILE", r.file, "circuit file of any supported format")->required()->type_name("");
    render_
        ->add_option("-o,--output", r.out,
                     "the picture to write: PNG for a name ending in .png, else SVG; - for standard output")
        ->required()
        ->type_name("OUT");
    // Kept as text apart from the request, so that an empty string can mean "not given"; Run turns
    // it into a PictureFormat.
    render_->add_option("--format", renderFormat_, "svg or png, whatever the name of OUT")
        ->check(CLI::IsMember({"svg", "png"}));
    render_->add_flag("--sheet", r.options.sheet, "the whole sheet, not only the circuit with a margin");
    // The pointer is kept so that --scale can exclude this option: giving both is a parse error.
    CLI::Option* width = render_->add_option("--width", renderWidth_, "the picture's width in pixels")
                             ->type_name("PX")
                             ->check(CLI::Range(16.0, kMostPixels));
    render_
        ->add_option("--scale", renderScale_,
                     "pixels a sheet unit (default: about 1000 pixels across, from 1, the host's Zoom 100, to 2)")
        ->type_name("F")
        ->check(CLI::Range(0.01, 64.0))
        ->excludes(width);

    saveSelection_ = app.add_subcommand("save-selection", "open a circuit file and save its selected components");
    addCommon(saveSelection_);
    saveSelection_->add_option("IN", selectionIn_, "circuit file of any supported format")->required()->type_name("");
    saveSelection_->add_option("OUT", selectionOut_, "format-7 file to write, - for standard output")
        ->required()
        ->type_name("");
    // The list stays one string here; Run splits it into labels.
    saveSelection_
        ->add_option("--select", select_,
                     "select exactly these components by label (Prefix and Number), apart by commas; "
                     "default: the selection stored in IN")
        ->type_name("LABEL,...");

    UpgradeOptions& u = upgradeOptions_;
    upgrade_ = app.add_subcommand("upgrade", "convert every circuit of a folder to format 7, a worker a file");
    addCommon(upgrade_);
    upgrade_->add_option("SRC", u.source, "the folder of circuits")->required()->type_name("");
    // Not required by the parser, because --in-place goes without it.
    upgrade_->add_option("DEST", u.destination, "the folder to write them to, at the same relative places")
        ->type_name("");
    CLI::Option* inPlace = upgrade_->add_flag("--in-place", u.inPlace, "replace each file in SRC instead (no DEST)");
    // Without --in-place the parser refuses this flag.
    upgrade_->add_flag("--backup", u.backup, "with --in-place: keep each original as FILE.bak")->needs(inPlace);
    upgrade_
        ->add_option("--from-list", u.fromList,
                     "take only the files (and folders) of SRC named in LIST, one a line or apart by NUL bytes, "
                     "relative to SRC; - for standard input")
        ->type_name("LIST");
    upgrade_->add_option("--jobs,-j", u.jobs, "files converted at once (default: one a processor)")
        ->type_name("N")
        ->check(CLI::Range(1u, 4096u));
    // capture_default_str reads u.timeout at this moment for the help text, so the member must
    // already hold its default. The check lets 0 through, which stands for no limit.
    upgrade_->add_option("--timeout", u.timeout, "seconds a worker may take before it is stopped (0: no limit)")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    upgrade_->add_option("--report", u.report, "write every file's outcome as JSON, - for standard output")
        ->type_name("FILE.json");
    upgrade_->add_flag("--render", u.render, "draw FILE.old.svg and FILE.svg beside each converted file");
    upgrade_
        ->add_option("--workers", u.workers,
                     "how a worker process starts: fork, a copy of this one with the plug-in loaded; "
                     "exec, the tool started afresh")
        ->capture_default_str()
        ->check(CLI::IsMember({"fork", "exec"}));

    // One file in a process of its own; started by upgrade only.
    worker_ = app.add_subcommand(kWorkerCommand, "");
    // An empty group hides the subcommand from the help while it still parses.
    worker_->group("");
    addCommon(worker_);
    worker_->add_option("IN", workerRequest_.in)->required();
    worker_->add_option("OUT", workerRequest_.out)->required();
    worker_->add_option("--old-svg", workerRequest_.oldSvg);
    worker_->add_option("--new-svg", workerRequest_.newSvg);
}

// A subcommand pointer tests true once parsed; were several parsed, the first in this order would
// run.
std::optional<int> ArchiveCommands::Run(const ToolServices& services) const {
    if (*render_) {
        // Run is const, so the separately held options are laid over a copy of the request.
        RenderRequest r = renderRequest_;
        if (!renderFormat_.empty()) r.format = renderFormat_ == "png" ? PictureFormat::Png : PictureFormat::Svg;
        // The parser accepts no width below 16 and no scale below 0.01, so a value above 0 passes
        // for a given one: --width 800 sets options.width to 800.
        if (renderWidth_ > 0) r.options.width = renderWidth_;
        if (renderScale_ > 0) r.options.scale = renderScale_;
        return RenderCommand(services, r);
    }
    if (*saveSelection_) return SaveSelectionCommand(services, selectionIn_, selectionOut_, SplitLabels(select_));
    if (*upgrade_) return UpgradeCommand(services, upgradeOptions_);
    if (*worker_) return UpgradeWorkerCommand(services, workerRequest_);
    // No value means none of these subcommands was parsed, which the caller can tell from an exit
    // code of 0.
    return std::nullopt;
}

}  // namespace tarvers::host
