// tarvers modules: the module table that the host builds from the manifest,
// and the part database it serves.
#include <cstdio>
#include <string>

#include "command.h"
#include "reference_host.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

void PrintPartDatabase(const ReferenceHost& host, const std::string& name) {
    std::printf("  %-17s part database: LoadDB ReadPCharDB CloseDB ReadNumDB\n", name.c_str());
    std::string databases;
    for (const PartDatabase& db : host.parts().databases)
        databases += "  " + db.file + " " + std::to_string(db.parts.size()) + " parts";
    std::printf("  %-17s %s:%s\n", "", host.parts().source.c_str(), databases.empty() ? " none" : databases.c_str());
}

void PrintModule(const TModuleEntry& e, const ModuleConfig& config, const std::string& name) {
    const std::string slot = config.ownSlot ? std::to_string(config.slot) : "-";
    const unsigned numbering = TarversNumberingSlot(e.Flags, e.Slot);
    const std::string numberingText = std::to_string(numbering) + (config.ownSlot ? "" : " shared");
    std::printf("  %-17s 0x%08X  %-13s  %-14s  %s\n", name.c_str(), e.TypeId, slot.c_str(), numberingText.c_str(),
                config.ExportsText().c_str());
}

class Modules : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        return app.add_subcommand("modules", "list the module table that the host builds");
    }

    int Run(const ToolServices& services) override {
        const ReferenceHost host(services.manifest(), {}, services.parts());
        std::printf("%s\n", host.manifest().source.c_str());
        std::printf("  %-17s %-10s  %-13s  %-14s  %s\n", "module", "TypeId", "manifest slot", "numbering slot",
                    "exports");
        for (size_t i = 0; i < host.moduleCount(); ++i) {
            const TModuleEntry& e = host.module(i);
            const std::string name = Utf8FromWide(e.Name, TARVERS_MODULE_NAME_UNITS);
            if (i < host.manifest().modules.size())
                PrintModule(e, host.manifest().modules[i], name);
            else
                PrintPartDatabase(host, name);
        }
        std::printf(
            "numbering slot: the manifest's slot + 1 for a module with a slot of its own, %u (shared) for the "
            "others\n",
            static_cast<unsigned>(TARVERS_SHARED_SLOT));
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> MakeModulesCommand() {
    return std::make_unique<Modules>();
}

}  // namespace tarvers::host
