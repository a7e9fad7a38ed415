// The commands for a whole archive of circuits: render, save-selection, upgrade
// and the hidden worker of upgrade, on the tool's command line.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "render.h"
#include "tool_services.h"
#include "upgrade.h"
#include "upgrade_worker.h"

namespace tarvers::host {

class ArchiveCommands {
public:
    // Adds the commands to `app`; `addCommon` gives each the options that every
    // command of the tool takes (--library, --modules).
    ArchiveCommands(CLI::App& app, const std::function<void(CLI::App*)>& addCommon);
    ArchiveCommands(const ArchiveCommands&) = delete;
    ArchiveCommands& operator=(const ArchiveCommands&) = delete;

    // Runs the command that the command line chose, when it is one of these.
    std::optional<int> Run(const ToolServices& services) const;

private:
    CLI::App* render_ = nullptr;
    RenderRequest renderRequest_;
    std::string renderFormat_;
    double renderWidth_ = 0;
    double renderScale_ = 0;

    CLI::App* saveSelection_ = nullptr;
    std::string selectionIn_;
    std::string selectionOut_;
    std::vector<std::string> select_;

    CLI::App* upgrade_ = nullptr;
    UpgradeOptions upgradeOptions_;

    CLI::App* worker_ = nullptr;
    WorkerRequest workerRequest_;
};

}  // namespace tarvers::host
