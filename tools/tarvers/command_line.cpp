#include "command_line.h"

#include <cstdio>
#include <exception>

#include "command_docs.h"
#include "output_target.h"
#include "plugin_library.h"
#include "tarvers/version.h"
#include "tool_services.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

// The help of a command (or the tool) as command_docs.h writes it.
class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(const CommandLine& line) : line_(line) {}
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        return HelpText(line_, app);
    }

private:
    const CommandLine& line_;
};

// The command whose arguments were being read when the parse stopped.
const CLI::App* ParsedLast(const CLI::App& app) {
    const CLI::App* at = &app;
    while (!at->get_subcommands().empty()) at = at->get_subcommands().back();
    return at;
}

std::string CommandList(const CommandLine& line) {
    std::string list;
    for (const CommandLine::Entry& e : line.Visible()) list += (list.empty() ? "" : ", ") + e.app->get_name();
    return list;
}

// "X <word> Y" split at the first " <word> ", for CLI11's messages about two options.
bool SplitAt(const std::string& text, const std::string& word, std::string& left, std::string& right) {
    const size_t at = text.find(" " + word + " ");
    if (at == std::string::npos) return false;
    left = text.substr(0, at);
    right = text.substr(at + word.size() + 2);
    return true;
}

// CLI11's message in plain words.
std::string PlainMessage(const CLI::ParseError& e, const CLI::App& app) {
    const std::string what = e.what();
    std::string left;
    std::string right;
    // What no command took, wherever it stood on the line.  An unknown option
    // is said before a missing argument: "show --jsn" is a mistyped option, not
    // a show without files.
    const std::vector<std::string> extra = app.remaining(true);
    const std::string first = extra.empty() ? std::string() : extra.front();
    const bool unknownOption = first.size() > 1 && first[0] == '-';
    if (unknownOption && (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr ||
                          dynamic_cast<const CLI::RequiredError*>(&e) != nullptr))
        return "unknown option '" + first + "'";
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !first.empty())
        return "unexpected argument '" + first + "'";
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && what.find(" missing") != std::string::npos)
        return what.substr(0, what.find(':')) + " needs a value";
    if (dynamic_cast<const CLI::ExcludesError*>(&e) != nullptr && SplitAt(what, "excludes", left, right))
        return left + " and " + right + " cannot be given together";
    if (dynamic_cast<const CLI::RequiresError*>(&e) != nullptr && SplitAt(what, "requires", left, right))
        return left + " needs " + right;
    return what;
}

}  // namespace

CommandLine::CommandLine(const std::string& name)
    : app_(
          "the reference host of the Tarvers plug-in: it opens circuit files of formats 2 to 7 as a host does, "
          "and shows, converts, draws and upgrades them",
          name) {
    app_.formatter(std::make_shared<HelpFormatter>(*this));
    app_.require_subcommand(0, 1);
    app_.add_flag("--version", version_, "print the version of the tool and of the plug-in (before a command only)");
    options_.AddTo(app_);
    commands_ = MakeCommands();
    for (const std::unique_ptr<Command>& command : commands_) {
        CLI::App* cmd = command->Add(app_);
        AddCommonOptions(*cmd);
        entries_.push_back(Entry{command.get(), cmd});
    }
}

// The common options on a command and on every command within it.
void CommandLine::AddCommonOptions(CLI::App& cmd) {
    options_.AddTo(cmd);
    for (CLI::App* sub : cmd.get_subcommands([](CLI::App*) { return true; })) AddCommonOptions(*sub);
}

std::vector<CommandLine::Entry> CommandLine::Visible() const {
    std::vector<Entry> visible;
    for (const Entry& e : entries_)
        if (!e.app->get_group().empty()) visible.push_back(e);
    return visible;
}

const CommandLine::Entry* CommandLine::Find(const CLI::App* cmd) const {
    for (const Entry& e : entries_)
        if (e.app == cmd) return &e;
    return nullptr;
}

int CommandLine::Run(int argc, char** argv) {
    try {
        app_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app_.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        return Usage(e);
    }
    int status = kFailure;
    try {
        status = version_ ? PrintVersion() : RunChosen();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name().c_str(), e.what());
        return kFailure;
    }
    // What the command printed must have reached standard output whole.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "%s: %s\n", name().c_str(), StandardOutputFailure(errno).c_str());
        return kFailure;
    }
    return status;
}

int CommandLine::RunChosen() {
    for (const Entry& e : entries_) {
        if (!*e.app) continue;
        const ToolServices services(options_);
        return e.command->Run(services);
    }
    std::fprintf(stderr, "%s: no command given; the commands are %s\nRun '%s --help' for more information.\n",
                 name().c_str(), CommandList(*this).c_str(), name().c_str());
    return kUsageError;
}

int CommandLine::Usage(const CLI::ParseError& e) const {
    const CLI::App* where = ParsedLast(app_);
    std::string context;
    for (const CLI::App* at = where; at != nullptr; at = at->get_parent())
        context = at == &app_ ? name() + context : " " + at->get_name() + context;
    const std::vector<std::string> extra = where->remaining();
    if (where == &app_ && dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !extra.empty() &&
        extra.front().rfind('-', 0) != 0) {
        std::fprintf(stderr, "%s: unknown command '%s'; the commands are %s\n", name().c_str(), extra.front().c_str(),
                     CommandList(*this).c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", context.c_str(), PlainMessage(e, app_).c_str());
    }
    std::fprintf(stderr, "Run '%s --help' for more information.\n", context.c_str());
    return kUsageError;
}

int CommandLine::PrintVersion() const {
    std::printf("%s %s\n", name().c_str(), TARVERS_VERSION);
    std::fflush(stdout);
    const PluginLibrary plugin(ChooseLibraryPath(options_.library));
    uint8_t texts[5][256] = {};
    plugin.Identity(texts[0], 255, texts[1], 255, texts[2], 255, texts[3], 255, texts[4], 255);
    auto text = [&](int i) { return Utf8FromLatin1(texts[i] + 1, texts[i][0]); };
    std::printf("plug-in %s %s (%s)\n", text(4).c_str(), text(2).c_str(), plugin.path().c_str());
    return 0;
}

}  // namespace tarvers::host
