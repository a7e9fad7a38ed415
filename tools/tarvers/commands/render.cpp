// tarvers render: opens a circuit and writes its picture as SVG.
#include <cstdio>
#include <string>

#include "circuit_session.h"
#include "command.h"
#include "output_target.h"
#include "render.h"

namespace tarvers::host {

namespace {

class Render : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("render", "open a circuit file and draw it as SVG");
        cmd->add_option("FILE", file_, "circuit file of any supported format")->required()->type_name("");
        cmd->add_option("-o,--output", out_, "the SVG file to write, - for standard output")
            ->required()
            ->type_name("OUT.svg");
        return cmd;
    }

    int Run(const ToolServices& services) override {
        CircuitSession session(services);
        const int32_t format = session.Open(file_);
        const std::string picture = RenderCircuit(session.host(), file_);
        WriteWholeFile(out_, picture);
        const bool toStandardOutput = out_ == "-";
        std::fprintf(toStandardOutput ? stderr : stdout, "%s (format %d, %u components) -> %s (SVG, %zu bytes)\n",
                     file_.c_str(), format, static_cast<unsigned>(session.host().doc().Count),
                     toStandardOutput ? "standard output" : out_.c_str(), picture.size());
        return 0;
    }

private:
    std::string file_;
    std::string out_;
};

}  // namespace

std::unique_ptr<Command> MakeRenderCommand() {
    return std::make_unique<Render>();
}

}  // namespace tarvers::host
