// The state of one open, shared by AncVersions, the reader of the file's version
// and the shared steps (the attach sequence and the merge finish).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "io/file_reader.h"
#include "records/host_refs.h"
#include "tarvers/host.h"

namespace tarvers {

// The arguments of AncVersions.
struct OpenRequest {
    TWindowHandle app;
    TCircuitDoc** doc;
    THostView** view;
    TGridInfo** grid;
    TModuleTable** table;
    THostInfo** info;
    bool merge;
};

struct OpenContext {
    explicit OpenContext(const OpenRequest& request)
        : app(request.app),
          host(request.doc, request.view, request.table, request.info),
          merge(request.merge) {}

    TWindowHandle app;
    HostRefs host;
    bool merge;
    std::unique_ptr<FileReader> file;
    uint16_t oldCount = 0;  // Count on entry: the index of the first new record
    uint16_t n = 0;         // records in the file
    int16_t rememberedDocMode = 0;
    std::array<uint16_t, TARVERS_SLOT_COUNT + 1> savedSlotMax{};  // index 1..81
    int32_t minX = 0;
    int32_t minY = 0;
};

// Where the stored area data of a record are.
enum class AreaData {
    FollowRecord,  // behind the record, read or skipped by the attach sequence
    InAreaSection  // in the area section behind all records (formats 3 and 4)
};

// What the attach sequence does differently for a format.
struct AttachOptions {
    AreaData area = AreaData::FollowRecord;
    // Length of the stored area data behind the record; negative: the size that
    // AreaCompo reports (formats 6 and 7).  Format 5 passes the stored AreaSize.
    int32_t storedAreaLength = -1;
    // Formats 3 and 4: PointCompo is called after the numbering, before MemDonDll,
    // and a module without it fails the open.
    bool callPointCompo = false;
};

}  // namespace tarvers
