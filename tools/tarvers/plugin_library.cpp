/*
 * Finds the plug-in, loads it with dlopen and resolves its exports into typed function pointers.
 * ChooseLibraryPath picks the path, the PluginLibrary constructor opens it and either fills every
 * pointer or throws, and ReadIdentity calls through one of them. The destructor closes the handle,
 * so the pointers must not be used after the object is gone.
 */
#include "plugin_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "wide_text.h"

#ifndef TARVERS_DEFAULT_LIBRARY
#define TARVERS_DEFAULT_LIBRARY "libtarvers.so"
#endif
#ifndef TARVERS_INSTALLED_LIBRARY
#define TARVERS_INSTALLED_LIBRARY "../lib/libtarvers.so"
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
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the plug-in's symbols out of the lookups of libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error(path + ": the plug-in cannot be loaded: " + (why != nullptr ? why : "unknown error"));
    }
    // A constructor that throws gets no destructor call, so the handle has to be closed here.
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

PluginIdentity ReadIdentity(const PluginLibrary& plugin) {
    // Byte 0 holds the length and up to 255 characters follow; zeroed, a text that the plug-in
    // leaves alone reads as empty.
    uint8_t texts[5][256] = {};
    plugin.Identity(texts[0], 255, texts[1], 255, texts[2], 255, texts[3], 255, texts[4], 255);
    // Counted strings of the ANSI code page: the plug-in's own texts are ASCII.
    auto text = [&](int i) { return Utf8FromLatin1(texts[i] + 1, texts[i][0]); };
    return PluginIdentity{text(0), text(1), text(2), text(3), text(4)};
}

namespace {

// The plug-in installed with the tool: TARVERS_INSTALLED_LIBRARY is its path
// from the folder of the installed program.  Empty when there is none.
std::string InstalledLibrary() {
    char self[4096];
    // readlink writes no terminating null, so the string is built from the count it returns.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string path(self, static_cast<size_t>(n));
    path = path.substr(0, path.find_last_of('/') + 1) + TARVERS_INSTALLED_LIBRARY;
    return ::access(path.c_str(), F_OK) == 0 ? path : std::string();
}

}  // namespace

std::string ChooseLibraryPath(const std::string& option) {
    if (!option.empty()) return option;
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("TARVERS_LIBRARY"); env != nullptr && *env != '\0') return env;
    const std::string installed = InstalledLibrary();
    return installed.empty() ? TARVERS_DEFAULT_LIBRARY : installed;
}

}  // namespace tarvers::host
