// The plug-in as a host loads it: the library opened at run time and its five
// exports looked up by name.
#pragma once

#include <string>

#include "tarvers/host.h"

namespace tarvers::host {

class PluginLibrary {
public:
    // Opens the library; throws std::runtime_error when it cannot be loaded or
    // lacks one of the five exports.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }

    TIdentityFn Identity = nullptr;
    TTarvelFn Tarvel = nullptr;
    TAncVersionsFn AncVersions = nullptr;
    TSaveFn EnregistrerAct = nullptr;
    TSaveFn EnregistrerSelAct = nullptr;

private:
    std::string path_;
    void* handle_ = nullptr;
};

// The five texts of Identity, as UTF-8.
struct PluginIdentity {
    std::string kind;
    std::string author;
    std::string version;
    std::string webAddress;
    std::string moduleName;
};
PluginIdentity ReadIdentity(const PluginLibrary& plugin);

// The library to load: the --library option, else $TARVERS_LIBRARY, else the
// plug-in installed with the tool, else the one built with it.
std::string ChooseLibraryPath(const std::string& option);

}  // namespace tarvers::host
