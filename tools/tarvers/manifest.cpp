/*
 * Turns the JSON text of a module manifest into checked module configurations. The text of a file
 * and the built-in one take the same path through ParseManifest, which checks the top level, has
 * ModuleOf read each entry, and then compares the entry with those before it. The helpers get a
 * `where` text that grows on the way down, so that a message names the exact place. A failed check
 * throws ManifestError, and ParseManifest puts the source in front of its message and throws it on
 * as a std::runtime_error.
 */
#include "manifest.h"

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tarvers/layout.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

using nlohmann::json;

// Marks a failed check whose message does not name the source yet. Being a type of its own, it
// lets ParseManifest catch these errors and add the source once.
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes a number or a text, because JSON itself cannot write a number in hexadecimal.
uint32_t TypeIdOf(const json& v, const std::string& where) {
    // The parser stores a negative number as signed and a fraction as floating point, so neither
    // passes this test and both reach the throw at the end.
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
            // Base 0 lets the prefix choose the radix: "0x10" is 16, "10" is 10 and "010" is 8.
            n = std::stoull(s, &used, 0);
        } catch (const std::exception&) {
            // stoull throws when there are no digits or the number overflows. With used at 0 the
            // length test below refuses any text but the empty one, which has a test of its own.
            used = 0;
        }
        // The length test refuses trailing characters, as in "12ab". stoull wraps "-1" around to
        // the largest 64-bit value, which the range test then refuses.
        if (used != s.size() || s.empty() || n > 0xFFFFFFFFull)
            throw ManifestError(where + ": typeId \"" + s + "\" is not a 32-bit number");
        return static_cast<uint32_t>(n);
    }
    throw ManifestError(where + ": typeId must be a number or a string such as \"0x0A100001\"");
}

int32_t SizeOf(const json& m, const char* key, const std::string& where) {
    if (!m.contains(key)) return 0;
    const json& v = m[key];
    // The type is tested first because get would throw the library's own error on a text. A number
    // beyond the signed 64-bit range turns negative in the conversion and is refused as well.
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 0xFFFF)
        throw ManifestError(where + ": " + key + " must be a size from 0 to 65535");
    return static_cast<int32_t>(v.get<int64_t>());
}

bool FlagOf(const json& m, const char* key, bool fallback, const std::string& where) {
    if (!m.contains(key)) return fallback;
    if (!m[key].is_boolean()) throw ManifestError(where + ": " + key + " must be true or false");
    return m[key].get<bool>();
}

// Makes a misspelt key an error instead of a silent default. It also establishes that `o` is an
// object, so callers run it before they look up keys.
void OnlyKeys(const json& o, const std::set<std::string>& keys, const std::string& where) {
    if (!o.is_object()) throw ManifestError(where + " must be an object");
    for (const auto& [key, value] : o.items())
        if (keys.count(key) == 0) throw ManifestError(where + ": unknown key \"" + key + "\"");
}

// A text of the manifest that goes into a record or a list: printable, at most
// `units` UTF-16 units, and without the ";" that separates the fields of a list.
std::string TextOf(const json& v, size_t units, const std::string& where) {
    if (!v.is_string()) throw ManifestError(where + " must be a text");
    const std::string text = v.get<std::string>();
    // The bytes are read as unsigned, so those of a multi-byte UTF-8 character are 0x80 or more
    // and pass; as signed values they could be negative and count as control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || c == ';')
            throw ManifestError(where + ": \"" + text + "\" holds a control character or \";\"");
    // The limit holds for the converted text, not for its bytes: a character outside the basic
    // plane takes four bytes in UTF-8 but two units here.
    if (WideFromUtf8(text).size() > units)
        throw ManifestError(where + ": \"" + text + "\" is longer than " + std::to_string(units) + " units");
    return text;
}

int16_t CoordinateOf(const json& v, const std::string& where) {
    if (!v.is_number_integer() || v.get<int64_t>() < INT16_MIN || v.get<int64_t>() > INT16_MAX)
        throw ManifestError(where + " must be a number from -32768 to 32767");
    return static_cast<int16_t>(v.get<int64_t>());
}

// A shape, or with `base` the keys of a shape that differ from it.
ComponentShape ParseShape(const json& o, const ComponentShape* base, const std::string& where) {
    // "bySubType" is accepted only without a base, so the shape of a SubType cannot hold further
    // SubTypes.
    OnlyKeys(o,
             base != nullptr ? std::set<std::string>{"prefix", "size", "pins"}
                             : std::set<std::string>{"prefix", "size", "pins", "bySubType"},
             where);
    // A key that is missing leaves the copied value: with a base size of [40, 20], an entry that
    // gives just a prefix is still 40 by 20.
    ComponentShape shape = base != nullptr ? *base : ComponentShape{};
    if (o.contains("prefix")) shape.prefix = TextOf(o["prefix"], TARVERS_PREFIX_UNITS, where + ": prefix");
    if (o.contains("size")) {
        const json& size = o["size"];
        if (!size.is_array() || size.size() != 2) throw ManifestError(where + ": size is [width, height]");
        for (const json& side : size)
            if (!side.is_number_integer() || side.get<int64_t>() < 0 || side.get<int64_t>() > 0xFFFF)
                throw ManifestError(where + ": size is [width, height], each from 0 to 65535");
        shape.width = static_cast<uint16_t>(size[0].get<int64_t>());
        shape.height = static_cast<uint16_t>(size[1].get<int64_t>());
    }
    if (o.contains("pins")) {
        const json& pins = o["pins"];
        if (!pins.is_array() || pins.size() > TARVERS_LINK_COUNT)
            throw ManifestError(where + ": pins is a list of at most " + std::to_string(TARVERS_LINK_COUNT) +
                                " offsets [x, y]");
        // A pin list replaces the base's list rather than adding to it, so "pins": [] gives a
        // SubType no pins at all.
        shape.pins.clear();
        for (const json& pin : pins) {
            if (!pin.is_array() || pin.size() != 2) throw ManifestError(where + ": a pin is an offset [x, y]");
            shape.pins.push_back(
                {CoordinateOf(pin[0], where + ": a pin's x"), CoordinateOf(pin[1], where + ": a pin's y")});
        }
    }
    return shape;
}

void MakeCompoOf(const json& o, ModuleConfig& config, const std::string& where) {
    // The common shape has to be stored first, since the entries by SubType below are built on a
    // copy of it.
    config.shape = ParseShape(o, nullptr, where);
    if (!o.contains("bySubType")) return;
    const json& by = o["bySubType"];
    if (!by.is_object()) throw ManifestError(where + ": bySubType is an object keyed by SubType");
    for (const auto& [key, value] : by.items()) {
        size_t used = 0;
        unsigned long sub = 0;
        try {
            // Keys are read in base 10 whatever their prefix: "010" is SubType 10, and "0x10" is
            // refused because reading stops at the x.
            sub = std::stoul(key, &used, 10);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != key.size() || sub > 0xFFFF)
            throw ManifestError(where + ": bySubType key \"" + key + "\" is not a SubType from 0 to 65535");
        config.shapeBySubType[static_cast<uint16_t>(sub)] =
            ParseShape(value, &*config.shape, where + ": bySubType \"" + key + "\"");
    }
}

std::vector<std::string> TextDefaultsOf(const json& o, const std::string& where) {
    OnlyKeys(o, {"defaults"}, where);
    std::vector<std::string> defaults;
    if (!o.contains("defaults")) return defaults;
    const json& list = o["defaults"];
    if (!list.is_array() || list.size() > TARVERS_TEXT_COUNT)
        throw ManifestError(where + ": defaults is a list of at most " + std::to_string(TARVERS_TEXT_COUNT) + " texts");
    // The limit is one unit below the size of a record's text, so the longest default still leaves
    // one unit free. Position counts: the entry at index 2 is for text 2.
    for (const json& text : list) defaults.push_back(TextOf(text, TARVERS_TEXT_UNITS - 1, where + ": a default"));
    return defaults;
}

// The list comes either from a database or from the manifest itself, never from both. "leading"
// alone is not enough, but an empty "values" is accepted.
ValueListConfig ValueListOf(const json& o, const std::string& where) {
    OnlyKeys(o, {"database", "leading", "values"}, where);
    ValueListConfig list;
    if (o.contains("database")) {
        if (o.contains("leading") || o.contains("values"))
            throw ManifestError(where + ": either a database or a list of values of its own");
        list.database = TextOf(o["database"], 255, where + ": database");
        // An empty database name is how the configuration marks a fixed list, so one given here
        // would be taken for the other kind.
        if (list.database.empty()) throw ManifestError(where + ": database names a database file");
        return list;
    }
    if (!o.contains("values")) throw ManifestError(where + ": needs a database or values");
    if (o.contains("leading")) list.leading = TextOf(o["leading"], 255, where + ": leading");
    const json& values = o["values"];
    if (!values.is_array() || values.size() > TARVERS_TEXT_COUNT)
        throw ManifestError(where + ": values is a list of at most " + std::to_string(TARVERS_TEXT_COUNT) +
                            " entries [value, name, unit]");
    for (const json& v : values) {
        if (!v.is_array() || v.size() != 3) throw ManifestError(where + ": a value is [value, name, unit]");
        list.values.push_back({TextOf(v[0], 255, where + ": a value"), TextOf(v[1], 255, where + ": a value's name"),
                               TextOf(v[2], 255, where + ": a value's unit")});
    }
    return list;
}

// {"clearTexts": [1, 4]}: the texts that InitFlag empties in the record it is given.
std::vector<size_t> InitFlagOf(const json& o, const std::string& where) {
    OnlyKeys(o, {"clearTexts"}, where);
    std::vector<size_t> texts;
    // A missing key counts as an empty list. value() returns a new object, which the const
    // reference keeps alive until the function returns.
    const json& list = o.value("clearTexts", json::array());
    if (!list.is_array()) throw ManifestError(where + ": clearTexts is a list of text numbers");
    for (const json& t : list) {
        if (!t.is_number_integer() || t.get<int64_t>() < 0 || t.get<int64_t>() >= TARVERS_TEXT_COUNT)
            throw ManifestError(where + ": a text number is from 0 to " + std::to_string(TARVERS_TEXT_COUNT - 1));
        // The numbers keep the order of the manifest, and repeats are not removed.
        texts.push_back(static_cast<size_t>(t.get<int64_t>()));
    }
    return texts;
}

// The module's name; throws naming `where` when it cannot stand in the module table.
std::string NameOf(const json& m, const std::string& where) {
    if (!m.contains("name") || !m["name"].is_string() || m["name"].get<std::string>().empty())
        throw ManifestError(where + ": name must be a non-empty text");
    const std::string name = m["name"].get<std::string>();
    for (unsigned char c : name)
        if (c < 0x20 || c > 0x7E) throw ManifestError(where + ": name must be printable ASCII");
    // The name is known to be ASCII by now, so its bytes and its UTF-16 units are equal in number.
    if (name.size() > TARVERS_MODULE_NAME_UNITS)
        throw ManifestError(where + ": name \"" + name + "\" is longer than the module table's 17 units");
    return name;
}

// "numbering" and "slot".
void NumberingOf(const json& m, ModuleConfig& config, const std::string& label) {
    // Without the key a module shares the common numbering. A slot given all the same is still
    // checked and stored, but the limit on own slots does not apply to it.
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
}

// The sizes and flags of the entry points the module exports.
void ExportsOf(const json& m, ModuleConfig& config, const std::string& label) {
    // Missing sizes become 0, which means that the entry point is not exported. Of the flags just
    // pointCompo is on by default.
    config.memDonDll = SizeOf(m, "memDonDll", label);
    config.areaCompo = SizeOf(m, "areaCompo", label);
    config.openCompo = FlagOf(m, "openCompo", false, label);
    config.pointCompo = FlagOf(m, "pointCompo", true, label);
    config.curve = FlagOf(m, "curve", false, label);
    if (config.curve) {
        // The curve types keep the block that the version-2 reader and the old
        // formats' area sections fill.
        if (m.contains("areaCompo") && config.areaCompo != static_cast<int32_t>(sizeof(TCurveBlock)))
            throw ManifestError(label + ": a curve module's areaCompo is the curve block's " +
                                std::to_string(sizeof(TCurveBlock)) + " bytes");
        config.areaCompo = sizeof(TCurveBlock);
    }
    // The presence of the key is what exports the entry point: "ctlValCompo": {} exports it with
    // an empty list of defaults.
    if (m.contains("ctlValCompo")) config.textDefaults = TextDefaultsOf(m["ctlValCompo"], label + ": ctlValCompo");
    if (m.contains("makeCompo")) MakeCompoOf(m["makeCompo"], config, label + ": makeCompo");
    if (m.contains("getValCompo")) config.valueList = ValueListOf(m["getValCompo"], label + ": getValCompo");
    if (m.contains("initFlag")) config.initFlagClears = InitFlagOf(m["initFlag"], label + ": initFlag");
}

// Checks one entry by itself; clashes between modules are left to ParseManifest. "comment" is
// allowed as a key but not stored.
ModuleConfig ModuleOf(const json& m, const std::string& where) {
    static const std::set<std::string> kKeys = {"name",      "typeId",      "numbering",  "slot",   "memDonDll",
                                                "areaCompo", "openCompo",   "pointCompo", "curve",  "ctlValCompo",
                                                "makeCompo", "getValCompo", "initFlag",   "comment"};
    if (!m.is_object()) throw ManifestError(where + ": a module is an object");
    for (const auto& [key, value] : m.items())
        if (kKeys.count(key) == 0) throw ManifestError(where + ": unknown key \"" + key + "\"");

    ModuleConfig config;
    config.name = NameOf(m, where);
    // From here on messages give the name as well as the index, which counts from 0.
    const std::string label = where + " (\"" + config.name + "\")";
    if (!m.contains("typeId")) throw ManifestError(label + ": typeId is missing");
    config.typeId = TypeIdOf(m["typeId"], label);
    if (config.typeId == 0) throw ManifestError(label + ": typeId 0 marks a link that is not connected");
    NumberingOf(m, config, label);
    ExportsOf(m, config, label);
    return config;
}

}  // namespace

// An entry by SubType is already a complete shape, so nothing is merged here. Without `shape` the
// fallback would dereference an empty optional. The reference stays valid as long as the
// configuration is unchanged.
const ComponentShape& ModuleConfig::ShapeOf(uint16_t subType) const {
    auto it = shapeBySubType.find(subType);
    return it != shapeBySubType.end() ? it->second : *shape;
}

// InitFlag is listed for every module, and the other names depend on the configuration. A module
// with the default flags, a 64-byte data block and a shape gives "PointCompo InitFlag MemDonDll=64
// MakeCompo".
std::string ModuleConfig::ExportsText() const {
    std::string exports;
    if (pointCompo) exports += "PointCompo ";
    exports += "InitFlag";
    if (memDonDll > 0) exports += " MemDonDll=" + std::to_string(memDonDll);
    if (areaCompo > 0) exports += " AreaCompo=" + std::to_string(areaCompo) + (curve ? " (curve)" : "");
    if (openCompo) exports += " OpenCompo";
    if (textDefaults) exports += " CtlValCompo";
    if (shape) exports += " MakeCompo";
    if (valueList) exports += " GetValCompo" + (valueList->database.empty() ? "" : "=" + valueList->database);
    return exports;
}

// Returns null when no module serves the type. In a parsed manifest the types are unique, so the
// first match is the only one. The pointer leads into `modules` and is lost when that vector
// grows.
const ModuleConfig* Manifest::Find(uint32_t typeId) const {
    for (const ModuleConfig& m : modules)
        if (m.typeId == typeId) return &m;
    return nullptr;
}

Manifest ParseManifest(const std::string& text, const std::string& source) {
    json doc;
    try {
        // A syntax error is caught apart from the failed checks, so that its message says the text
        // is not JSON at all.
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
        // Tested before any module is read, so a list that is too long fails at once.
        if (doc["modules"].size() > kMaxModules)
            throw ManifestError("more than " + std::to_string(kMaxModules) + " modules");
        size_t index = 0;
        for (const json& m : doc["modules"]) {
            ModuleConfig config = ModuleOf(m, "module " + std::to_string(index++));
            if (!types.insert(config.typeId).second)
                throw ManifestError("module \"" + config.name + "\": another module serves the same typeId");
            std::string lower;
            // Names are compared without regard to case: "Relay.dll" and "RELAY.DLL" are the same
            // name. The manifest keeps the spelling it was given.
            for (char c : config.name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "partbank.dll") throw ManifestError("\"partbank.dll\" is the part database's name");
            if (!names.insert(lower).second)
                throw ManifestError("module \"" + config.name + "\": the name is used twice");
            // Reached after all checks have passed, so the modules stand in the manifest's order
            // and a single bad one yields no manifest.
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
    // An empty file leaves an empty text, which the parser then reports as invalid JSON.
    text << in.rdbuf();
    return ParseManifest(text.str(), path);
}

// The built-in text gets no special treatment: a mistake in it throws just as one in a file does.
Manifest DefaultManifest() {
    return ParseManifest(DefaultManifestText(), "the built-in module manifest");
}

}  // namespace tarvers::host
