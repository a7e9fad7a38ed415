// What `tarvers show` prints: the document that an open left, as JSON and as
// text made from the same JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "reference_host.h"

namespace tarvers::host {

using Report = nlohmann::ordered_json;

// The header fields and the components 0 .. Count - 1 of the host's document.
// `format` is the version read from the file's head.
Report DescribeDocument(const ReferenceHost& host, const std::string& file, int32_t format);

// "0x0A100001"
std::string TypeIdText(uint32_t typeId);

// The 32-bit FNV-1a fingerprint of the bytes in hex: enough to see that two
// opens gave the same bytes.
std::string BytesDigest(const uint8_t* data, size_t n);

// "YYYY-MM-DD" (and " hh:mm" when the day is not whole) of an OLE Automation date.
std::string OleDateText(double value);

std::string RenderText(const Report& report);

}  // namespace tarvers::host
