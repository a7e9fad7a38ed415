#include "report_html.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "output_target.h"

namespace tarvers::host {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Reasons longer than this are cut on the page; the JSON report keeps them whole.
constexpr size_t kReasonShown = 600;

// Where the pictures are found, and where the page that refers to them lies.
class PicturePlaces {
public:
    PicturePlaces(const std::string& pagePath, const std::string& reportFolder)
        : pageFolder_(Absolute(pagePath == "-" ? "." : fs::path(pagePath).parent_path())),
          reportFolder_(reportFolder.empty() ? fs::path() : Absolute(reportFolder)) {}

    // The picture's path relative to the page, as '/'-separated names.
    std::string Relative(const std::string& picture) const {
        fs::path place = Absolute(picture);
        std::error_code ec;
        if (!fs::path(picture).is_absolute() && !reportFolder_.empty() && !fs::exists(place, ec)) {
            const fs::path besideReport = (reportFolder_ / picture).lexically_normal();
            if (fs::exists(besideReport, ec)) place = besideReport;
        }
        return place.lexically_relative(pageFolder_).generic_string();
    }

private:
    static fs::path Absolute(const fs::path& p) {
        return fs::absolute(p.empty() ? fs::path(".") : p).lexically_normal();
    }

    fs::path pageFolder_;
    fs::path reportFolder_;
};

Json Text(const Json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return nullptr;
    std::string text = it->get<std::string>();
    if (text.size() > kReasonShown) {
        // Cut at a character's start, so that the page keeps valid UTF-8.
        size_t cut = kReasonShown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "\u2026";
    }
    return text;
}

Json Member(const Json& entry, const char* key) {
    const auto it = entry.find(key);
    return it == entry.end() ? Json(nullptr) : *it;
}

// A file as the page's script reads it: a short array, so that a page of many
// thousand files stays small.
Json PageRow(const Json& entry, const PicturePlaces& places) {
    const std::string outcome = entry.value("outcome", "");
    Json detail = outcome == "skipped" ? Text(entry, "skip") : Text(entry, "stage");
    Json before = nullptr;
    Json after = nullptr;
    const Json pictures = Member(entry, "pictures");
    if (pictures.is_array() && pictures.size() == 2 && pictures[0].is_string() && pictures[1].is_string()) {
        before = places.Relative(pictures[0].get<std::string>());
        after = places.Relative(pictures[1].get<std::string>());
    }
    Json verify = nullptr;
    const Json given = Member(entry, "verify");
    if (given.is_object()) verify = {{"result", given.value("result", "")}, {"summary", Text(given, "summary")}};
    return Json::array({Member(entry, "file"), outcome, Member(entry, "version"), Member(entry, "components"), detail,
                        Text(entry, "reason"), verify, before, after, Member(entry, "seconds")});
}

// JSON inside a script element: nothing in it may close the element or open a
// comment, whatever the file names and reasons hold.
std::string ScriptSafe(const std::string& json) {
    std::string out;
    out.reserve(json.size() + json.size() / 16);
    for (char c : json) {
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string ReportHtml(const Json& report, const std::string& pagePath, const std::string& reportFolder) {
    const PicturePlaces places(pagePath, reportFolder);
    Json data;
    Json summary = Json::object();
    for (auto it = report.begin(); it != report.end(); ++it)
        if (it.key() != "files") summary[it.key()] = it.value();
    data["summary"] = summary;
    Json files = Json::array();
    if (report.contains("files") && report["files"].is_array())
        for (const Json& entry : report["files"])
            if (entry.is_object()) files.push_back(PageRow(entry, places));
    data["files"] = files;

    const std::string page = ReportPageTemplate();
    const std::string marker = "{{report}}";
    const size_t at = page.find(marker);
    if (at == std::string::npos) throw std::logic_error("the report page has no place for its data");
    return page.substr(0, at) + ScriptSafe(data.dump(-1, ' ', false, Json::error_handler_t::replace)) +
           page.substr(at + marker.size());
}

void WriteReportHtml(const Json& report, const std::string& pagePath, const std::string& reportFolder) {
    WriteWholeFile(pagePath, ReportHtml(report, pagePath, reportFolder));
}

}  // namespace tarvers::host
