// tarvers render: opens a circuit and writes its picture, SVG or PNG.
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
        CLI::App* cmd = app.add_subcommand("render", "open a circuit file and draw it as SVG or PNG");
        cmd->add_option("FILE", file_, "circuit file of any supported format")->required()->type_name("");
        cmd->add_option("-o,--output", out_,
                        "the picture to write: PNG for a name ending in .png, else SVG; - for standard output")
            ->required()
            ->type_name("OUT");
        cmd->add_option("--format", format_, "svg or png, whatever the name of OUT")
            ->check(CLI::IsMember({"svg", "png"}));
        cmd->add_flag("--sheet", options_.sheet, "the whole sheet, not only the circuit with a margin");
        CLI::Option* width = cmd->add_option("--width", width_, "the picture's width in pixels")
                                 ->type_name("PX")
                                 ->check(CLI::Range(16.0, kMostPixels));
        cmd->add_option("--scale", scale_,
                        "pixels a sheet unit (default: about 1000 pixels across, from 1, the host's Zoom 100, to 2)")
            ->type_name("F")
            ->check(CLI::Range(0.01, 64.0))
            ->excludes(width);
        return cmd;
    }

    int Run(const ToolServices& services) override {
        RenderOptions options = options_;
        if (width_ > 0) options.width = width_;
        if (scale_ > 0) options.scale = scale_;
        const PictureFormat kind =
            format_.empty() ? FormatOfName(out_) : (format_ == "png" ? PictureFormat::Png : PictureFormat::Svg);
        CircuitSession session(services);
        const int32_t format = session.Open(file_);
        const std::string picture = RenderPicture(session.host(), file_, options, kind);
        WriteWholeFile(out_, picture);
        const bool toStandardOutput = out_ == "-";
        std::fprintf(toStandardOutput ? stderr : stdout, "%s (format %d, %u components) -> %s (%s, %zu bytes)\n",
                     file_.c_str(), format, static_cast<unsigned>(session.host().doc().Count),
                     toStandardOutput ? "standard output" : out_.c_str(), kind == PictureFormat::Png ? "PNG" : "SVG",
                     picture.size());
        return 0;
    }

private:
    std::string file_;
    std::string out_;
    std::string format_;
    RenderOptions options_;
    double width_ = 0;
    double scale_ = 0;
};

}  // namespace

std::unique_ptr<Command> MakeRenderCommand() {
    return std::make_unique<Render>();
}

}  // namespace tarvers::host
