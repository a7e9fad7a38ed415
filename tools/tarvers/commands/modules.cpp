// tarvers modules: the module table that the host builds from the manifest,
// and the part database it serves.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/failure.h"
#include "command.h"
#include "reference_host.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

using Json = nlohmann::ordered_json;

// Pads to eight upper-case digits, so 42 becomes 0x0000002A. That takes 10 characters and the
// terminating null, which fit the buffer of 16.
std::string Hex32(uint32_t v) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", v);
    return hex;
}

// Prints two lines: the entry points, then, under a blank name column, the source and its
// databases. Each database brings its own leading spaces, which is why the format has none after
// the colon.
void PrintPartDatabase(const ReferenceHost& host, const std::string& name) {
    std::printf("  %-17s part database: LoadDB ReadPCharDB CloseDB ReadNumDB\n", name.c_str());
    std::string databases;
    for (const PartDatabase& db : host.parts().databases)
        databases += "  " + db.file + " " + CountOf(db.parts.size(), "part", "parts");
    std::printf("  %-17s %s:%s\n", "", host.parts().source.c_str(), databases.empty() ? " none" : databases.c_str());
}

// A module without a slot of its own shows "-" as its manifest slot and has "shared" after its
// numbering slot. One with manifest slot 3 shows 3 and then 4, by the rule that the last line of
// the table states.
void PrintModule(const TModuleEntry& e, const ModuleConfig& config, const std::string& name) {
    const std::string slot = config.ownSlot ? std::to_string(config.slot) : "-";
    const unsigned numbering = TarversNumberingSlot(e.Flags, e.Slot);
    const std::string numberingText = std::to_string(numbering) + (config.ownSlot ? "" : " shared");
    std::printf("  %-17s %s  %-13s  %-14s  %s\n", name.c_str(), Hex32(e.TypeId).c_str(), slot.c_str(),
                numberingText.c_str(), config.ExportsText().c_str());
}

// Relies on the host's table holding the manifest's modules first and in the same order, so that
// one index serves both lists. An entry past the manifest's modules is printed as the part
// database.
void PrintText(const ReferenceHost& host) {
    std::printf("%s\n", host.manifest().source.c_str());
    std::printf("  %-17s %-10s  %-13s  %-14s  %s\n", "module", "TypeId", "manifest slot", "numbering slot", "exports");
    for (size_t i = 0; i < host.moduleCount(); ++i) {
        const TModuleEntry& e = host.module(i);
        const std::string name = Utf8FromWide(e.Name, TARVERS_MODULE_NAME_UNITS);
        if (i < host.manifest().modules.size())
            PrintModule(e, host.manifest().modules[i], name);
        else
            PrintPartDatabase(host, name);
    }
    std::printf(
        "numbering slot: the manifest's slot + 1 for a module with a slot of its own, %u (shared) for the others\n",
        static_cast<unsigned>(TARVERS_SHARED_SLOT));
}

// Gives the same facts as a row of the text table, with null where the text has "-", and adds the
// settings behind the exports.
Json ModuleJson(const TModuleEntry& e, const ModuleConfig& config) {
    Json m;
    m["name"] = Utf8FromWide(e.Name, TARVERS_MODULE_NAME_UNITS);
    m["typeId"] = Hex32(e.TypeId);
    // Both branches are wrapped in Json because the conditional operator needs one common type for
    // a number and a null.
    m["manifestSlot"] = config.ownSlot ? Json(config.slot) : Json(nullptr);
    m["numberingSlot"] = TarversNumberingSlot(e.Flags, e.Slot);
    m["sharedNumbering"] = !config.ownSlot;
    // InitFlag is listed for every module; each other name depends on the configuration. A module
    // that has only memDonDll set, to 2, gives InitFlag and MemDonDll. The number itself is kept
    // apart under "memDonDll", since the list tells only that the entry point is there.
    Json exports = Json::array();
    if (config.pointCompo) exports.push_back("PointCompo");
    exports.push_back("InitFlag");
    if (config.memDonDll > 0) exports.push_back("MemDonDll");
    if (config.areaCompo > 0) exports.push_back("AreaCompo");
    if (config.openCompo) exports.push_back("OpenCompo");
    if (config.textDefaults) exports.push_back("CtlValCompo");
    if (config.shape) exports.push_back("MakeCompo");
    if (config.valueList) exports.push_back("GetValCompo");
    m["exports"] = exports;
    m["memDonDll"] = config.memDonDll;
    m["areaCompo"] = config.areaCompo;
    m["curve"] = config.curve;
    // The value list is tested before its database name is read, as a module may have none. A
    // missing list and an empty name both give null.
    m["database"] =
        config.valueList && !config.valueList->database.empty() ? Json(config.valueList->database) : Json(nullptr);
    return m;
}

// Pairs modules by index as the text form does, and stops at the shorter of the two lists.
void PrintJson(const ReferenceHost& host) {
    Json doc;
    doc["manifest"] = host.manifest().source;
    doc["modules"] = Json::array();
    for (size_t i = 0; i < host.manifest().modules.size() && i < host.moduleCount(); ++i)
        doc["modules"].push_back(ModuleJson(host.module(i), host.manifest().modules[i]));
    Json databases = Json::array();
    for (const PartDatabase& db : host.parts().databases)
        databases.push_back({{"file", db.file}, {"parts", db.parts.size()}, {"fields", db.fields}});
    // The last entry of the table is taken as the part database. The table must hold at least one
    // entry, because the count is unsigned and 0 - 1 would wrap to a huge index.
    doc["partDatabase"] = {{"name", Utf8FromWide(host.module(host.moduleCount() - 1).Name, TARVERS_MODULE_NAME_UNITS)},
                           {"source", host.parts().source},
                           {"databases", databases}};
    std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

class Modules : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* cmd =
            app.add_subcommand("modules", "list the module table that the host builds, and its part database");
        cmd->add_flag("--json", json_, "print JSON");
        return cmd;
    }

    int Run(const ToolServices& services) override {
        // The table comes from the host alone: no circuit session is made, and no circuit file is
        // needed.
        const ReferenceHost host(services.manifest(), {}, services.parts());
        if (json_)
            PrintJson(host);
        else
            PrintText(host);
        return 0;
    }

    std::vector<Example> Examples() const override {
        return {{"modules", "list the built-in modules, their TypeIds, slots and entry points"},
                {"modules --modules my-modules.json --parts parts", "list the modules of a manifest of your own"}};
    }

private:
    bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeModulesCommand() {
    return std::make_unique<Modules>();
}

}  // namespace tarvers::host
