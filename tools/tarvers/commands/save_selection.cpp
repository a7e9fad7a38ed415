// tarvers save-selection: opens a circuit and saves only its selected
// components, the stored selection or the components that --select names.
#include <cstdio>
#include <string>
#include <vector>

#include "circuit_session.h"
#include "command.h"
#include "output_target.h"
#include "save_selection.h"

namespace tarvers::host {

namespace {

class SaveSelection : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd =
            app.add_subcommand("save-selection", "open a circuit file and save its selected components");
        cmd->add_option("IN", in_, "circuit file of any supported format")->required()->type_name("");
        cmd->add_option("OUT", out_, "format-7 file to write, - for standard output")->required()->type_name("");
        cmd->add_option("--select", select_,
                        "select exactly these components by label (Prefix and Number), apart by commas; "
                        "default: the selection stored in IN")
            ->type_name("LABEL,...");
        return cmd;
    }

    int Run(const ToolServices& services) override {
        CircuitSession session(services);
        const int32_t format = session.Open(in_);
        TCircuitDoc& doc = session.host().doc();
        const std::vector<std::string> labels = SplitLabels(select_);
        if (!labels.empty()) {
            const std::string missing = SelectLabelled(doc, labels);
            if (!missing.empty()) throw ToolError(in_ + ": no component is labelled " + missing);
        }
        const size_t selected = SelectedCount(doc);
        OutputTarget target(out_, "selection.cir");
        const SavedFile saved = session.Save(target.path(), SaveKind::Selection);
        if (saved.count != selected)
            throw ToolError(target.shown() + ": the saved file holds " + std::to_string(saved.count) +
                            " components, not the " + std::to_string(selected) + " selected");
        target.Deliver();
        std::fprintf(target.toStandardOutput() ? stderr : stdout,
                     "%s (format %d, %u components, %zu selected) -> %s (format 7, %u components, %llu bytes)\n",
                     in_.c_str(), format, static_cast<unsigned>(doc.Count), selected, target.shown().c_str(),
                     static_cast<unsigned>(saved.count), static_cast<unsigned long long>(saved.bytes));
        return 0;
    }

private:
    std::string in_;
    std::string out_;
    std::vector<std::string> select_;
};

}  // namespace

std::unique_ptr<Command> MakeSaveSelectionCommand() {
    return std::make_unique<SaveSelection>();
}

}  // namespace tarvers::host
