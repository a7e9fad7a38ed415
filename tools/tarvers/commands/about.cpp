// tarvers about: the five texts of Identity, and the binding to the part database.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "circuit_session.h"
#include "command.h"
#include "option_checks.h"

namespace tarvers::host {

namespace {

// Takes an empty list of reports as a successful binding and prints the single line "binding: ok"
// for it; otherwise each report gets a line of its own. The labels are padded to 13 columns so
// that the texts after them line up.
void PrintText(const PluginIdentity& id, const std::vector<std::string>& reports) {
    // The rows point at the strings inside `id` instead of copying them, so they are valid only
    // while `id` lives.
    const std::pair<const char*, const std::string*> rows[] = {{"kind", &id.kind},
                                                               {"author", &id.author},
                                                               {"version", &id.version},
                                                               {"web address", &id.webAddress},
                                                               {"module name", &id.moduleName}};
    for (const auto& [name, text] : rows) std::printf("%-13s %s\n", name, text->c_str());
    if (reports.empty()) std::printf("binding: ok\n");
    for (const std::string& r : reports) std::printf("binding: %s\n", r.c_str());
}

// An ordered_json keeps its keys in the order of insertion, so the order of these assignments is
// the order in the output.
void PrintJson(const PluginIdentity& id, const std::vector<std::string>& reports) {
    nlohmann::ordered_json doc;
    doc["kind"] = id.kind;
    doc["author"] = id.author;
    doc["version"] = id.version;
    doc["webAddress"] = id.webAddress;
    doc["moduleName"] = id.moduleName;
    // Both keys are present either way: a good binding gives "ok" true with an empty array of
    // reports.
    doc["binding"] = {{"ok", reports.empty()}, {"reports", reports}};
    // With the replace handler, bytes that are not valid UTF-8 come out as replacement characters;
    // the default handler would throw and print nothing.
    std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

class About : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd = app.add_subcommand("about", "show what the plug-in says of itself, and bind it");
        cmd->add_flag("--json", json_, "print JSON");
        // A vector option would otherwise take several values after one flag. With extra arguments
        // off, each --without takes exactly one name and has to be repeated for the next.
        cmd->add_option("--without", without_,
                        "leave this entry point out of the part database, to see what the binding says "
                        "(may be given more than once)")
            ->type_name("LoadDB|ReadPCharDB|CloseDB|ReadNumDB")
            ->allow_extra_args(false)
            ->check(OneOf({"LoadDB", "ReadPCharDB", "CloseDB", "ReadNumDB"}));
        return cmd;
    }

    int Run(const ToolServices& services) override {
        // The set folds a name that was given twice into one.
        CircuitSession session(services, std::set<std::string>(without_.begin(), without_.end()));
        // The identity and the reports are both fetched before anything is printed, so an
        // exception from either leaves no half-written output.
        const PluginIdentity id = ReadIdentity(session.plugin());
        const std::vector<std::string> reports = session.Bind();
        if (json_)
            PrintJson(id, reports);
        else
            PrintText(id, reports);
        if (reports.empty()) return 0;
        // Flushed before the throw so that the reports come out ahead of the error message, whose
        // text says that they are above.
        std::fflush(stdout);
        throw ToolError("the plug-in did not bind to the part database (what it reported is above)");
    }

    std::vector<Example> Examples() const override {
        return {{"about", "print the five texts of the plug-in's Identity and bind it to the part database"},
                {"about --without ReadNumDB",
                 "bind it to a part database that lacks ReadNumDB, and print what the plug-in reports"}};
    }

private:
    bool json_ = false;
    std::vector<std::string> without_;
};

}  // namespace

std::unique_ptr<Command> MakeAboutCommand() {
    return std::make_unique<About>();
}

}  // namespace tarvers::host
