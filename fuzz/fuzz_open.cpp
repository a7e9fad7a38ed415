// libFuzzer target for AncVersions, EnregistrerAct and EnregistrerSelAct: every
// input runs through RunInput (tests/support/fuzz_run.h), which the corpus test
// of the native suite runs as well.  The first bytes of an input choose what the
// host does (fuzz_circuit.h), the rest is the circuit file; a check that fails
// aborts with what it found, so that libFuzzer keeps the input.
//
// With TARVERS_FUZZ_STATS naming a file, each process appends one line of what
// its inputs reached at its end: per version, the plain opens and merges that
// succeeded and failed, and the saves.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_run.h"

namespace {

using tarvers::fuzz::Outcome;
using tarvers::fuzz::Workspace;

Workspace* gWorkspace = nullptr;

// Results by version word: index 0 for a file too short for one, 1 for a word
// outside 2..7, then 2 to 7.
struct Tally {
    unsigned long long runs = 0;
    unsigned long long opens[8][2][2] = {};  // [version][merge][failed]
    unsigned long long saves[2][2] = {};     // [selection][failed]
};
Tally gTally;
std::string gStatsFile;

size_t VersionIndex(int version) {
    if (version < 0) return 0;
    if (version < 2 || version > 7) return 1;
    return static_cast<size_t>(version);
}

void WriteTally() {
    if (gStatsFile.empty()) return;
    std::FILE* f = std::fopen(gStatsFile.c_str(), "a");
    if (f == nullptr) return;
    std::fprintf(f, "pid %ld runs %llu", static_cast<long>(::getpid()), gTally.runs);
    const char* names[8] = {"short", "other", "v2", "v3", "v4", "v5", "v6", "v7"};
    for (size_t v = 0; v < 8; ++v)
        std::fprintf(f, " %s %llu/%llu %llu/%llu", names[v], gTally.opens[v][0][0], gTally.opens[v][0][1],
                     gTally.opens[v][1][0], gTally.opens[v][1][1]);
    std::fprintf(f, " whole %llu/%llu selection %llu/%llu\n", gTally.saves[0][0], gTally.saves[0][1],
                 gTally.saves[1][0], gTally.saves[1][1]);
    std::fclose(f);
}

void Finish() {
    WriteTally();
    delete gWorkspace;
    gWorkspace = nullptr;
}

void Count(const Outcome& o) {
    ++gTally.runs;
    const size_t v = VersionIndex(o.version);
    if (o.plainOpen >= 0) ++gTally.opens[v][0][o.plainOpen != 0 ? 1 : 0];
    if (o.merge >= 0) ++gTally.opens[v][1][o.merge != 0 ? 1 : 0];
    if (o.wholeSave >= 0) ++gTally.saves[0][o.wholeSave != 0 ? 1 : 0];
    if (o.selectionSave >= 0) ++gTally.saves[1][o.selectionSave != 0 ? 1 : 0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made with the first input: a process that only drives others (-fork, -jobs)
    // runs none and keeps TMPDIR as it was given.
    if (gWorkspace == nullptr) {
        if (const char* stats = std::getenv("TARVERS_FUZZ_STATS")) gStatsFile = stats;
        gWorkspace = new Workspace();
        std::atexit(Finish);
    }
    const Outcome o = RunInput(*gWorkspace, data, size);
    Count(o);
    if (o.problems.empty()) return 0;
    for (const std::string& p : o.problems) std::fprintf(stderr, "fuzz_open: %s\n", p.c_str());
    std::fflush(stderr);
    std::abort();
}
