#pragma once

#include <string>

namespace tarvers::bench {

// Opens version-2 circuits of 250 entries (the full one of every kind, curves
// included, and two lighter ones) against their floors (the file read in 1 MiB
// blocks and the open's host messages sent), and the full one against the open
// that kept its part files on disk.  Prints the figures and where the time goes.
void BenchOpenV2(const std::string& dir, int runs);

}  // namespace tarvers::bench
