// The attach sequence that the readers of formats 3 to 7 run on every record
// once it is in place in Compos: module lookup, numbering in the module's slot,
// the module data block, the area data and the side blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "open/session.h"

namespace tarvers {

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

// The entry points that the attach sequence calls, looked up once for each
// module library an open meets: a loaded library's entry points stay where they
// are.  The library is taken afresh from the module table for every record, so
// that an entry whose Handle the host changes is looked up anew.
class ModuleEntryPoints {
public:
    struct Of {
        TModuleHandle handle;
        TMemDonDllFn memDonDll;
        TAreaCompoFn areaCompo;
        TOpenCompoFn openCompo;
        TChangeCompoFn changeCompo;
        TPointCompoFn pointCompo;
    };
    // The entry points of `handle`, valid until the next call of For.
    const Of& For(TModuleHandle handle);

private:
    std::vector<Of> known_;
};

// The attach sequence on record i, which is in place in Compos[i]; the file is
// positioned behind the record.
void AttachRecord(OpenSession& s, uint16_t i, const AttachOptions& options, ModuleEntryPoints& entryPoints);

}  // namespace tarvers
