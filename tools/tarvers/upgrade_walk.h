// The walk of SRC for `tarvers upgrade`: every name below it, one at a time, as
// the folder listing gives its type, without reading a file and without
// following a symbolic link.  It holds the listing of one folder a level, never
// the whole tree, so a run over any number of files starts at once and keeps
// its memory.  With --from-list it takes the names of the list instead, a
// folder named there walked whole.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvers::host {

// --shard K/N: the files whose path relative to SRC hashes to K - 1 modulo N.
// The hash is FNV-1a (64 bits) of the path's bytes, '/' between its names, so a
// file keeps its shard on any machine and whatever else the folder holds.
struct Shard {
    unsigned index = 1;  // K, from 1
    unsigned count = 1;  // N
    bool Takes(std::string_view rel) const;
};
uint64_t PathHash(std::string_view rel);
// "2/5" as a shard; nullopt for anything else (K from 1 to N, N from 1).
std::optional<Shard> ParseShard(const std::string& text);

struct WalkItem {
    enum class Kind {
        File,              // a regular file, to be looked at
        SymbolicLink,      // not followed
        Special,           // a FIFO, a device, a socket
        UnreadableFolder,  // rel ends with '/'
        Unreadable,        // a listed name that cannot be looked at
        OutsideSource,     // a listed name that lies outside SRC
        ThroughLink,       // a listed name whose folders include a symbolic link
    };
    Kind kind = Kind::File;
    std::string rel;   // relative to SRC, as bytes
    std::string path;  // SRC/rel
    std::string reason;
};

class ArchiveWalk {
public:
    // `list`: the text of --from-list, names one a line or apart by NUL bytes;
    // nullopt to walk the whole of `source`.
    ArchiveWalk(std::string source, std::optional<std::string> list, Shard shard);

    // The next item of the shard, in name order within each folder; nullopt at the end.
    std::optional<WalkItem> Next();

private:
    struct Name {
        std::string name;
        bool folder = false;
        WalkItem::Kind kind = WalkItem::Kind::File;
    };
    struct Frame {
        std::string rel;  // of the folder, "" for SRC itself
        std::vector<Name> names;
        size_t next = 0;
    };

    std::optional<WalkItem> NextFromFolders();
    std::optional<WalkItem> NextFromList();
    std::optional<WalkItem> Listed(std::string line);
    // Lists the folder `rel` into a new frame; an item when it cannot be read.
    std::optional<WalkItem> Enter(const std::string& rel);
    std::optional<WalkItem> Taken(WalkItem item) const;
    bool ThroughLink(const std::string& rel) const;
    std::string PathOf(const std::string& rel) const;

    std::string source_;
    std::optional<std::string> list_;
    size_t listAt_ = 0;
    char separator_ = '\n';
    std::set<std::string> listed_;  // names the list gave, each taken once
    Shard shard_;
    std::vector<Frame> frames_;
    bool started_ = false;
};

}  // namespace tarvers::host
