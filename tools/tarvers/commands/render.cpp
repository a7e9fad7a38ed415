// tarvers render: opens a circuit and writes its picture, SVG or PNG.
#include "render.h"

#include <cstdio>
#include <string>

#include "base/failure.h"
#include "circuit_session.h"
#include "command.h"
#include "merge_option.h"
#include "option_checks.h"
#include "output_option.h"
#include "output_target.h"
#include "standard_input.h"

namespace tarvers::host {

namespace {

class Render : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("render", "open a circuit file and draw it as SVG or PNG");
        cmd->add_option("FILE", file_, "a circuit file of any format, - for standard input")->required()->type_name("");
        out_.AddTo(*cmd, "OUT", "the picture to write: PNG for a name ending in .png, else SVG; - for standard output",
                   "OUT");
        cmd->add_option("--format", format_, "the kind of picture, whatever the name of OUT")
            ->type_name("svg|png")
            ->check(OneOf({"svg", "png"}));
        // This flag writes straight into the stored options, whereas width and scale have
        // variables of their own and are copied in Run only when given.
        cmd->add_flag("--sheet", options_.sheet, "the whole sheet, not only the circuit with a margin");
        // The lower bound of 16 keeps a given width above 0, which leaves 0 free to mean that none
        // was given.
        CLI::Option* width = cmd->add_option("--width", width_, "the picture's width in pixels")
                                 ->type_name("PX")
                                 ->check(WholeNumber(16, static_cast<long long>(kMostPixels)));
        // Excludes --width, because each of the two alone settles the size of the picture. Its
        // range also starts above 0, so 0 can mean not given here too.
        cmd->add_option("--scale", scale_,
                        "pixels a sheet unit (default: about 1000 pixels across, from 1, the host's Zoom 100, to 2)")
            ->type_name("F")
            ->check(Number(0.01, 64.0))
            ->excludes(width);
        merge_.AddTo(*cmd);
        return cmd;
    }

    // The whole picture is built in memory before the output is written, so a circuit that cannot
    // be opened or drawn fails before OUT is touched.
    int Run(const ToolServices& services) override {
        // Works on a copy, so the options that the parser filled stay as they were.
        RenderOptions options = options_;
        if (width_ > 0) options.width = width_;
        if (scale_ > 0) options.scale = scale_;
        const std::string& out = out_.path();
        // --format wins over the name, so `-o picture.svg --format png` writes a PNG. The option
        // check lets only svg and png through, so whatever is not png here is svg.
        const PictureFormat kind =
            format_.empty() ? FormatOfName(out) : (format_ == "png" ? PictureFormat::Png : PictureFormat::Svg);
        CircuitSession session(services);
        const int32_t format = merge_.Open(session, file_);
        // The same description is handed to the drawing and used in the summary, so a merged
        // circuit is named alike in both.
        const std::string shown = merge_.Described(ShownName(file_));
        const std::string picture = RenderPicture(session.host(), shown, options, kind);
        WriteWholeFile(out, picture);
        if (services.options().quiet()) return 0;
        const bool toStandardOutput = out == "-";
        // As the picture itself may be going to standard output, the summary then goes to standard
        // error and cannot end up inside the picture.
        std::fprintf(toStandardOutput ? stderr : stdout, "%s (format %d, %s) -> %s (%s, %s)\n", shown.c_str(), format,
                     CountOf(session.host().doc().Count, "component", "components").c_str(),
                     toStandardOutput ? "standard output" : out.c_str(), kind == PictureFormat::Png ? "PNG" : "SVG",
                     CountOf(picture.size(), "byte", "bytes").c_str());
        return 0;
    }

    std::vector<Example> Examples() const override {
        return {{"render circuit.cir circuit.svg", "draw the circuit of circuit.cir as circuit.svg"},
                {"render circuit.cir -o circuit.png --width 1600", "draw it as a PNG picture 1600 pixels wide"},
                {"render circuit.cir --sheet -o - > sheet.svg", "draw the whole sheet, to standard output"},
                {"render part.cir --merge-into board.cir --at 500,300 -o both.png",
                 "draw board.cir with part.cir merged into it at (500, 300)"}};
    }

private:
    std::string file_;
    OutputOption out_;
    MergeOption merge_;
    std::string format_;
    RenderOptions options_;
    // Zero stands for "not given" in both of these; Run then leaves the defaults of RenderOptions
    // in place.
    double width_ = 0;
    double scale_ = 0;
};

}  // namespace

std::unique_ptr<Command> MakeRenderCommand() {
    return std::make_unique<Render>();
}

}  // namespace tarvers::host
