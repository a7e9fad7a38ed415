/*
 * Lets one output path arrive in either of two ways and checks, once parsing is complete, that one
 * of them was used.
 */
#include "output_option.h"

namespace tarvers::host {

void OutputOption::AddTo(CLI::App& cmd, const std::string& name, const std::string& what, const std::string& typeName) {
    CLI::Option* positional = cmd.add_option(name, path_, what)->type_name("");
    CLI::Option* option =
        cmd.add_option("-o,--output", option_, what + " (the same as " + name + ")")->type_name(typeName);
    // Neither option is marked as required, since either may stand for the other; the callback
    // below catches the case of neither.
    positional->excludes(option);
    // The callback keeps `this`, so the object must stay where it is until parsing is over.
    cmd.parse_complete_callback([this, name] {
        if (path_.empty() && option_.empty())
            throw CLI::ValidationError(name + " is required: give it after the input, or as -o " + name);
    });
}

}  // namespace tarvers::host
