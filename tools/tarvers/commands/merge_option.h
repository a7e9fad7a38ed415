// --merge-into BASE --at X,Y, for a command that can open a circuit merged into
// another one instead of alone.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "circuit_session.h"

namespace tarvers::host {

class MergeOption {
public:
    // Adds both options to `cmd`; each needs the other.
    void AddTo(CLI::App& cmd);
    bool given() const { return !base_.empty(); }
    // The merge asked for; only when given().
    MergeRequest Request() const;

    // Opens `file` alone, or merged into the base when given(); returns the
    // format version of `file`.
    int32_t Open(CircuitSession& session, const std::string& file) const;
    // How the messages name what was opened: `shown`, or "`shown` merged into
    // BASE at (X, Y)".
    std::string Described(const std::string& shown) const;

private:
    std::string base_;
    std::string at_;
};

// "X,Y" as two 32-bit whole numbers; nothing when it is not that.
std::optional<std::pair<int32_t, int32_t>> ParsePosition(const std::string& text);

}  // namespace tarvers::host
