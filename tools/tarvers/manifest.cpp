#include "manifest.h"

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tarvers/layout.h"

namespace tarvers::host {

namespace {

using nlohmann::json;

class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

uint32_t TypeIdOf(const json& v, const std::string& where) {
    if (v.is_number_unsigned()) {
        auto n = v.get<uint64_t>();
        if (n > 0xFFFFFFFFull) throw ManifestError(where + ": typeId does not fit in 32 bits");
        return static_cast<uint32_t>(n);
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        size_t used = 0;
        unsigned long long n = 0;
        try {
            n = std::stoull(s, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != s.size() || s.empty() || n > 0xFFFFFFFFull)
            throw ManifestError(where + ": typeId \"" + s + "\" is not a 32-bit number");
        return static_cast<uint32_t>(n);
    }
    throw ManifestError(where + ": typeId must be a number or a string such as \"0x0A100001\"");
}

int32_t SizeOf(const json& m, const char* key, const std::string& where) {
    if (!m.contains(key)) return 0;
    const json& v = m[key];
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 0xFFFF)
        throw ManifestError(where + ": " + key + " must be a size from 0 to 65535");
    return static_cast<int32_t>(v.get<int64_t>());
}

bool FlagOf(const json& m, const char* key, bool fallback, const std::string& where) {
    if (!m.contains(key)) return fallback;
    if (!m[key].is_boolean()) throw ManifestError(where + ": " + key + " must be true or false");
    return m[key].get<bool>();
}

ModuleConfig ModuleOf(const json& m, const std::string& where) {
    static const std::set<std::string> kKeys = {"name",      "typeId",    "numbering",  "slot",   "memDonDll",
                                                "areaCompo", "openCompo", "pointCompo", "comment"};
    if (!m.is_object()) throw ManifestError(where + ": a module is an object");
    for (const auto& [key, value] : m.items())
        if (kKeys.count(key) == 0) throw ManifestError(where + ": unknown key \"" + key + "\"");

    ModuleConfig config;
    if (!m.contains("name") || !m["name"].is_string() || m["name"].get<std::string>().empty())
        throw ManifestError(where + ": name must be a non-empty text");
    config.name = m["name"].get<std::string>();
    for (unsigned char c : config.name)
        if (c < 0x20 || c > 0x7E) throw ManifestError(where + ": name must be printable ASCII");
    if (config.name.size() > TARVERS_MODULE_NAME_UNITS)
        throw ManifestError(where + ": name \"" + config.name + "\" is longer than the module table's 17 units");
    const std::string label = where + " (\"" + config.name + "\")";

    if (!m.contains("typeId")) throw ManifestError(label + ": typeId is missing");
    config.typeId = TypeIdOf(m["typeId"], label);
    if (config.typeId == 0) throw ManifestError(label + ": typeId 0 marks a link that is not connected");

    const std::string numbering = m.value("numbering", std::string("shared"));
    if (numbering != "own" && numbering != "shared")
        throw ManifestError(label + ": numbering must be \"own\" or \"shared\"");
    config.ownSlot = numbering == "own";
    if (m.contains("slot")) {
        const json& s = m["slot"];
        if (!s.is_number_integer() || s.get<int64_t>() < 0 || s.get<int64_t>() > 0xFFFF)
            throw ManifestError(label + ": slot must be a number from 0");
        config.slot = static_cast<uint16_t>(s.get<int64_t>());
    } else if (config.ownSlot) {
        throw ManifestError(label + ": a module with its own numbering needs a slot");
    }
    // Own slots are 0..79 (numbering slots 1..80); slot 81 is the shared one.
    if (config.ownSlot && config.slot >= TARVERS_SHARED_SLOT - 1)
        throw ManifestError(label + ": own slot " + std::to_string(config.slot) + " is beyond the own slots 0..79");

    config.memDonDll = SizeOf(m, "memDonDll", label);
    config.areaCompo = SizeOf(m, "areaCompo", label);
    config.openCompo = FlagOf(m, "openCompo", false, label);
    config.pointCompo = FlagOf(m, "pointCompo", true, label);
    return config;
}

}  // namespace

const ModuleConfig* Manifest::Find(uint32_t typeId) const {
    for (const ModuleConfig& m : modules)
        if (m.typeId == typeId) return &m;
    return nullptr;
}

Manifest ParseManifest(const std::string& text, const std::string& source) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        throw std::runtime_error(source + ": not valid JSON: " + e.what());
    }
    try {
        if (!doc.is_object() || !doc.contains("modules") || !doc["modules"].is_array())
            throw ManifestError("expected an object with an array \"modules\"");
        for (const auto& [key, value] : doc.items())
            if (key != "modules" && key != "comment") throw ManifestError("unknown key \"" + key + "\"");
        Manifest manifest;
        manifest.source = source;
        std::set<uint32_t> types;
        std::set<std::string> names;
        if (doc["modules"].size() > kMaxModules)
            throw ManifestError("more than " + std::to_string(kMaxModules) + " modules");
        size_t index = 0;
        for (const json& m : doc["modules"]) {
            ModuleConfig config = ModuleOf(m, "module " + std::to_string(index++));
            if (!types.insert(config.typeId).second)
                throw ManifestError("module \"" + config.name + "\": another module serves the same typeId");
            std::string lower;
            for (char c : config.name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "partbank.dll") throw ManifestError("\"partbank.dll\" is the part database's name");
            if (!names.insert(lower).second)
                throw ManifestError("module \"" + config.name + "\": the name is used twice");
            manifest.modules.push_back(config);
        }
        return manifest;
    } catch (const ManifestError& e) {
        throw std::runtime_error(source + ": " + e.what());
    }
}

Manifest LoadManifest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": the module manifest cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseManifest(text.str(), path);
}

Manifest DefaultManifest() {
    return ParseManifest(DefaultManifestText(), "the built-in module manifest");
}

}  // namespace tarvers::host
