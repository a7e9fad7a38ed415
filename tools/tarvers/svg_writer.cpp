/*
 * Builds an SVG document in one string. Open, Empty and Text share Tag for the start of an
 * element, and the stack of open names gives both the indentation and the end tags. Attribute
 * values and texts pass through XmlEscaped here; callers format numbers with SvgNumber.
 */
#include "svg_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/utf.h"

namespace tarvers::host {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::string XmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // NextCodePoint moves i forward, so the loop has no step of its own.
    for (size_t i = 0; i < text.size();) {
        char32_t c = NextCodePoint(text, i);
        if (c == 0xFFFE || c == 0xFFFF) c = kReplacement;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                AppendUtf8(out, c);
        }
    }
    return out;
}

// The zeros go before the point: 12.50 becomes "12.5", 3.00 becomes "3", and 100.00 keeps its
// whole part because the point stops the loop. A value of -0.001 prints as "-0.00", shrinks to
// "-0" and ends as "0". Infinities and NaN, which SVG cannot take, give "0".
std::string SvgNumber(double value) {
    if (!std::isfinite(value)) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    std::string text = buf;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

SvgWriter::SvgWriter(double minX, double minY, double width, double height, double scale) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Open("svg",
         {{"xmlns", "http://www.w3.org/2000/svg"},
          {"width", SvgNumber(width * scale)},
          {"height", SvgNumber(height * scale)},
          {"viewBox", SvgNumber(minX) + " " + SvgNumber(minY) + " " + SvgNumber(width) + " " + SvgNumber(height)}});
}

// Leaves the tag unfinished: the caller adds ">" or "/>".
void SvgWriter::Tag(const std::string& name, const Attributes& attributes) {
    out_.append(open_.size() * 2, ' ');
    out_ += '<';
    out_ += name;
    for (const auto& [key, value] : attributes) {
        out_ += ' ';
        out_ += key;
        out_ += "=\"";
        out_ += XmlEscaped(value);
        out_ += '"';
    }
}

void SvgWriter::Open(const std::string& name, const Attributes& attributes) {
    Tag(name, attributes);
    out_ += ">\n";
    open_.push_back(name);
}

void SvgWriter::Close() {
    if (open_.empty()) return;
    const std::string name = open_.back();
    // Popped before indenting, so that the end tag lines up with its start tag, which Open wrote
    // before pushing the name.
    open_.pop_back();
    out_.append(open_.size() * 2, ' ');
    out_ += "</" + name + ">\n";
}

void SvgWriter::Empty(const std::string& name, const Attributes& attributes) {
    Tag(name, attributes);
    out_ += "/>\n";
}

// Text and end tag stay on one line, so no indentation gets into the content.
void SvgWriter::Text(const std::string& name, const Attributes& attributes, const std::string& text) {
    Tag(name, attributes);
    out_ += '>';
    out_ += XmlEscaped(text);
    out_ += "</" + name + ">\n";
}

// This closes the root too, so elements must be added before it is called.
std::string SvgWriter::Finish() {
    while (!open_.empty()) Close();
    return out_;
}

}  // namespace tarvers::host
