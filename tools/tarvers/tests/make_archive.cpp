// tarvers-make-archive DIR N: writes a folder of N mixed files, as the tests of
// the report page and of sharded runs use it (and a person measuring them).
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "archive_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR N\n", argv[0]);
        return 2;
    }
    try {
        const auto written = tarvers::host::test::WriteMixedArchive(argv[1], std::strtoul(argv[2], nullptr, 10));
        for (const auto& [kind, n] : written) std::printf("%s %zu\n", kind.c_str(), n);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
