// Drawing an SVG document into a PNG image, with librsvg and cairo.
#pragma once

#include <string>

namespace tarvers::host {

// The PNG image of the SVG document, at the document's own size in pixels.
// Throws std::runtime_error when the document cannot be drawn.
std::string PngOfSvg(const std::string& svg);

}  // namespace tarvers::host
