/*
 * Builds CLI11 validators that judge an option's text before it is used. Each factory captures its
 * limits or choices in a lambda that returns an empty string to accept and a message to refuse,
 * and Check wraps that lambda for CLI11. Numbers go through strtoll or strtod and paths through
 * stat, and the text itself is never changed.
 */
#include "option_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tarvers::host {

namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

CLI::Validator Check(std::function<std::string(const std::string&)> check) {
    return CLI::Validator([check](std::string& text) { return check(text); }, "", "");
}

// "" when `path` is there and of the kind asked, else why not.
std::string PathProblem(const std::string& path, bool folder) {
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone is reported as not existing.
    if (::stat(path.c_str(), &st) != 0)
        return Quoted(path) + (errno == ENOENT ? " does not exist" : ": " + std::string(std::strerror(errno)));
    if (folder && !S_ISDIR(st.st_mode)) return Quoted(path) + " is not a folder";
    if (!folder && S_ISDIR(st.st_mode)) return Quoted(path) + " is a folder, not a file";
    return {};
}

}  // namespace

CLI::Validator WholeNumber(long long least, long long most) {
    return Check([least, most](const std::string& text) -> std::string {
        // strtoll sets errno on overflow but does not clear it on success: a stale ERANGE would
        // refuse a good number.
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(text.c_str(), &end, 10);
        // strtoll skips leading blanks, so " 5" has to be refused by its characters; "5-3" passes
        // this test but stops the parse at the '-', which the end check catches.
        const bool digits = !text.empty() && text.find_first_not_of("+-0123456789") == std::string::npos;
        if (!digits || end != text.c_str() + text.size()) return Quoted(text) + " is not a whole number";
        // On overflow strtoll returns the nearest long long, which may lie within the limits, so
        // errno is tested too.
        if (errno == ERANGE || n < least || n > most)
            return text + " is out of range: give " + std::to_string(least) + " to " + std::to_string(most);
        return {};
    });
}

namespace {

// The number that `text` writes in the usual notation, or nothing.
std::optional<double> PlainNumber(const std::string& text) {
    char* end = nullptr;
    const double n = std::strtod(text.c_str(), &end);
    // strtod also reads "inf", "nan" and hexadecimal, which this character set keeps out; "1e999"
    // gets through it and is refused as infinite.
    const bool plain = !text.empty() && text.find_first_not_of("+-0123456789.eE") == std::string::npos;
    if (!plain || end != text.c_str() + text.size() || !std::isfinite(n)) return std::nullopt;
    return n;
}

std::string Shortest(double n) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", n);
    return text;
}

}  // namespace

CLI::Validator Number(double least, double most) {
    return Check([least, most](const std::string& text) -> std::string {
        const std::optional<double> n = PlainNumber(text);
        if (!n) return Quoted(text) + " is not a number";
        if (*n < least || *n > most)
            return text + " is out of range: give " + Shortest(least) + " to " + Shortest(most);
        return {};
    });
}

CLI::Validator Seconds() {
    return Check([](const std::string& text) -> std::string {
        const std::optional<double> s = PlainNumber(text);
        if (!s) return Quoted(text) + " is not a number of seconds";
        if (*s < 0) return text + " is negative: give 0 or more seconds";
        return {};
    });
}

CLI::Validator ExistingFile() {
    return Check([](const std::string& text) { return PathProblem(text, false); });
}

CLI::Validator ExistingFolder() {
    return Check([](const std::string& text) { return PathProblem(text, true); });
}

CLI::Validator OneOf(std::vector<std::string> choices) {
    return Check([choices](const std::string& text) -> std::string {
        std::string list;
        for (const std::string& c : choices) {
            // The list is complete only when no choice matched, which is when the message needs
            // it.
            if (c == text) return {};
            list += (list.empty() ? "" : ", ") + c;
        }
        return Quoted(text) + " is not one of " + list;
    });
}

}  // namespace tarvers::host
