// tarvers save-selection: opens a circuit and saves only its selected
// components, the stored selection or the components that --select names.
#include "save_selection.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/failure.h"
#include "circuit_session.h"
#include "command.h"
#include "output_option.h"
#include "output_target.h"
#include "standard_input.h"

namespace tarvers::host {

namespace {

// Opens the circuit, settles which components are selected, saves those through an OutputTarget
// and delivers the result once its count is confirmed. Without --select the selection stored in
// the file is left as it was opened.
class SaveSelection : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("save-selection", "open a circuit file and save its selected components");
        cmd->add_option("IN", in_, "a circuit file of any format, - for standard input")->required()->type_name("");
        out_.AddTo(*cmd, "OUT", "the format-7 file to write, - for standard output", "OUT");
        // With allow_extra_args(false) each --select takes one value, so an argument after it is
        // still read as IN or OUT and not as one more label.
        cmd->add_option("--select", select_,
                        "select exactly the components of these labels (Prefix and Number), apart by commas; "
                        "may be given more than once (default: the selection stored in IN)")
            ->type_name("LABEL,...")
            ->allow_extra_args(false)
            ->check(CLI::Validator(
                [](std::string& text) {
                    // An empty string is how a CLI11 validator accepts a value. A value that
                    // yields no label has to be refused here: Run would otherwise find the label
                    // list empty and quietly save the stored selection instead.
                    return SplitLabels({text}).empty() ? "'" + text + "' names no component: give labels such as R1,C2"
                                                       : std::string();
                },
                "", ""));
        return cmd;
    }

    int Run(const ToolServices& services) override {
        CircuitSession session(services);
        const int32_t format = session.Open(in_);
        // A reference into the session's own document, so a selection made through it is the one
        // that the Save below works from.
        TCircuitDoc& doc = session.host().doc();
        const std::vector<std::string> labels = SplitLabels(select_);
        if (!labels.empty()) {
            // Returns what could not be found, and an empty string when every label was matched.
            // One unknown label stops the command before an output is made.
            const std::string missing = SelectLabelled(doc, labels);
            if (!missing.empty()) throw ToolError(ShownName(in_) + ": no component is labelled " + missing);
        }
        // Counted after --select has been applied and before the save, as the number that the
        // saved file must reach.
        const size_t selected = SelectedCount(doc);
        // A file of no component is no part of a circuit: nothing is written.
        if (selected == 0) throw ToolError(ShownName(in_) + ": no component is selected");
        OutputTarget target(out_.path(), "selection.cir");
        const SavedFile saved = session.Save(target.path(), SaveKind::Selection, target.shown());
        // With 3 components selected and 2 in the saved file, the command ends here with "holds 2
        // components, not the 3 selected", before the target is delivered.
        if (saved.count != selected)
            throw ToolError(target.shown() + ": the saved file holds " +
                            CountOf(saved.count, "component", "components") + ", not the " + std::to_string(selected) +
                            " selected");
        // Must stay after the count check, which is what keeps a short file from being delivered.
        target.Deliver();
        if (services.options().quiet()) return 0;
        // The first count is that of the whole source document, followed by the number selected
        // and then by what the saved file holds. The line moves to standard error when the circuit
        // itself takes standard output.
        std::fprintf(target.toStandardOutput() ? stderr : stdout,
                     "%s (format %d, %s, %zu selected) -> %s (format 7, %s, %s)\n", ShownName(in_).c_str(), format,
                     CountOf(doc.Count, "component", "components").c_str(), selected, target.shown().c_str(),
                     CountOf(saved.count, "component", "components").c_str(),
                     CountOf(saved.bytes, "byte", "bytes").c_str());
        return 0;
    }

    std::vector<Example> Examples() const override {
        return {{"save-selection circuit.cir part.cir",
                 "save the components selected in circuit.cir as part.cir, their links to the others cut"},
                {"save-selection circuit.cir -o part.cir --select R1,C2", "save only R1 and C2"}};
    }

private:
    std::string in_;
    OutputOption out_;
    std::vector<std::string> select_;
};

}  // namespace

std::unique_ptr<Command> MakeSaveSelectionCommand() {
    return std::make_unique<SaveSelection>();
}

}  // namespace tarvers::host
