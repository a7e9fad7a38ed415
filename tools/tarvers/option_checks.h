// The checks of option values, with messages in plain words: CLI11 prefixes
// each with the option's name ("--jobs: 'abc' is not a whole number").  They
// leave the value's type name alone, so that the help shows "--jobs N".
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace tarvers::host {

// A whole number from `least` to `most`.
CLI::Validator WholeNumber(long long least, long long most);
// A number from `least` to `most`, in the usual notation (0.5, 2, 1e-3).
CLI::Validator Number(double least, double most);
// A number of seconds, 0 or more, in the usual notation (0.5, 2, 1e-3).
CLI::Validator Seconds();
// A path that names a file (or a folder, for ExistingFolder).
CLI::Validator ExistingFile();
CLI::Validator ExistingFolder();
// One of `choices`, written exactly.
CLI::Validator OneOf(std::vector<std::string> choices);

}  // namespace tarvers::host
