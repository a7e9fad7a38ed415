// The report of an upgrade as one page that a browser opens offline: the
// summary, a table of every file with a filter, and each converted file's
// pictures before and after, referenced relatively and loaded as they scroll
// into view.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tarvers::host {

// The page of `report` (the JSON of `upgrade --report`), to be written at
// `pagePath` ("-" for standard output: the pictures are then referenced from
// the current folder).  A relative picture path of the report is taken from
// the current folder, or from `reportFolder` when it is not there.
std::string ReportHtml(const nlohmann::ordered_json& report, const std::string& pagePath,
                       const std::string& reportFolder = "");

// Writes the page through a temporary file that takes its place when whole.
void WriteReportHtml(const nlohmann::ordered_json& report, const std::string& pagePath,
                     const std::string& reportFolder = "");

// The page's template, with {{report}} where the data goes.
const char* ReportPageTemplate();

}  // namespace tarvers::host
