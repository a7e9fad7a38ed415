// tarvers convert: opens a circuit and saves it as format 7.
#include <cstdio>
#include <string>

#include "base/failure.h"
#include "circuit_session.h"
#include "command.h"
#include "merge_option.h"
#include "output_option.h"
#include "output_target.h"
#include "standard_input.h"

namespace tarvers::host {

namespace {

class Convert : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("convert", "open a circuit file and save it as format 7");
        cmd->add_option("IN", in_, "a circuit file of any format, - for standard input")->required()->type_name("");
        out_.AddTo(*cmd, "OUT", "the format-7 file to write, - for standard output", "OUT");
        merge_.AddTo(*cmd);
        return cmd;
    }

    // The order matters: the circuit is opened, or merged, then saved to the target's path, and
    // only a finished save is delivered. An exception from the opening or the saving skips the
    // delivery.
    int Run(const ToolServices& services) override {
        // "-": the plug-in saves to a temporary file, which then goes to standard output.
        OutputTarget target(out_.path(), "converted.cir");
        CircuitSession session(services);
        // This is the format version of IN itself, also when IN is merged into a base; the saved
        // file is format 7 whatever it was.
        const int32_t format = merge_.Open(session, in_);
        const SavedFile saved = session.Save(target.path(), SaveKind::Whole, target.shown());
        target.Deliver();
        // Quiet drops only the summary; by now the output has been delivered.
        if (services.options().quiet()) return 0;
        // The summary moves to standard error when the circuit goes to standard output. With
        // `convert - - < old.cir > new.cir`, new.cir therefore holds the circuit alone and the
        // summary still reaches the terminal. The component count is that of the session's
        // document, while the first format number belongs to IN.
        std::fprintf(target.toStandardOutput() ? stderr : stdout, "%s (format %d, %s) -> %s (format 7, %s)\n",
                     merge_.Described(ShownName(in_)).c_str(), format,
                     CountOf(session.host().doc().Count, "component", "components").c_str(), target.shown().c_str(),
                     CountOf(saved.bytes, "byte", "bytes").c_str());
        return 0;
    }

    std::vector<Example> Examples() const override {
        return {{"convert old.cir new.cir", "save the circuit of old.cir, of any format, as new.cir in format 7"},
                {"convert old.cir -o new.cir", "the same"},
                {"convert - - < old.cir > new.cir", "the same through standard input and output"},
                {"convert part.cir both.cir --merge-into board.cir --at 500,300",
                 "save board.cir with part.cir merged into it at (500, 300) as both.cir"}};
    }

private:
    std::string in_;
    OutputOption out_;
    MergeOption merge_;
};

}  // namespace

std::unique_ptr<Command> MakeConvertCommand() {
    return std::make_unique<Convert>();
}

}  // namespace tarvers::host
