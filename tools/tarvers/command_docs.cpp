#include "command_docs.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "tarvers/version.h"
#include "tool_options.h"

namespace tarvers::host {

namespace {

// ---------------------------------------------------------------------------
// What the command line defines, in the terms that the texts below need

enum class ValueKind { None, File, Folder, Choice, Text };

struct OptionDoc {
    std::vector<std::string> flags;  // "-o", "--output"; empty for an argument
    std::string value;               // "OUT" (the argument's own name); empty for a flag
    std::string what;
    bool required = false;
    bool many = false;
    ValueKind kind = ValueKind::None;
    std::vector<std::string> choices;
};

struct CommandDoc {
    std::string name;                                         // "show", "report merge"; empty for the tool itself
    std::vector<std::pair<std::string, std::string>> nested;  // the commands within it: name, summary
    std::string summary;
    std::vector<OptionDoc> arguments;
    std::vector<OptionDoc> options;
    std::vector<OptionDoc> common;
    std::vector<Example> examples;
    std::vector<std::pair<int, std::string>> statuses;
};

const std::vector<std::pair<int, std::string>> kExitStatuses = {
    {0, "the command did what it was asked"},
    {1,
     "a failure: a file that cannot be read or written, an open or a save that failed, a plug-in that "
     "cannot be loaded or did not bind, a manifest or a part database that cannot be used; the message "
     "names the file and says why"},
    {2, "a command line that the tool cannot take; nothing was read or written"},
};

const std::vector<std::pair<std::string, std::string>> kEnvironment = {
    {"TARVERS_LIBRARY", "the plug-in to load when --library is not given"},
    {"TARVERS_SETTINGS",
     "the settings file that stands for the host's registry key, where the plug-in finds the settings of "
     "its saves (default: $XDG_CONFIG_HOME/tarvers/settings.ini, else ~/.config/tarvers/settings.ini)"},
    {"TARVERS_ANSI_CODEPAGE",
     "the code page of the single-byte texts of circuit files of formats 3 to 5 (default: 1252)"},
    {"TMPDIR", "where a file written to standard output is made before it is copied there (default: /tmp)"},
};

std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, at);) parts.push_back(part);
    return parts;
}

// What a value is, from the name the help gives it: choices apart by '|', a
// folder, a file (a name with an extension, or one of the file names), or text.
ValueKind KindOf(const std::string& value) {
    static const std::set<std::string> kFiles = {"PATH", "MANIFEST", "FILE", "IN", "OUT", "LIST", "BASE", "A", "B"};
    if (value.empty()) return ValueKind::None;
    if (value.find('|') != std::string::npos) return ValueKind::Choice;
    if (value == "DIR" || value == "SRC" || value == "DEST") return ValueKind::Folder;
    if (kFiles.count(value) != 0 || (value.find('.') != std::string::npos && value.find("...") == std::string::npos))
        return ValueKind::File;
    return ValueKind::Text;
}

OptionDoc Describe(const CLI::Option& o) {
    OptionDoc d;
    d.what = o.get_description();
    d.required = o.get_required();
    d.many = o.get_expected_max() > 1;
    if (o.get_positional()) {
        d.value = o.get_name();
    } else {
        for (const std::string& s : o.get_snames()) d.flags.push_back("-" + s);
        for (const std::string& l : o.get_lnames()) d.flags.push_back("--" + l);
        if (o.get_type_size() != 0) d.value = o.get_type_name();
    }
    d.kind = KindOf(d.value);
    if (d.kind == ValueKind::Choice) d.choices = Split(d.value, '|');
    return d;
}

// The names of the commands from the tool's down to `cmd`: "report merge".
std::string PathOf(const CLI::App& cmd) {
    if (cmd.get_parent() == nullptr) return {};
    const std::string above = PathOf(*cmd.get_parent());
    return above.empty() ? cmd.get_name() : above + " " + cmd.get_name();
}

std::vector<const CLI::App*> NestedOf(const CLI::App& cmd) {
    return cmd.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
}

bool StartsWithWords(const std::string& line, const std::string& words) {
    return line == words || line.rfind(words + " ", 0) == 0;
}

// The examples of the command's own line: those of a command within it are its own.
std::vector<Example> ExamplesOf(const CLI::App& cmd, const Command* command) {
    std::vector<Example> examples;
    if (command == nullptr) return examples;
    for (const Example& e : command->Examples()) {
        bool nested = false;
        for (const CLI::App* sub : NestedOf(cmd)) nested = nested || StartsWithWords(e.line, PathOf(*sub));
        if (!nested && (cmd.get_parent() == nullptr || StartsWithWords(e.line, PathOf(cmd)))) examples.push_back(e);
    }
    return examples;
}

CommandDoc Describe(const CLI::App& cmd, const Command* command) {
    CommandDoc d;
    d.name = PathOf(cmd);
    d.summary = cmd.get_description();
    for (const CLI::Option* o : cmd.get_options()) {
        if (o->get_group().empty()) continue;
        OptionDoc option = Describe(*o);
        if (o->get_positional())
            d.arguments.push_back(std::move(option));
        else if (o->get_group() == kCommonOptionsGroup || cmd.get_parent() == nullptr)
            d.common.push_back(std::move(option));
        else
            d.options.push_back(std::move(option));
    }
    for (const CLI::App* sub : NestedOf(cmd)) d.nested.emplace_back(PathOf(*sub), sub->get_description());
    d.examples = ExamplesOf(cmd, command);
    if (command != nullptr && cmd.get_parent() != nullptr && cmd.get_parent()->get_parent() == nullptr)
        d.statuses = command->ExitStatuses();
    if (d.statuses.empty()) d.statuses = kExitStatuses;
    return d;
}

void DescribeWithin(const CLI::App& cmd, const Command* command, std::vector<CommandDoc>& docs) {
    docs.push_back(Describe(cmd, command));
    for (const CLI::App* sub : NestedOf(cmd)) DescribeWithin(*sub, command, docs);
}

// The commands of the tool, and with `nested` those within them too.
std::vector<CommandDoc> DescribeCommands(const CommandLine& line, bool nested = false) {
    std::vector<CommandDoc> docs;
    for (const CommandLine::Entry& e : line.Visible()) {
        if (nested)
            DescribeWithin(*e.app, e.command, docs);
        else
            docs.push_back(Describe(*e.app, e.command));
    }
    return docs;
}

// The tool's own examples: the first of each command.
std::vector<Example> ToolExamples(const std::vector<CommandDoc>& commands) {
    std::vector<Example> examples;
    for (const CommandDoc& c : commands)
        if (!c.examples.empty()) examples.push_back(c.examples.front());
    return examples;
}

std::string Join(const std::vector<std::string>& items, const std::string& between) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : between) + item;
    return text;
}

// "tarvers show [OPTIONS] FILE..."
std::string Synopsis(const std::string& tool, const CommandDoc& c) {
    std::string line = tool + (c.name.empty() ? " [OPTIONS] COMMAND [ARGUMENTS]" : " " + c.name + " [OPTIONS]");
    for (const OptionDoc& a : c.arguments) {
        const std::string name = a.value + (a.many ? "..." : "");
        line += " " + (a.required ? name : "[" + name + "]");
    }
    return line;
}

// ---------------------------------------------------------------------------
// The help

constexpr size_t kHelpColumns = 80;
constexpr size_t kNameColumn = 26;

// `text` wrapped at word boundaries into lines of `width`, the first after
// `first` and the others indented by `indent`.
std::string Wrap(const std::string& text, const std::string& first, size_t indent, size_t width = kHelpColumns) {
    std::string out = first;
    size_t column = first.size();
    bool fresh = true;
    for (const std::string& word : Split(text, ' ')) {
        if (word.empty()) continue;
        if (!fresh && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            fresh = true;
        }
        out += (fresh ? "" : " ") + word;
        column += (fresh ? 0 : 1) + word.size();
        fresh = false;
    }
    return out + "\n";
}

// A name and its description side by side from `column` on, the description
// on the next line when the name is too wide.
std::string Row(const std::string& name, const std::string& what, size_t column) {
    const std::string left = "  " + name;
    if (left.size() + 2 > column) return left + "\n" + Wrap(what, std::string(column, ' '), column);
    return Wrap(what, left + std::string(column - left.size(), ' '), column);
}

// The column where the descriptions of these names start: two spaces after
// the widest, within bounds.
size_t ColumnFor(const std::vector<std::string>& names) {
    size_t widest = 0;
    for (const std::string& n : names) widest = std::max(widest, n.size());
    return std::min(std::max<size_t>(widest + 4, 6), kNameColumn);
}

std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.first);
    return names;
}

std::string Table(const std::vector<std::pair<std::string, std::string>>& rows, size_t column) {
    std::string text;
    for (const auto& [name, what] : rows) text += Row(name, what, column);
    return text;
}

std::string Sentence(const std::string& text) {
    if (text.empty()) return text;
    std::string s = text;
    if (s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s + ".";
}

std::string OptionName(const OptionDoc& o) {
    if (o.flags.empty()) return o.value + (o.many ? "..." : "");
    return Join(o.flags, ", ") + (o.value.empty() ? "" : " " + o.value);
}

std::vector<std::pair<std::string, std::string>> OptionRows(const std::vector<OptionDoc>& options) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const OptionDoc& o : options) rows.emplace_back(OptionName(o), o.what);
    return rows;
}

// The column of a page's options: after the widest name of all its sections.
size_t OptionColumn(const std::vector<std::vector<OptionDoc>>& sections) {
    std::vector<std::string> names;
    for (const std::vector<OptionDoc>& options : sections)
        for (const auto& row : OptionRows(options)) names.push_back(row.first);
    return ColumnFor(names);
}

std::string Rows(const std::string& title, const std::vector<OptionDoc>& options, size_t column) {
    if (options.empty()) return {};
    return "\n" + title + ":\n" + Table(OptionRows(options), column);
}

std::string HelpTail(const std::string& tool, const std::vector<Example>& examples,
                     const std::vector<std::pair<int, std::string>>& statuses) {
    std::string text;
    if (!examples.empty()) text += "\nExamples:\n";
    for (const Example& e : examples) text += "  " + tool + " " + e.line + "\n" + Wrap(e.does, "      ", 6);
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [status, what] : statuses) rows.emplace_back(std::to_string(status), what);
    const size_t column = ColumnFor(Names(kEnvironment));
    text += "\nExit status:\n" + Table(rows, column);
    return text + "\nEnvironment:\n" + Table(kEnvironment, column);
}

std::string ToolHelp(const CommandLine& line) {
    const std::string& tool = line.name();
    const std::vector<CommandDoc> commands = DescribeCommands(line);
    const CommandDoc self = Describe(line.app(), nullptr);
    std::string text = "Usage: " + Synopsis(tool, self) + "\n       " + tool + " COMMAND --help\n\n";
    text += Wrap(tool + ", " + self.summary + ".", "", 0);
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandDoc& c : commands) rows.emplace_back(c.name, c.summary);
    const size_t column = std::max(ColumnFor(Names(rows)), OptionColumn({self.common}));
    text += "\nCommands:\n" + Table(rows, column);
    text += Rows("Options (also after the command's name)", self.common, column);
    return text + HelpTail(tool, ToolExamples(commands), kExitStatuses);
}

std::string CommandHelp(const CommandLine& line, const CLI::App& cmd, const Command* command) {
    const std::string& tool = line.name();
    const CommandDoc c = Describe(cmd, command);
    std::string text = "Usage: " + Synopsis(tool, c) + "\n\n";
    text += Wrap(Sentence(c.summary), "", 0);
    const size_t column = std::max(OptionColumn({c.arguments, c.options, c.common}), ColumnFor(Names(c.nested)));
    if (!c.nested.empty()) text += "\nCommands:\n" + Table(c.nested, column);
    text += Rows("Arguments", c.arguments, column);
    text += Rows("Options", c.options, column);
    text += Rows("Common options (also before the command's name)", c.common, column);
    return text + HelpTail(tool, c.examples, c.statuses);
}

// ---------------------------------------------------------------------------
// The manual page

// Text for roff: backslashes and hyphens escaped, no line that starts with a
// control character.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string ManOption(const OptionDoc& o) {
    std::string head;
    if (o.flags.empty()) {
        head = "\\fI" + Roff(o.value + (o.many ? "..." : "")) + "\\fR";
    } else {
        std::vector<std::string> flags;
        for (const std::string& f : o.flags) flags.push_back("\\fB" + Roff(f) + "\\fR");
        head = Join(flags, ", ") + (o.value.empty() ? "" : " \\fI" + Roff(o.value) + "\\fR");
    }
    return ".TP\n" + head + "\n" + Roff(o.what) + "\n";
}

std::string ManOptions(const std::vector<OptionDoc>& options) {
    std::string text;
    for (const OptionDoc& o : options) text += ManOption(o);
    return text;
}

std::string ManExamples(const std::string& tool, const std::vector<Example>& examples) {
    std::string text;
    for (const Example& e : examples) text += ".TP\n.B " + Roff(tool + " " + e.line) + "\n" + Roff(e.does) + "\n";
    return text;
}

std::string ManStatuses(const std::vector<std::pair<int, std::string>>& statuses) {
    std::string text;
    for (const auto& [status, what] : statuses) text += ".TP\n.B " + std::to_string(status) + "\n" + Roff(what) + "\n";
    return text;
}

std::string ManCommand(const std::string& tool, const CommandDoc& c) {
    std::string text = ".SS \"" + Roff(Synopsis(tool, c)) + "\"\n" + Roff(Sentence(c.summary)) + "\n";
    text += ManOptions(c.arguments) + ManOptions(c.options);
    if (!c.examples.empty()) text += ".PP\nExamples:\n" + ManExamples(tool, c.examples);
    if (c.statuses != kExitStatuses) text += ".PP\nExit status:\n" + ManStatuses(c.statuses);
    return text;
}

// ---------------------------------------------------------------------------
// The completions

std::vector<OptionDoc> AllOptions(const CommandDoc& c) {
    std::vector<OptionDoc> all = c.options;
    all.insert(all.end(), c.common.begin(), c.common.end());
    return all;
}

std::vector<std::string> FlagWords(const std::vector<OptionDoc>& options) {
    std::vector<std::string> words;
    for (const OptionDoc& o : options) words.insert(words.end(), o.flags.begin(), o.flags.end());
    return words;
}

// What bash offers for a value of this kind.
std::string BashValues(const OptionDoc& o) {
    switch (o.kind) {
        case ValueKind::File:
            return "mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")";
        case ValueKind::Folder:
            return "mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")";
        case ValueKind::Choice:
            return "mapfile -t COMPREPLY < <(compgen -W '" + Join(o.choices, " ") + "' -- \"$cur\")";
        default:
            return ":";
    }
}

// The case of the option before the word being completed: "show --merge-into".
std::string BashValueCases(const std::vector<CommandDoc>& commands, const CommandDoc& self) {
    std::string text;
    auto add = [&](const std::string& command, const OptionDoc& o) {
        std::vector<std::string> patterns;
        for (const std::string& f : o.flags)
            patterns.push_back((command.empty() ? "*" : "'" + command + "'") + "' " + f + "'");
        text += "        " + Join(patterns, "|") + ") " + BashValues(o) + "; return ;;\n";
    };
    for (const CommandDoc& c : commands)
        for (const OptionDoc& o : c.options)
            if (!o.value.empty()) add(c.name, o);
    for (const OptionDoc& o : self.common)
        if (!o.value.empty()) add("", o);
    return text;
}

std::string BashWordCases(const std::vector<CommandDoc>& commands, const CommandDoc& self) {
    std::vector<std::string> names;
    for (const CommandDoc& c : commands)
        if (c.name.find(' ') == std::string::npos) names.push_back(c.name);
    std::string text =
        "        '') options='" + Join(FlagWords(self.common), " ") + "' words='" + Join(names, " ") + "' ;;\n";
    for (const CommandDoc& c : commands) {
        const bool folders = !c.arguments.empty() && c.arguments.front().kind == ValueKind::Folder;
        std::vector<std::string> nested;
        for (const auto& [path, summary] : c.nested) nested.push_back(path.substr(path.rfind(' ') + 1));
        text += "        '" + c.name + "') options='" + Join(FlagWords(AllOptions(c)), " ") + "' words='" +
                Join(nested, " ") + "' files=" +
                (c.arguments.empty() ? ""
                 : folders           ? "-d"
                                     : "-f") +
                " ;;\n";
    }
    return text;
}

// The loops that find the command, and a command within it, among the words before the one completed.
std::string BashCommandSearch(const std::vector<CommandDoc>& commands) {
    std::vector<std::string> names;
    std::string nested;
    for (const CommandDoc& c : commands) {
        if (c.name.find(' ') == std::string::npos)
            names.push_back(c.name);
        else
            nested += "            '" + c.name + "') command='" + c.name + "'; break ;;\n";
    }
    std::string text = "    for ((i = 1; i < COMP_CWORD; i++)); do\n        case ${COMP_WORDS[i]} in\n            " +
                       Join(names, "|") + ") command=${COMP_WORDS[i]}; break ;;\n        esac\n    done\n";
    if (nested.empty()) return text;
    return text + "    for ((i++; i < COMP_CWORD; i++)); do\n        case \"$command ${COMP_WORDS[i]}\" in\n" + nested +
           "        esac\n    done\n";
}

std::string Bash(const CommandLine& line) {
    const std::vector<CommandDoc> commands = DescribeCommands(line, true);
    const CommandDoc self = Describe(line.app(), nullptr);
    const std::string fn = "_" + line.name();
    std::string text = "# bash completion for " + line.name() + ", made from its command definitions\n";
    text += fn + "() {\n    local cur=${COMP_WORDS[COMP_CWORD]} prev= command= i options= words= files=\n";
    text += "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}\n    COMPREPLY=()\n";
    text += BashCommandSearch(commands);
    text += "    case \"$command $prev\" in\n" + BashValueCases(commands, self) + "    esac\n";
    text += "    case $command in\n" + BashWordCases(commands, self) + "    esac\n";
    text += "    if [[ $cur == -* ]]; then\n        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n";
    text += "    else\n        mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\"\n";
    text += "            [[ -z $files ]] || compgen \"$files\" -- \"$cur\")\n    fi\n}\n";
    return text + "complete -o filenames -F " + fn + " " + line.name() + "\n";
}

// A text inside single quotes for zsh, and inside the brackets of a description.
std::string ZshQuoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else if (c == '[' || c == ']' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

std::string ZshAction(const OptionDoc& o) {
    switch (o.kind) {
        case ValueKind::File:
            return ":" + o.value + ":_files";
        case ValueKind::Folder:
            return ":" + o.value + ":_files -/";
        case ValueKind::Choice:
            return ":" + o.value + ":(" + Join(o.choices, " ") + ")";
        case ValueKind::Text:
            return ":" + o.value + ": ";
        default:
            return "";
    }
}

std::string ZshOption(const OptionDoc& o) {
    const std::string what = "[" + ZshQuoted(o.what) + "]" + ZshQuoted(ZshAction(o));
    if (o.flags.size() == 1) return "'" + o.flags[0] + what + "'";
    return "'(" + Join(o.flags, " ") + ")'{" + Join(o.flags, ",") + "}'" + what + "'";
}

// The action of an argument: files, folders, or for the first argument of a
// command with commands within it, those too.
std::string ZshArgumentAction(const OptionDoc& a, const std::vector<std::string>& nested) {
    const std::string files = a.kind == ValueKind::Folder ? "_files -/" : "_files";
    if (nested.empty()) return files;
    return "_alternative \"commands:command:(" + Join(nested, " ") + ")\" \"files:" + a.value + ":" + files + "\"";
}

std::string ZshArgument(const OptionDoc& a, size_t position, const std::vector<std::string>& nested) {
    const std::string action = ZshArgumentAction(a, position == 1 ? nested : std::vector<std::string>());
    if (a.many) return "'*:" + a.value + ":" + action + "'";
    return "'" + std::to_string(position) + (a.required ? ":" : "::") + a.value + ":" + action + "'";
}

// The case of a command: "$line[1] $line[2]" is the command and the word after it.
std::string ZshCommandCase(const CommandDoc& c) {
    const bool within = c.name.find(' ') != std::string::npos;
    std::string text = "                '" + c.name + "'" + (within ? "" : "' '") + "*)\n";
    // A command within another completes as if it were the command.
    if (within) text += "                    shift words; (( CURRENT-- ))\n";
    text += "                    _arguments -s \\\n";
    for (const OptionDoc& o : AllOptions(c)) text += "                        " + ZshOption(o) + " \\\n";
    std::vector<std::string> nested;
    for (const auto& [path, summary] : c.nested) nested.push_back(path.substr(path.rfind(' ') + 1));
    for (size_t i = 0; i < c.arguments.size(); ++i)
        text += "                        " + ZshArgument(c.arguments[i], i + 1, nested) + " \\\n";
    if (c.arguments.empty() && !nested.empty())
        text += "                        '1:command:(" + Join(nested, " ") + ")' \\\n";
    return text + "                    ;;\n";
}

std::string Zsh(const CommandLine& line) {
    const std::vector<CommandDoc> commands = DescribeCommands(line, true);
    const CommandDoc self = Describe(line.app(), nullptr);
    std::string text = "#compdef " + line.name() + "\n# zsh completion for " + line.name() +
                       ", made from its command definitions\n\n_" + line.name() + "() {\n";
    text += "    local curcontext=$curcontext state line\n    local -a commands\n    commands=(\n";
    for (const CommandDoc& c : commands)
        if (c.name.find(' ') == std::string::npos) text += "        '" + c.name + ":" + ZshQuoted(c.summary) + "'\n";
    text += "    )\n    _arguments -C -s \\\n";
    for (const OptionDoc& o : self.common) text += "        " + ZshOption(o) + " \\\n";
    text += "        '1:command:->command' \\\n        '*::argument:->argument'\n";
    text += "    case $state in\n        command) _describe -t commands command commands ;;\n";
    text += "        argument)\n            case \"$line[1] $line[2]\" in\n";
    // The commands within others first: their pattern is the longer.
    for (const CommandDoc& c : commands)
        if (c.name.find(' ') != std::string::npos) text += ZshCommandCase(c);
    for (const CommandDoc& c : commands)
        if (c.name.find(' ') == std::string::npos) text += ZshCommandCase(c);
    text += "            esac\n            ;;\n    esac\n}\n\n";
    return text + "_" + line.name() + " \"$@\"\n";
}

}  // namespace

std::string HelpText(const CommandLine& line, const CLI::App* cmd) {
    // The command of the tool that `cmd` is, or is within.
    const CLI::App* top = cmd;
    while (top != nullptr && top->get_parent() != nullptr && top->get_parent()->get_parent() != nullptr)
        top = top->get_parent();
    const CommandLine::Entry* entry = line.Find(top);
    if (entry == nullptr) return ToolHelp(line);
    return CommandHelp(line, *cmd, entry->command);
}

std::string ManualPage(const CommandLine& line) {
    const std::string& tool = line.name();
    const std::vector<CommandDoc> commands = DescribeCommands(line, true);
    const CommandDoc self = Describe(line.app(), nullptr);
    std::string title = tool;
    std::transform(title.begin(), title.end(), title.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    // The name line holds what comes before the summary's colon.
    const std::string named = self.summary.substr(0, self.summary.find(':'));
    std::string text = ".TH " + Roff(title) + " 1 \"\" \"" + Roff(tool + " " TARVERS_VERSION) +
                       "\" \"User Commands\"\n.nh\n.ad l\n.SH NAME\n" + Roff(tool) + " \\- " + Roff(named) + "\n";
    text += ".SH SYNOPSIS\n.nf\n" + Roff(Synopsis(tool, self)) + "\n";
    for (const CommandDoc& c : commands) text += Roff(Synopsis(tool, c)) + "\n";
    text += ".fi\n.SH DESCRIPTION\n" + Roff(tool + ", " + self.summary) + ".\n";
    text += "The options of the section OPTIONS are taken by every command, before or after its name.\n";
    text += ".SH COMMANDS\n";
    for (const CommandDoc& c : commands) text += ManCommand(tool, c);
    text += ".SH OPTIONS\n" + ManOptions(self.common);
    text += ".SH EXIT STATUS\n" + ManStatuses(kExitStatuses);
    text += ".SH ENVIRONMENT\n";
    for (const auto& [name, what] : kEnvironment) text += ".TP\n.B " + Roff(name) + "\n" + Roff(what) + "\n";
    text += ".SH EXAMPLES\n";
    for (const CommandDoc& c : commands) text += ManExamples(tool, c.examples);
    return text;
}

std::string BashCompletion(const CommandLine& line) {
    return Bash(line);
}

std::string ZshCompletion(const CommandLine& line) {
    return Zsh(line);
}

}  // namespace tarvers::host
