// Writing SVG: elements with attributes, numbers in a short fixed form, and texts
// from a circuit file escaped so that the document stays well-formed XML 1.0
// whatever they hold.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarvers::host {

// The text as XML character data or attribute value: well-formed UTF-8 with
// `&`, `<`, `>`, `"` and `'` as entities.  A byte that starts no well-formed
// UTF-8 sequence, a surrogate and the noncharacters U+FFFE and U+FFFF become
// U+FFFD; a control character (C0 and C1, DEL; tab, line feed and carriage
// return included, which XML would fold away) becomes the visible text \u00XX.
std::string XmlEscaped(const std::string& text);

// A number as SVG takes it: at most two decimals, no exponent, no "-0".
std::string SvgNumber(double value);

// An SVG document built element by element; Finish closes what is open.
class SvgWriter {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    // The root element with its view box in sheet units, `scale` pixels a unit.
    SvgWriter(double minX, double minY, double width, double height, double scale = 1);

    // <name attributes...> ... Close().  Names and attribute names are the
    // writer's own; only the values are escaped.
    void Open(const std::string& name, const Attributes& attributes = {});
    void Close();
    // <name attributes.../>
    void Empty(const std::string& name, const Attributes& attributes);
    // <name attributes...>text</name>
    void Text(const std::string& name, const Attributes& attributes, const std::string& text);

    std::string Finish();

private:
    void Tag(const std::string& name, const Attributes& attributes);

    std::string out_;
    std::vector<std::string> open_;
};

}  // namespace tarvers::host
