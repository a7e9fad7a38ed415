#include "plugin/dispatch.h"

#include <string>

#include "base/failure.h"
#include "formats/readers.h"
#include "io/stored_io.h"
#include "layout/circuit.h"

namespace tarvers {

namespace {

using Reader = void (*)(OpenSession&);

// Null means an unsupported version, which OpenByVersion turns into a failure before a session is
// built.
Reader ReaderOf(int32_t version) {
    switch (version) {
        case 7:
            return ReadVersion7;
        case 6:
            return ReadVersion6;
        case 5:
            return ReadVersion5;
        case 4:
            return ReadVersion4;
        case 3:
            return ReadVersion3;
        case 2:
            return ReadVersion2;
        default:
            return nullptr;
    }
}

}  // namespace

void OpenByVersion(const OpenRequest& request) {
    HostRefs host(request.doc, request.view, request.table, request.info);
    auto file = FileReader::Open(host.doc().FileName);
    if (!file) Fail("the file cannot be opened");
    const int32_t version = ReadStored<layout::FormatVersion>(*file, "the format version").Version;
    Reader reader = ReaderOf(version);
    if (reader == nullptr) Fail("format version " + std::to_string(version) + " is not supported");
    OpenSession session(request, std::move(file));
    // Every reason of a reader starts with the format it was reading.
    try {
        reader(session);
    } catch (const Failure& f) {
        Fail("format " + std::to_string(version) + ": " + f.what());
    }
}

}  // namespace tarvers
