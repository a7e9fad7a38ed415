// tarvers render: opens a circuit and writes its picture as SVG.
#include <cstdio>
#include <string>

#include "circuit_session.h"
#include "command.h"
#include "output_option.h"
#include "output_target.h"
#include "render.h"
#include "standard_input.h"

namespace tarvers::host {

namespace {

class Render : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("render", "open a circuit file and draw it as SVG");
        cmd->add_option("FILE", file_, "a circuit file of any format, - for standard input")
            ->required()
            ->type_name("");
        out_.AddTo(*cmd, "OUT.svg", "the SVG file to write, - for standard output", "OUT.svg");
        return cmd;
    }

    int Run(const ToolServices& services) override {
        CircuitSession session(services);
        const int32_t format = session.Open(file_);
        const std::string picture = RenderCircuit(session.host(), ShownName(file_));
        const std::string& out = out_.path();
        WriteWholeFile(out, picture);
        if (services.options().quiet()) return 0;
        const bool toStandardOutput = out == "-";
        std::fprintf(toStandardOutput ? stderr : stdout, "%s (format %d, %u components) -> %s (SVG, %zu bytes)\n",
                     ShownName(file_).c_str(), format, static_cast<unsigned>(session.host().doc().Count),
                     toStandardOutput ? "standard output" : out.c_str(), picture.size());
        return 0;
    }

    std::vector<Example> Examples() const override {
        return {{"render circuit.cir circuit.svg", "draw the circuit of circuit.cir as circuit.svg"},
                {"render circuit.cir -o - | rsvg-convert -o circuit.png", "draw it as PNG"}};
    }

private:
    std::string file_;
    OutputOption out_;
};

}  // namespace

std::unique_ptr<Command> MakeRenderCommand() {
    return std::make_unique<Render>();
}

}  // namespace tarvers::host
