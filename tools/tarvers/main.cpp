// tarvers: the reference host on the command line.  It loads the plug-in as a
// host does, owns the document and the module table, and drives the exports.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_commands.h"
#include "circuit_report.h"
#include "manifest.h"
#include "output_target.h"
#include "part_database.h"
#include "plugin_library.h"
#include "reference_host.h"
#include "reference_v2_modules.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

// A failure that ends the command; its text names the file and what failed.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommonOptions {
    std::string library;
    std::string modules;
    std::string parts;
};

Manifest ChooseManifest(const CommonOptions& o) {
    return o.modules.empty() ? DefaultManifest() : LoadManifest(o.modules);
}

PartCatalog ChooseParts(const CommonOptions& o) {
    return o.parts.empty() ? DefaultPartCatalog() : LoadPartCatalog(o.parts);
}

// Breaches of the host protocol fail the command: a reference host must not let them pass.
void CheckFaults(const ReferenceHost& host) {
    if (host.faults().empty()) return;
    std::string text = "the plug-in broke the host protocol:";
    for (const std::string& f : host.faults()) text += "\n  " + f;
    throw ToolError(text);
}

// The version word at the head of a file, as AncVersions reads it.  Also checks
// that the file can be read at all, so that the message says why not.
std::optional<int32_t> ReadHead(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw ToolError(path + ": cannot be read: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw ToolError(path + ": cannot be read: not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(path + ": cannot be read: " + std::strerror(errno));
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    if (in.gcount() < 4) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// The plug-in prints its own reason for a failed open when TARVERS_DIAGNOSTICS
// is on, which PluginLibrary makes the default.
bool PluginExplains() {
    const char* on = std::getenv("TARVERS_DIAGNOSTICS");
    return on != nullptr && *on != '\0' && *on != '0';
}

std::string WhereTheReasonIs() {
    return PluginExplains() ? "its reason is above" : "set TARVERS_DIAGNOSTICS=1 for its reason";
}

// Why an open failed.  The plug-in gives its reason, whatever the format; the
// host adds what it can tell from its own side, from the manifest and from the
// records that the open left behind Count.
std::string ExplainFailedOpen(const ReferenceHost& host, const std::string& path, std::optional<int32_t> head,
                              bool merge) {
    const TCircuitDoc& doc = host.doc();
    for (size_t i = doc.Count; i < host.capacity(); ++i) {
        const TCompoRec& rec = doc.Compos[i];
        if (rec.TypeId != 0 && host.manifest().Find(rec.TypeId) == nullptr) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", rec.TypeId);
            return path + ": component type " + hex + " (component " + std::to_string(i - doc.Count) +
                   " of the file) has no module in " + host.manifest().source;
        }
    }
    if (head && *head == 2) {
        std::string missing;
        for (uint32_t t : kVersion2Types) {
            if (host.manifest().Find(t) != nullptr) continue;
            char hex[16];
            std::snprintf(hex, sizeof hex, " 0x%08X", t);
            missing += hex;
        }
        if (!missing.empty())
            return path + ": a version-2 circuit needs a module of each of its eleven component types; " +
                   host.manifest().source + " has none for" + missing;
    }
    if (head && (*head == 3 || *head == 4)) {
        for (size_t i = doc.Count; i < host.capacity(); ++i) {
            const ModuleConfig* config = host.manifest().Find(doc.Compos[i].TypeId);
            if (config != nullptr && !config->pointCompo)
                return path + ": component " + std::to_string(i - doc.Count) + " of the file is of module " +
                       config->name + ", which exports no PointCompo, needed to open format " + std::to_string(*head);
        }
    }
    if (merge) {
        for (size_t i = doc.Count; i < host.capacity(); ++i) {
            const TCompoRec& rec = doc.Compos[i];
            for (size_t k = 0; k < rec.LinkCount && k < TARVERS_LINK_COUNT; ++k) {
                uint32_t t = rec.Links[k].TypeId;
                if (t != 0 && host.manifest().Find(t) == nullptr) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "0x%08X", t);
                    return path + ": a link reaches component type " + hex + ", which has no module in " +
                           host.manifest().source;
                }
            }
        }
    }
    return path + ": the plug-in could not open it (AncVersions returned 1; " + WhereTheReasonIs() + ")";
}

// Opens `path` into the host's document through AncVersions; returns the
// version read from its head.
int32_t Open(PluginLibrary& plugin, ReferenceHost& host, const std::string& path, bool merge) {
    std::optional<int32_t> head = ReadHead(path);
    // A host binds the plug-in to its part database before it opens anything:
    // version-2 opens look parts up in it.
    plugin.Tarvel(host.appWindow(), host.hostWindow(), 0, host.moduleArrayRef());
    CheckFaults(host);
    for (const std::string& report : host.TakeShownTexts())
        throw ToolError("the plug-in did not bind to the part database: " + report);
    host.SetFileName(path);
    uint8_t result = plugin.AncVersions(host.appWindow(), host.docRef(), host.viewRef(), host.gridRef(),
                                        host.tableRef(), host.infoRef(), merge ? 1 : 0);
    CheckFaults(host);
    if (result == 1) throw ToolError(ExplainFailedOpen(host, path, head, merge));
    if (result != 0) throw ToolError(path + ": AncVersions returned " + std::to_string(result) + ", neither 0 nor 1");
    if (!head) throw ToolError(path + ": the plug-in opened a file too short to hold a format version");
    return *head;
}

std::string CountedText(const uint8_t* buffer) {
    return Utf8FromLatin1(buffer + 1, buffer[0]);
}

int About(const CommonOptions& o, const std::vector<std::string>& without) {
    PluginLibrary plugin(ChooseLibraryPath(o.library));
    ReferenceHost host(ChooseManifest(o), std::set<std::string>(without.begin(), without.end()), ChooseParts(o));

    uint8_t texts[5][256] = {};
    plugin.Identity(texts[0], 255, texts[1], 255, texts[2], 255, texts[3], 255, texts[4], 255);
    static const char* const kNames[5] = {"kind", "author", "version", "web address", "module name"};
    for (int i = 0; i < 5; ++i) std::printf("%-13s %s\n", kNames[i], CountedText(texts[i]).c_str());

    plugin.Tarvel(host.appWindow(), host.hostWindow(), 0, host.moduleArrayRef());
    CheckFaults(host);
    std::vector<std::string> reports = host.TakeShownTexts();
    if (reports.empty()) {
        std::printf("binding: ok\n");
        return 0;
    }
    for (const std::string& r : reports) std::printf("binding: %s\n", r.c_str());
    std::fflush(stdout);
    throw ToolError("the plug-in did not bind (Tarvel reported what is missing, above)");
}

struct ShowOptions {
    std::string file;
    bool json = false;
    std::string mergeInto;
    std::string at;
};

std::optional<std::pair<int32_t, int32_t>> ParsePosition(const std::string& text) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    try {
        size_t a = 0;
        size_t b = 0;
        const std::string xs = text.substr(0, comma);
        const std::string ys = text.substr(comma + 1);
        const long long x = std::stoll(xs, &a);
        const long long y = std::stoll(ys, &b);
        if (a != xs.size() || b != ys.size() || x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
            return std::nullopt;
        return std::make_pair(static_cast<int32_t>(x), static_cast<int32_t>(y));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int Show(const CommonOptions& o, const ShowOptions& s) {
    PluginLibrary plugin(ChooseLibraryPath(o.library));
    ReferenceHost host(ChooseManifest(o), {}, ChooseParts(o));
    Report report;
    if (s.mergeInto.empty()) {
        int32_t format = Open(plugin, host, s.file, false);
        report = DescribeDocument(host, s.file, format);
    } else {
        auto [x, y] = ParsePosition(s.at).value();
        int32_t baseFormat = Open(plugin, host, s.mergeInto, false);
        const uint16_t baseCount = host.doc().Count;
        host.doc().PasteX = x;
        host.doc().PasteY = y;
        int32_t format = Open(plugin, host, s.file, true);
        report = DescribeDocument(host, s.file, format);
        Report merge;
        merge["base"] = s.mergeInto;
        merge["baseFormat"] = baseFormat;
        merge["baseCount"] = baseCount;
        merge["at"] = {x, y};
        merge["offset"] = {host.doc().PasteX, host.doc().PasteY};
        Report ordered;
        for (auto it = report.begin(); it != report.end(); ++it) {
            ordered[it.key()] = it.value();
            if (it.key() == "file") ordered["merge"] = merge;
        }
        report = ordered;
    }
    if (s.json)
        std::cout << report.dump(2) << '\n';
    else
        std::cout << RenderText(report);
    return 0;
}

int Convert(const CommonOptions& o, const std::string& in, const std::string& given) {
    // "-": the plug-in saves to a temporary file, which then goes to standard output.
    OutputTarget target(given, "converted.cir");
    const std::string& out = target.path();
    PluginLibrary plugin(ChooseLibraryPath(o.library));
    ReferenceHost host(ChooseManifest(o), {}, ChooseParts(o));
    int32_t format = Open(plugin, host, in, false);
    host.SetFileName(out);
    uint8_t result = plugin.EnregistrerAct(host.appWindow(), host.docRef(), host.viewRef(), nullptr, host.tableRef());
    CheckFaults(host);
    if (result != 0) {
        std::string why = "the plug-in could not save it (EnregistrerAct returned " + std::to_string(result) + "; " +
                          WhereTheReasonIs() + ")";
        const TCircuitDoc& doc = host.doc();
        for (size_t i = 0; i < doc.Count; ++i) {
            const ModuleConfig* config = host.manifest().Find(doc.Compos[i].TypeId);
            if (config != nullptr && !config->pointCompo) {
                why = "component " + std::to_string(i) + " is of module " + config->name +
                      ", which exports no PointCompo (EnregistrerAct returned " + std::to_string(result) + ")";
                break;
            }
        }
        throw ToolError(out + ": " + why);
    }
    std::optional<int32_t> written = ReadHead(out);
    if (!written || *written != 7) throw ToolError(out + ": the saved file does not start with format version 7");
    struct stat st {};
    ::stat(out.c_str(), &st);
    target.Deliver();
    std::fprintf(target.toStandardOutput() ? stderr : stdout,
                 "%s (format %d, %u components) -> %s (format 7, %lld bytes)\n", in.c_str(), format,
                 static_cast<unsigned>(host.doc().Count), target.shown().c_str(), static_cast<long long>(st.st_size));
    return 0;
}

int Modules(const CommonOptions& o) {
    ReferenceHost host(ChooseManifest(o), {}, ChooseParts(o));
    std::printf("%s\n", host.manifest().source.c_str());
    std::printf("  %-17s %-10s  %-13s  %-14s  %s\n", "module", "TypeId", "manifest slot", "numbering slot", "exports");
    for (size_t i = 0; i < host.moduleCount(); ++i) {
        const TModuleEntry& e = host.module(i);
        const std::string name = Utf8FromWide(e.Name, TARVERS_MODULE_NAME_UNITS);
        const ModuleConfig* config = i < host.manifest().modules.size() ? &host.manifest().modules[i] : nullptr;
        if (config == nullptr) {
            std::printf("  %-17s part database: LoadDB ReadPCharDB CloseDB ReadNumDB\n", name.c_str());
            std::string databases;
            for (const PartDatabase& db : host.parts().databases)
                databases += "  " + db.file + " " + std::to_string(db.parts.size()) + " parts";
            std::printf("  %-17s %s:%s\n", "", host.parts().source.c_str(),
                        databases.empty() ? " none" : databases.c_str());
            continue;
        }
        const std::string exports = config->ExportsText();
        const std::string slot = config->ownSlot ? std::to_string(config->slot) : "-";
        const unsigned numbering = TarversNumberingSlot(e.Flags, e.Slot);
        const std::string numberingText = std::to_string(numbering) + (config->ownSlot ? "" : " shared");
        std::printf("  %-17s 0x%08X  %-13s  %-14s  %s\n", name.c_str(), e.TypeId, slot.c_str(), numberingText.c_str(),
                    exports.c_str());
    }
    std::printf(
        "numbering slot: the manifest's slot + 1 for a module with a slot of its own, %u (shared) for the "
        "others\n",
        static_cast<unsigned>(TARVERS_SHARED_SLOT));
    return 0;
}

void AddCommon(CLI::App* cmd, CommonOptions& o, bool withModules) {
    cmd->add_option("--library", o.library,
                    "the plug-in to load (default: $TARVERS_LIBRARY, else the plug-in built with this program)")
        ->type_name("PATH");
    if (withModules)
        cmd->add_option("--modules", o.modules, "module manifest (JSON) in place of the built-in one")
            ->type_name("MANIFEST")
            ->check(CLI::ExistingFile);
    cmd->add_option("--parts", o.parts, "folder of part database files (DBDiode.xml ...) in place of the built-in ones")
        ->type_name("DIR")
        ->check(CLI::ExistingDirectory);
}

// Exit statuses: 0 done, 1 a failure (of the file, the plug-in or the host),
// 2 a command line that the tool cannot take.
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// The name the user ran the tool by, for the usage texts.
std::string CommandName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return "tarvers";
    std::string name = argv[0];
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return name.empty() ? "tarvers" : name;
}

}  // namespace

int Main(int argc, char** argv) {
    CLI::App app{"tarvers: the reference host of the Tarvers plug-in", CommandName(argc, argv)};
    app.require_subcommand(1);
    CommonOptions common;

    std::vector<std::string> without;
    CLI::App* about = app.add_subcommand("about", "show what the plug-in says of itself and bind it");
    AddCommon(about, common, true);
    about->add_option("--without", without, "leave this entry point out of the part database (repeatable)")
        ->check(CLI::IsMember({"LoadDB", "ReadPCharDB", "CloseDB", "ReadNumDB"}));

    ShowOptions show;
    CLI::App* showCmd = app.add_subcommand("show", "open a circuit file and print the document");
    AddCommon(showCmd, common, true);
    showCmd->add_option("FILE", show.file, "circuit file of any supported format")->required()->type_name("");
    showCmd->add_flag("--json", show.json, "print JSON");
    CLI::Option* mergeInto =
        showCmd->add_option("--merge-into", show.mergeInto, "open BASE first, then merge FILE into it")
            ->type_name("BASE");
    CLI::Option* at =
        showCmd->add_option("--at", show.at, "merge position in view units (Zoom 100)")
            ->type_name("X,Y")
            ->check(CLI::Validator(
                [](const std::string& text) {
                    return ParsePosition(text) ? std::string() : "expected a position X,Y such as 500,300";
                },
                "", "position"));
    mergeInto->needs(at);
    at->needs(mergeInto);

    std::string in;
    std::string out;
    CLI::App* convert = app.add_subcommand("convert", "open a circuit file and save it as format 7");
    AddCommon(convert, common, true);
    convert->add_option("IN", in, "circuit file of any supported format")->required()->type_name("");
    convert->add_option("OUT", out, "format-7 file to write, - for standard output")->required()->type_name("");

    CLI::App* modulesCmd = app.add_subcommand("modules", "list the module table that the host builds");
    AddCommon(modulesCmd, common, true);

    ArchiveCommands archive(app, [&](CLI::App* cmd) { AddCommon(cmd, common, true); });

    // Also accepted in front of the command: tarvers --library PATH show FILE.
    app.add_option("--library", common.library, "the plug-in to load")->type_name("PATH");
    app.add_option("--modules", common.modules, "module manifest (JSON)")
        ->type_name("MANIFEST")
        ->check(CLI::ExistingFile);
    app.add_option("--parts", common.parts, "folder of part database files")
        ->type_name("DIR")
        ->check(CLI::ExistingDirectory);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help ends the parse too, with status 0.
        return app.exit(e) == 0 ? 0 : kUsageError;
    }
    try {
        if (*about) return About(common, without);
        if (*showCmd) return Show(common, show);
        if (*convert) return Convert(common, in, out);
        if (*modulesCmd) return Modules(common);
        if (auto status = archive.Run(ToolServices{common.library, common.modules, &Open, &CheckFaults, common.parts}))
            return *status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvers: %s\n", e.what());
        return kFailure;
    }
    return kFailure;
}

}  // namespace tarvers::host

int main(int argc, char** argv) {
    return tarvers::host::Main(argc, argv);
}
