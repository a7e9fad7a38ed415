// What every command of the tool works with, built once from the options of the
// command line: the options themselves, the module manifest and the part
// database they chose, loaded once, and the plug-in's path.  Every command and
// every worker of `upgrade` gets the same object (a worker started afresh
// builds it again from options().ToArguments()).
#pragma once

#include <stdexcept>
#include <string>

#include "manifest.h"
#include "part_database.h"
#include "tool_options.h"

namespace tarvers::host {

// A failure that ends the command; its text names the file and what failed.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ToolServices {
public:
    // Loads the manifest and the part database; throws std::runtime_error
    // naming the file when one cannot be used.
    explicit ToolServices(ToolOptions options);

    const ToolOptions& options() const { return options_; }
    const Manifest& manifest() const { return manifest_; }
    const PartCatalog& parts() const { return parts_; }
    // The plug-in to load: --library, else $TARVERS_LIBRARY, else the one built with the tool.
    std::string LibraryPath() const;

private:
    ToolOptions options_;
    Manifest manifest_;
    PartCatalog parts_;
};

}  // namespace tarvers::host
