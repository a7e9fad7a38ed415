/*
 * Loads the plug-in's shared library and turns its exports into typed function pointers that
 * callers use straight from the object. The pointers hold only while the object lives, since its
 * destructor unloads the library.
 */
#include "plugin_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

#ifndef TARVERS_DEFAULT_LIBRARY
// A name without a slash makes dlopen search the loader's library path; a build can define a full
// path here instead.
#define TARVERS_DEFAULT_LIBRARY "libtarvers.so"
#endif

namespace tarvers::host {

namespace {

template <typename Fn>
Fn Export(void* handle, const std::string& path, const char* name) {
    dlerror();
    void* sym = dlsym(handle, name);
    if (sym == nullptr) throw std::runtime_error(path + ": the plug-in exports no " + name);
    return reinterpret_cast<Fn>(sym);
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // The Linux build explains a failed open or save on standard error when this
    // is set at load time; a setting of the user's own is kept.
    setenv("TARVERS_DIAGNOSTICS", "1", 0);
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error(path + ": the plug-in cannot be loaded: " + (why != nullptr ? why : "unknown error"));
    }
    // The destructor does not run for a constructor that throws, so a missing export has to close
    // the library here.
    try {
        Identity = Export<TIdentityFn>(handle_, path, "Identity");
        Tarvel = Export<TTarvelFn>(handle_, path, "Tarvel");
        AncVersions = Export<TAncVersionsFn>(handle_, path, "AncVersions");
        EnregistrerAct = Export<TSaveFn>(handle_, path, "EnregistrerAct");
        EnregistrerSelAct = Export<TSaveFn>(handle_, path, "EnregistrerSelAct");
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

std::string ChooseLibraryPath(const std::string& option) {
    if (!option.empty()) return option;
    if (const char* env = std::getenv("TARVERS_LIBRARY"); env != nullptr && *env != '\0') return env;
    return TARVERS_DEFAULT_LIBRARY;
}

}  // namespace tarvers::host
