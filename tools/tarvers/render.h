// `tarvers render`: a picture of the circuit in the host's document, as SVG or
// PNG: each component as its schematic symbol where its record places it, its
// label and value, the wires between the connection points (along their
// stored routes, or routed here), junction dots, and the sampled curve of a
// curve source.  By default the picture takes in the circuit with a margin.
#pragma once

#include <optional>
#include <string>

#include "reference_host.h"

namespace tarvers::host {

struct RenderOptions {
    bool sheet = false;           // the whole sheet, not only what is drawn on it
    std::optional<double> width;  // the picture's width in pixels
    std::optional<double> scale;  // pixels a sheet unit (default: about 1000 pixels across)
};

enum class PictureFormat { Svg, Png };

// The most pixels a side of a PNG picture may have.
constexpr double kMostPixels = 16384;

// The SVG document of the host's components 0 .. Count - 1; `file` names the
// circuit in the picture's title.
std::string RenderCircuit(const ReferenceHost& host, const std::string& file, const RenderOptions& options = {});

// The picture in `format`: the SVG document, or that document drawn into a PNG
// image.  Throws std::runtime_error when the PNG would pass kMostPixels a side.
std::string RenderPicture(const ReferenceHost& host, const std::string& file, const RenderOptions& options,
                          PictureFormat format);

// The format that an output file's name asks for: PNG for a name ending in
// ".png" (in any case), else SVG.
PictureFormat FormatOfName(const std::string& path);

}  // namespace tarvers::host
