#include "formats/v2/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace tarvers::v2 {
namespace {

// A finite nonzero value rounded to 1 + fractionDigits significant digits: the
// digits without sign or separator, and the decimal exponent of the first one.
struct Rounded {
    bool negative = false;
    char digits[16] = {};
    size_t count = 0;
    int exponent = 0;

    std::string_view Digits() const { return std::string_view(digits, count); }
};

// std::to_chars rounds the exact binary value correctly and the same way on every
// platform, whatever the C runtime's printf does; an exact tie goes to the even
// digit (100000000000000.5 gives 100000000000000 at 15 digits).  Its exponent is
// the one after rounding: 999999999999999.5 comes back as 1E15.
Rounded RoundTo(double v, int fractionDigits) {
    char text[32];  // "-d." 14 digits "e-324" is 22 characters at most
    auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, fractionDigits);
    const char* end = result.ec == std::errc() ? result.ptr : text;

    // The text is "[-]d.ddde[+-]xx[x]".
    Rounded r;
    const char* p = text;
    if (p < end && *p == '-') {
        r.negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.' && r.count < sizeof r.digits) r.digits[r.count++] = *p;
    if (p < end) ++p;  // the 'e'
    bool negativeExponent = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end; ++p) r.exponent = r.exponent * 10 + (*p - '0');
    if (negativeExponent) r.exponent = -r.exponent;
    return r;
}

void AppendAscii(std::u16string& out, std::string_view text) {
    for (char c : text) out.push_back(static_cast<char16_t>(c));
}

void AppendZeros(std::u16string& out, size_t count) {
    out.append(count, u'0');
}

void AppendExponentNumber(std::u16string& out, int exponent) {
    char buf[8];
    auto result = std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
    AppendAscii(out, std::string_view(buf, static_cast<size_t>(result.ptr - buf)));
}

// NaN and the infinities have no digits, but a module shows whatever text it is
// given, so they get a readable word rather than an empty or garbled text.  Our
// choice: "NAN" for every NaN whatever its sign bit, "INF" and "-INF".
std::u16string NonFiniteText(double v) {
    if (std::isnan(v)) return u"NAN";
    return v < 0 ? u"-INF" : u"INF";
}

}  // namespace

std::u16string TextGeneral(double v, char16_t separator) {
    if (!std::isfinite(v)) return NonFiniteText(v);
    if (v == 0) return u"0";  // negative zero too: no sign on a zero

    Rounded r = RoundTo(v, 14);
    std::string_view digits = r.Digits();
    while (digits.size() > 1 && digits.back() == '0') digits.remove_suffix(1);

    std::u16string out;
    if (r.negative) out.push_back(u'-');
    // The notation follows the rounded value: its first digit is 1..9, so it
    // lies in [0.0001, 1E15) exactly when its exponent is -4..14.
    if (r.exponent >= -4 && r.exponent < 15) {
        if (r.exponent >= 0) {
            size_t integerDigits = static_cast<size_t>(r.exponent) + 1;
            if (digits.size() <= integerDigits) {
                AppendAscii(out, digits);
                AppendZeros(out, integerDigits - digits.size());
            } else {
                AppendAscii(out, digits.substr(0, integerDigits));
                out.push_back(separator);
                AppendAscii(out, digits.substr(integerDigits));
            }
        } else {
            out.push_back(u'0');
            out.push_back(separator);
            AppendZeros(out, static_cast<size_t>(-r.exponent - 1));
            AppendAscii(out, digits);
        }
    } else {
        AppendAscii(out, digits.substr(0, 1));
        if (digits.size() > 1) {
            out.push_back(separator);
            AppendAscii(out, digits.substr(1));
        }
        out.push_back(u'E');
        if (r.exponent < 0) out.push_back(u'-');
        AppendExponentNumber(out, r.exponent);
    }
    return out;
}

std::u16string TextExponent(double v, char16_t separator) {
    if (!std::isfinite(v)) return NonFiniteText(v);

    std::u16string out;
    if (v == 0) {  // negative zero too: no sign on a zero
        out = u"0";
        out.push_back(separator);
        out.append(u"000000E+0");
        return out;
    }
    Rounded r = RoundTo(v, 6);
    std::string_view digits = r.Digits();
    if (r.negative) out.push_back(u'-');
    AppendAscii(out, digits.substr(0, 1));
    out.push_back(separator);
    AppendAscii(out, digits.substr(1));
    out.push_back(u'E');
    out.push_back(r.exponent < 0 ? u'-' : u'+');
    AppendExponentNumber(out, r.exponent);
    return out;
}

std::u16string TextInteger(int64_t n) {
    char buf[24];  // "-9223372036854775808" is 20 characters
    auto result = std::to_chars(buf, buf + sizeof buf, n);
    std::u16string out;
    AppendAscii(out, std::string_view(buf, static_cast<size_t>(result.ptr - buf)));
    return out;
}

}  // namespace tarvers::v2
