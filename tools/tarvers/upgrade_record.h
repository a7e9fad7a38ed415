// What `tarvers upgrade` knows of one file (or unreadable folder) of SRC once it
// is done with it, and the counts by class that the status line, the summary and
// the report all take from the same records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvers::host {

// The classes a file ends in.  A file in flight when the run was interrupted,
// and left as it was, is not started.
enum class Outcome { Converted, Failed, Skipped, NotACircuit, NotStarted };

// The report's word for each class: "converted", "failed", "skipped",
// "not-a-circuit", "not-started".
const char* OutcomeName(Outcome outcome);
std::optional<Outcome> OutcomeNamed(const std::string& name);

// Why a file was skipped, as the report names it.
inline constexpr const char* kSkipNameNotUtf8 = "name-not-utf8";
inline constexpr const char* kSkipSymbolicLink = "symbolic-link";
inline constexpr const char* kSkipNotRegular = "not-a-regular-file";
inline constexpr const char* kSkipBackupCopy = "backup-copy";
inline constexpr const char* kSkipAlreadyCurrent = "already-format-7";
inline constexpr const char* kSkipUpToDate = "up-to-date";

struct FileRecord {
    std::string rel;     // relative to SRC, as bytes; a folder's ends with '/'
    std::string source;  // SRC/rel
    std::string output;  // DEST/rel, or the source itself in place
    bool folder = false;
    Outcome outcome = Outcome::NotStarted;
    std::optional<int32_t> version;      // of the file's head
    std::optional<unsigned> components;  // that the open gave
    double seconds = 0;                  // from the file's dispatch to its end
    uint64_t bytes = 0;                  // of the file written
    std::string skip;                    // skipped: one of the kSkip codes
    std::string stage;                   // failed: the step that failed
    std::string reason;                  // failed or skipped: why, in the user's words
    std::string message;                 // the worker's own message, where it differs from the reason
    std::string log;                     // what the plug-in and the modules printed for this file
    std::string backup;                  // in place with --backup: FILE.bak
    std::vector<std::string> pictures;   // with --render: before and after
    std::string note;                    // converted, yet something after the save went wrong
    std::string verify;                  // the saved file compared with what the source gave, as JSON
};

struct Counts {
    size_t converted = 0;
    size_t failed = 0;
    size_t skipped = 0;
    size_t notACircuit = 0;
    size_t notStarted = 0;
    size_t badNames = 0;  // of the skipped: circuits the plug-in cannot reach by name

    void Add(const FileRecord& r);
    // Every file and unreadable folder that the run came to, started or not.
    size_t files() const { return converted + failed + skipped + notACircuit + notStarted; }
    size_t done() const { return files() - notStarted; }
};

// The plug-in's own reasons in what a worker printed for a file: its
// "Tarvers: ..." lines, apart by "; ".
std::string PluginReasonIn(const std::string& log);

}  // namespace tarvers::host
