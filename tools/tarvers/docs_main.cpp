// tarvers-docs man|bash|zsh FILE: writes the manual page or a shell completion
// of the tool, made from its command definitions; the build runs it.
#include <cstdio>
#include <fstream>
#include <string>

#include "command_docs.h"

int main(int argc, char** argv) {
    using namespace tarvers::host;
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarvers-docs man|bash|zsh FILE\n");
        return 2;
    }
    const CommandLine line("tarvers");
    const std::string kind = argv[1];
    std::string text;
    if (kind == "man")
        text = ManualPage(line);
    else if (kind == "bash")
        text = BashCompletion(line);
    else if (kind == "zsh")
        text = ZshCompletion(line);
    else {
        std::fprintf(stderr, "tarvers-docs: unknown kind '%s'\n", argv[1]);
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "tarvers-docs: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
