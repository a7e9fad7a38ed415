#pragma once

#include <string>

namespace tarvers::bench {

// Opens full version-2 circuits (250 entries of every kind, curves included)
// against the plain file work that any reader of them must do: read the circuit
// and write, read back and delete its part files.  Prints the figures and where
// the time goes.
void BenchOpenV2(const std::string& dir, int runs);

}  // namespace tarvers::bench
