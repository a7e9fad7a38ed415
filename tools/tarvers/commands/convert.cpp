// tarvers convert: opens a circuit and saves it as format 7.
#include <cstdio>
#include <string>

#include "circuit_session.h"
#include "command.h"
#include "output_target.h"

namespace tarvers::host {

namespace {

class Convert : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("convert", "open a circuit file and save it as format 7");
        cmd->add_option("IN", in_, "circuit file of any supported format")->required()->type_name("");
        cmd->add_option("OUT", out_, "format-7 file to write, - for standard output")->required()->type_name("");
        return cmd;
    }

    int Run(const ToolServices& services) override {
        // "-": the plug-in saves to a temporary file, which then goes to standard output.
        OutputTarget target(out_, "converted.cir");
        CircuitSession session(services);
        const int32_t format = session.Open(in_);
        const SavedFile saved = session.Save(target.path(), SaveKind::Whole);
        target.Deliver();
        std::fprintf(target.toStandardOutput() ? stderr : stdout,
                     "%s (format %d, %u components) -> %s (format 7, %llu bytes)\n", in_.c_str(), format,
                     static_cast<unsigned>(session.host().doc().Count), target.shown().c_str(),
                     static_cast<unsigned long long>(saved.bytes));
        return 0;
    }

private:
    std::string in_;
    std::string out_;
};

}  // namespace

std::unique_ptr<Command> MakeConvertCommand() {
    return std::make_unique<Convert>();
}

}  // namespace tarvers::host
