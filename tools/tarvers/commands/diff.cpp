// tarvers diff A B: opens two circuits of any formats, each into a host of its
// own, and prints how their documents differ field by field.  Exit status: 0
// the same, 1 they differ, 2 a command line it cannot take or a file that
// cannot be opened (so that 1 always means a difference).
#include "diff.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "circuit_session.h"
#include "command.h"
#include "diff_snapshot.h"

namespace tarvers::host {

namespace {

constexpr int kTrouble = 2;

class Diff : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("diff", "open two circuit files and show how their documents differ");
        cmd->add_option("A", a_, "the first circuit file, of any format; - for standard input")
            ->required()
            ->type_name("");
        cmd->add_option("B", b_, "the second circuit file, of any format; - for standard input")
            ->required()
            ->type_name("");
        cmd->add_flag("--json", json_, "print JSON");
        cmd->add_flag("--strict", strict_,
                      "count the fields that a conversion changes by rule too (format, save date, modes)");
        return cmd;
    }

    int Run(const ToolServices& services) override {
        DocumentSnapshot a;
        DocumentSnapshot b;
        try {
            CircuitSession session(services);
            a = OpenSnapshot(session, a_);
            b = OpenSnapshot(session, b_);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tarvers: %s\n", e.what());
            return kTrouble;
        }
        const DocumentDiff diff = CompareDocuments(a, b, strict_);
        if (json_)
            std::cout << DiffJson(a, b, diff).dump(2, ' ', false, SnapshotValue::error_handler_t::replace) << '\n';
        else
            std::cout << DiffText(a, b, diff);
        std::cout.flush();
        return diff.Equal() ? 0 : 1;
    }

    std::vector<Example> Examples() const override {
        return {{"diff old.cir new.cir", "show how the documents of old.cir and new.cir differ, field by field"},
                {"diff --strict --json old.cir new.cir",
                 "count the changes that a conversion makes by rule too, and print JSON"}};
    }

    std::vector<std::pair<int, std::string>> ExitStatuses() const override {
        return {{0, "the documents are the same"},
                {1, "they differ"},
                {2, "a command line that the tool cannot take, or a file that cannot be opened"}};
    }

private:
    std::string a_;
    std::string b_;
    bool json_ = false;
    bool strict_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeDiffCommand() {
    return std::make_unique<Diff>();
}

}  // namespace tarvers::host
