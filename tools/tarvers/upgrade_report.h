// The JSON report of `tarvers upgrade` (--report), written as the run goes: the
// run's settings first, then one entry a file as each one ends, then the
// counts and times.  Only the files' entries grow with the run, and they go to
// the file at once, so the tool's memory does not.  tools/tarvers/README.md
// describes every member.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "upgrade_record.h"

namespace tarvers::host {

using ReportJson = nlohmann::ordered_json;

// One file's entry.
ReportJson RecordJson(const FileRecord& r);
// The report's text of a path: UTF-8, with U+FFFD for what is not.
std::string JsonPath(const std::string& bytes);

class ReportWriter {
public:
    ReportWriter() = default;
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // Creates `path` ("-" for standard output); throws std::runtime_error
    // naming it and the system's reason when it cannot.
    void Open(const std::string& path);
    bool open() const { return out_ != nullptr; }
    // The system's error of the first write that failed, 0 for none.
    int error() const { return error_; }

    // The members before the files; once.
    void Begin(const ReportJson& head);
    void Add(const FileRecord& r);
    // The members after the files; closes the report.  Returns false when
    // some of the report could not be written (error() says why).
    bool End(const ReportJson& tail);
    // Puts out what is buffered, so that a reader sees the run so far.
    void Flush();

private:
    void Members(const ReportJson& members, bool last);
    // Keeps the error of the first write that fails.
    void Wrote(int result);

    std::FILE* out_ = nullptr;
    bool own_ = false;
    bool begun_ = false;
    size_t files_ = 0;
    int error_ = 0;
};

}  // namespace tarvers::host
