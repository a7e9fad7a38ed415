/*
 * Checks the merge position while the command line is parsed, and later turns the stored texts
 * into a merge request. The position stays a string and is parsed again for each request, so the
 * check and the use share one parser. Without a base, opening and describing fall back to the
 * plain file.
 */
#include "merge_option.h"

#include <climits>
#include <exception>

#include "standard_input.h"

namespace tarvers::host {

// Splits at the first comma, so "500,300" gives (500, 300). "1,2,3" fails because the second part,
// "2,3", is not used up by its number.
std::optional<std::pair<int32_t, int32_t>> ParsePosition(const std::string& text) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    try {
        size_t a = 0;
        size_t b = 0;
        const std::string xs = text.substr(0, comma);
        const std::string ys = text.substr(comma + 1);
        const long long x = std::stoll(xs, &a);
        const long long y = std::stoll(ys, &b);
        // stoll stops quietly at the first character it cannot use, so the used length must equal
        // the whole part: "500x" uses 3 of 4 characters and is refused. Values outside 32 bits are
        // refused before the casts could change them.
        if (a != xs.size() || b != ys.size() || x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
            return std::nullopt;
        return std::make_pair(static_cast<int32_t>(x), static_cast<int32_t>(y));
    } catch (const std::exception&) {
        // stoll throws for a part without a number and for one too large for long long; both count
        // as no position.
        return std::nullopt;
    }
}

void MergeOption::AddTo(CLI::App& cmd) {
    CLI::Option* into =
        cmd.add_option("--merge-into", base_, "open BASE first, then merge the circuit into it at the position of --at")
            ->type_name("BASE");
    CLI::Option* at =
        cmd.add_option("--at", at_, "the merge position in view units (Zoom 100), with --merge-into")
            ->type_name("X,Y")
            ->check(CLI::Validator(
                [](const std::string& text) {
                    // For CLI11 an empty string means that the value is accepted, and any other
                    // text is the error.
                    return ParsePosition(text) ? std::string() : "expected a position X,Y such as 500,300";
                },
                "", "position"));
    into->needs(at);
    at->needs(into);
}

MergeRequest MergeOption::Request() const {
    // value() throws on an empty position. The parse-time check and the mutual needs() ensure a
    // valid one when the base was given, so call this only then.
    const auto position = ParsePosition(at_).value();
    return MergeRequest{base_, position.first, position.second};
}

int32_t MergeOption::Open(CircuitSession& session, const std::string& file) const {
    if (!given()) return session.Open(file);
    MergeResult result;
    return session.OpenMerged(file, Request(), result);
}

std::string MergeOption::Described(const std::string& shown) const {
    if (!given()) return shown;
    const MergeRequest r = Request();
    return shown + " merged into " + ShownName(r.base) + " at (" + std::to_string(r.x) + ", " + std::to_string(r.y) +
           ")";
}

}  // namespace tarvers::host
