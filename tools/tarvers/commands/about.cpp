// tarvers about: the five texts of Identity, and the binding to the part database.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "circuit_session.h"
#include "command.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

class About : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("about", "show what the plug-in says of itself and bind it");
        cmd->add_option("--without", without_, "leave this entry point out of the part database (repeatable)")
            ->check(CLI::IsMember({"LoadDB", "ReadPCharDB", "CloseDB", "ReadNumDB"}));
        return cmd;
    }

    int Run(const ToolServices& services) override {
        CircuitSession session(services, std::set<std::string>(without_.begin(), without_.end()));
        uint8_t texts[5][256] = {};
        session.plugin().Identity(texts[0], 255, texts[1], 255, texts[2], 255, texts[3], 255, texts[4], 255);
        static const char* const kNames[5] = {"kind", "author", "version", "web address", "module name"};
        for (int i = 0; i < 5; ++i) std::printf("%-13s %s\n", kNames[i], Utf8FromLatin1(texts[i] + 1, texts[i][0]).c_str());

        const std::vector<std::string> reports = session.Bind();
        if (reports.empty()) {
            std::printf("binding: ok\n");
            return 0;
        }
        for (const std::string& r : reports) std::printf("binding: %s\n", r.c_str());
        std::fflush(stdout);
        throw ToolError("the plug-in did not bind (Tarvel reported what is missing, above)");
    }

private:
    std::vector<std::string> without_;
};

}  // namespace

std::unique_ptr<Command> MakeAboutCommand() {
    return std::make_unique<About>();
}

}  // namespace tarvers::host
