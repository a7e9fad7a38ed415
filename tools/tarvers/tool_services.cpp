/*
 * Loads the manifest and part catalog at construction, but chooses the plug-in's path on each
 * call.
 */
#include "tool_services.h"

#include <utility>

#include "plugin_library.h"

namespace tarvers::host {

// options_ must stay declared first: the later initialisers read it, as `options` is moved from.
ToolServices::ToolServices(ToolOptions options)
    : options_(std::move(options)),
      manifest_(options_.modules.empty() ? DefaultManifest() : LoadManifest(options_.modules)),
      parts_(options_.parts.empty() ? DefaultPartCatalog() : LoadPartCatalog(options_.parts)) {}

std::string ToolServices::LibraryPath() const {
    return ChooseLibraryPath(options_.library);
}

}  // namespace tarvers::host
