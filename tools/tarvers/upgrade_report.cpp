/*
 * Writes the report as a stream, so its JSON frame is put together by hand while nlohmann::json
 * formats the values. The calls go Open, Begin, Add for each record, End; without an Open they do
 * nothing and End returns true. Write results pass through Wrote, which keeps the first error for
 * End to judge. RecordJson decides which members an entry has, in the order it assigns them.
 */
#include "upgrade_report.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "base/utf.h"
#include "circuit_head.h"
#include "upgrade.h"
#include "upgrade_files.h"

namespace tarvers::host {

namespace {

// An indent of -1 keeps a value on one line. Bytes that are not UTF-8, which a log may hold,
// become U+FFFD; the default handler would throw and end the report midway.
std::string Dumped(const ReportJson& j) {
    return j.dump(-1, ' ', false, ReportJson::error_handler_t::replace);
}

}  // namespace

std::string JsonPath(const std::string& bytes) {
    return NameReachesPlugin(bytes) ? bytes : Utf8FromUtf16(Utf16FromUtf8(bytes));
}

ReportJson RecordJson(const FileRecord& r) {
    ReportJson j;
    j["file"] = JsonPath(r.rel);
    // The replacement characters in "file" lose the real bytes, so the name is also given in hex.
    if (!NameReachesPlugin(r.rel)) j["nameBytes"] = HexText(r.rel);
    j["kind"] = r.folder ? "folder" : "file";
    j["outcome"] = OutcomeName(r.outcome);
    j["version"] = r.version ? ReportJson(*r.version) : ReportJson(nullptr);
    j["components"] = r.components ? ReportJson(*r.components) : ReportJson(nullptr);
    // Four decimals: 1.23456 is written as 1.2346.
    j["seconds"] = std::round(r.seconds * 1e4) / 1e4;
    if (r.outcome == Outcome::Converted) {
        j["output"] = JsonPath(r.output);
        j["bytes"] = r.bytes;
        if (!r.pictures.empty()) j["pictures"] = r.pictures;
    }
    if (!r.backup.empty()) j["backup"] = JsonPath(r.backup);
    if (r.outcome == Outcome::Skipped) j["skip"] = r.skip;
    if (r.outcome == Outcome::Failed) j["stage"] = r.stage;
    if (!r.reason.empty()) j["reason"] = r.reason;
    if (!r.note.empty()) j["note"] = r.note;
    // Nested as JSON, not as a quoted string; text that does not parse throws here.
    if (!r.verify.empty()) j["verify"] = ReportJson::parse(r.verify);
    if (!r.message.empty() && r.message != r.reason) j["message"] = r.message;
    if (!r.log.empty()) j["log"] = r.log;
    return j;
}

ReportWriter::~ReportWriter() {
    // Reached with an open file only when End did not run, since End clears `out_`. Standard
    // output is not owned and stays open.
    if (own_ && out_ != nullptr) std::fclose(out_);
}

void ReportWriter::Open(const std::string& path) {
    if (path == "-") {
        out_ = stdout;
        return;
    }
    out_ = std::fopen(path.c_str(), "w");
    if (out_ == nullptr)
        throw std::runtime_error("the report " + ShownPath(path) + " cannot be written: " + std::strerror(errno));
    own_ = true;
    // Static, because the stream uses it until it is closed. Writers with files open at the same
    // time would share it, so only one may be. setvbuf has to come before the first write.
    static char buffer[1 << 16];
    std::setvbuf(out_, buffer, _IOFBF, sizeof buffer);
}

void ReportWriter::Members(const ReportJson& members, bool last) {
    size_t k = 0;
    for (auto it = members.begin(); it != members.end(); ++it, ++k) {
        // The head's members all take a comma, as "files" follows them. In a tail of two, the
        // first has 1 < 2 and takes one, the second 2 < 2 and does not.
        const bool comma = !last || k + 1 < members.size();
        Wrote(std::fprintf(out_, "  %s: %s%s\n", Dumped(ReportJson(it.key())).c_str(), Dumped(it.value()).c_str(),
                           comma ? "," : ""));
    }
}

void ReportWriter::Begin(const ReportJson& head) {
    if (out_ == nullptr || begun_) return;
    begun_ = true;
    Wrote(std::fputs("{\n", out_));
    Members(head, false);
    Wrote(std::fputs("  \"files\": [", out_));
}

void ReportWriter::Add(const FileRecord& r) {
    if (out_ == nullptr) return;
    // The comma goes before an entry, not after it, because the next one is not known yet. Begin
    // must have opened the array.
    Wrote(std::fprintf(out_, "%s\n    %s", files_++ == 0 ? "" : ",", Dumped(RecordJson(r)).c_str()));
}

bool ReportWriter::End(const ReportJson& tail) {
    if (out_ == nullptr) return true;
    // A run that ended before its head was written still gets the opening brace and an empty
    // array.
    if (!begun_) Begin(ReportJson::object());
    Wrote(std::fputs(files_ == 0 ? "],\n" : "\n  ],\n", out_));
    Members(tail, true);
    Wrote(std::fputs("}\n", out_));
    // Flushed apart from the close, since standard output is not closed here and its late errors
    // would go unseen.
    Wrote(std::fflush(out_));
    if (own_) Wrote(std::fclose(out_));
    out_ = nullptr;
    return error_ == 0;
}

void ReportWriter::Wrote(int result) {
    // A full disk shows only when the buffer goes out, at the latest at the
    // close: the first error is the one to tell.
    if (result < 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

void ReportWriter::Flush() {
    if (out_ != nullptr) Wrote(std::fflush(out_));
}

}  // namespace tarvers::host
