#include "svg_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tarvers::host {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at `i` by the strict rules of UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), and the index after it.  A byte that
// starts no such sequence is U+FFFD and one byte long.
char32_t DecodeStrict(const std::string& s, size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i++]);
    if (lead < 0x80) return lead;
    size_t extra = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07u;
        least = 0x10000;
    } else {
        return kReplacement;
    }
    if (s.size() - i < extra) return kReplacement;
    for (size_t k = 0; k < extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    i += extra;
    return cp;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string XmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = DecodeStrict(text, i);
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

SvgWriter::SvgWriter(double minX, double minY, double width, double height) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Open("svg",
         {{"xmlns", "http://www.w3.org/2000/svg"},
          {"width", SvgNumber(width)},
          {"height", SvgNumber(height)},
          {"viewBox", SvgNumber(minX) + " " + SvgNumber(minY) + " " + SvgNumber(width) + " " + SvgNumber(height)}});
}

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
    open_.pop_back();
    out_.append(open_.size() * 2, ' ');
    out_ += "</" + name + ">\n";
}

void SvgWriter::Empty(const std::string& name, const Attributes& attributes) {
    Tag(name, attributes);
    out_ += "/>\n";
}

void SvgWriter::Text(const std::string& name, const Attributes& attributes, const std::string& text) {
    Tag(name, attributes);
    out_ += '>';
    out_ += XmlEscaped(text);
    out_ += "</" + name + ">\n";
}

std::string SvgWriter::Finish() {
    while (!open_.empty()) Close();
    return out_;
}

}  // namespace tarvers::host
