/*
 * Produces walk items on demand from a stack of folder frames, the innermost on top. Next starts
 * the stack with SRC or, given a list, feeds it one listed name at a time, and the stack is
 * emptied before the following name is read. Entering a folder pushes a sorted frame and gives an
 * item only when the reading failed. Taken then drops items of other shards, so folders are
 * entered whatever the shard. In a list run, one set of relative names is shared by the listed
 * names and the folder walks, which keeps a name from coming out twice.
 */
#include "upgrade_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "upgrade_files.h"

namespace tarvers::host {

namespace {

namespace fs = std::filesystem;

WalkItem::Kind KindOf(fs::file_type type) {
    switch (type) {
        case fs::file_type::regular:
            return WalkItem::Kind::File;
        case fs::file_type::symlink:
            return WalkItem::Kind::SymbolicLink;
        // A directory lands here too, but its kind goes unused: the walk tests the folder flag
        // first.
        default:
            return WalkItem::Kind::Special;
    }
}

WalkItem::Kind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return WalkItem::Kind::File;
    if (S_ISLNK(mode)) return WalkItem::Kind::SymbolicLink;
    return WalkItem::Kind::Special;
}

// The entry's type, not following a link, from what the listing gave where it
// gave it (most file systems do): no look at the file itself.
fs::file_type TypeOf(const fs::directory_entry& entry, std::error_code& ec) {
    // The link test must come first, since is_directory and is_regular_file follow links. On an
    // error the type returned means nothing: Enter checks ec before using it.
    if (entry.is_symlink(ec) || ec) return fs::file_type::symlink;
    if (entry.is_directory(ec)) return fs::file_type::directory;
    if (entry.is_regular_file(ec)) return fs::file_type::regular;
    return ec ? fs::file_type::none : fs::file_type::unknown;
}

const char* ReasonOf(WalkItem::Kind kind) {
    switch (kind) {
        case WalkItem::Kind::SymbolicLink:
            return "a symbolic link, not followed";
        case WalkItem::Kind::Special:
            return "not a regular file";
        default:
            return "";
    }
}

}  // namespace

uint64_t PathHash(std::string_view rel) {
    uint64_t h = 0xcbf29ce484222325ULL;
    // Unsigned, because a byte from 0x80 up in a signed char would be sign-extended and change the
    // upper bits of the hash.
    for (unsigned char c : rel) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

bool Shard::Takes(std::string_view rel) const {
    // The first test also keeps a count of 0 from reaching the modulo. For 2/5, the names whose
    // hash leaves remainder 1 are taken.
    return count <= 1 || PathHash(rel) % count == index - 1;
}

std::optional<Shard> ParseShard(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    Shard s;
    const char* end = text.data() + text.size();
    const auto k = std::from_chars(text.data(), text.data() + slash, s.index);
    const auto n = std::from_chars(text.data() + slash + 1, end, s.count);
    // Both numbers must use up their whole part: "2/5x" and "2/5/7" stop short of the end, and a
    // number too large for unsigned sets ec.
    if (k.ec != std::errc() || k.ptr != text.data() + slash || n.ec != std::errc() || n.ptr != end) return std::nullopt;
    if (slash == 0 || s.count == 0 || s.index == 0 || s.index > s.count) return std::nullopt;
    return s;
}

ArchiveWalk::ArchiveWalk(std::string source, std::optional<std::string> list, Shard shard)
    : source_(std::move(source)), list_(std::move(list)), shard_(shard) {
    // NUL-separated when it holds a NUL (find -print0), else one name a line.
    if (list_ && list_->find('\0') != std::string::npos) separator_ = '\0';
}

std::string ArchiveWalk::PathOf(const std::string& rel) const {
    return rel.empty() ? source_ : PathIn(source_, rel);
}

std::optional<WalkItem> ArchiveWalk::Taken(WalkItem item) const {
    if (!shard_.Takes(item.rel)) return std::nullopt;
    return item;
}

std::optional<WalkItem> ArchiveWalk::Next() {
    if (!started_) {
        started_ = true;
        if (!list_) {
            if (auto failed = Enter("")) return Taken(*failed);
        }
    }
    for (;;) {
        if (auto item = NextFromFolders()) return item;
        // A finished folder also gives nullopt, so with frames left the walk goes on in the
        // parent.
        if (!frames_.empty()) continue;
        if (!list_) return std::nullopt;
        if (listAt_ >= list_->size()) return std::nullopt;
        // No item here means a blank line, a repeat, another shard's name or a folder just
        // entered, so the loop goes round again.
        if (auto item = NextFromList()) return item;
    }
}

// The next item of the folders being walked; nullopt when the innermost folder
// is done (and it is taken off) or there is none.
std::optional<WalkItem> ArchiveWalk::NextFromFolders() {
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        if (top.next >= top.names.size()) {
            frames_.pop_back();
            return std::nullopt;
        }
        // The index moves on before Enter, whose push_back may move the frames and leave top and
        // name dangling; neither is used after that call.
        const Name& name = top.names[top.next++];
        const std::string rel = PathIn(top.rel, name.name);
        // With both "a" and "a/x" listed, a/x comes out once, whichever is named first. Without a
        // list the set stays empty and costs no memory.
        if (list_ && !listed_.insert(rel).second) continue;
        if (name.folder) {
            if (auto failed = Enter(rel)) {
                if (auto item = Taken(*failed)) return item;
            }
            continue;
        }
        if (auto item = Taken({name.kind, rel, PathOf(rel), ReasonOf(name.kind)})) return item;
    }
    return std::nullopt;
}

std::optional<WalkItem> ArchiveWalk::Enter(const std::string& rel) {
    const std::string path = PathOf(rel);
    const std::string shown = rel.empty() ? "./" : rel + "/";
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec)
        return WalkItem{WalkItem::Kind::UnreadableFolder, shown, path, "the folder cannot be read: " + ec.message()};
    Frame frame;
    frame.rel = rel;
    // A failed increment ends the loop with ec still set, which the check after the push reports.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::file_type type = TypeOf(*it, ec);
        if (ec) break;
        frame.names.push_back({it->path().filename().string(), type == fs::file_type::directory, KindOf(type)});
    }
    // Read whole before any of its files is converted: a save in place renames
    // into this folder, which a listing under way could show twice or not at all.
    std::sort(frame.names.begin(), frame.names.end(), [](const Name& a, const Name& b) { return a.name < b.name; });
    // Pushed even after an error, so the names read before it are still walked.
    frames_.push_back(std::move(frame));
    if (ec)
        return WalkItem{WalkItem::Kind::UnreadableFolder, shown, path,
                        "the folder cannot be read to its end: " + ec.message()};
    return std::nullopt;
}

std::optional<WalkItem> ArchiveWalk::NextFromList() {
    size_t end = list_->find(separator_, listAt_);
    if (end == std::string::npos) end = list_->size();
    std::string line = list_->substr(listAt_, end - listAt_);
    // After a last name with no separator this lies one past the size, hence the >= in Next.
    listAt_ = end + 1;
    // Only for lists of lines, where CRLF endings leave a '\r'; in a NUL-separated list it belongs
    // to the name.
    if (separator_ == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return std::nullopt;
    return Listed(std::move(line));
}

std::optional<WalkItem> ArchiveWalk::Listed(std::string line) {
    const fs::path root = fs::absolute(source_).lexically_normal();
    const fs::path given(line);
    // Normalised by text alone, without asking the file system: with SRC /a, "./x/../y" becomes
    // /a/y, and so rel "y".
    const fs::path full = (given.is_absolute() ? given : root / given).lexically_normal();
    std::string rel = full.lexically_relative(root).generic_string();
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    if (rel.empty() || rel == "." || rel.rfind("..", 0) == 0)
        return Taken({WalkItem::Kind::OutsideSource, line, line, "not inside SRC"});
    // Comes after normalising, so that "x" and "./x" count as one name.
    if (!listed_.insert(rel).second) return std::nullopt;
    const std::string path = PathOf(rel);
    // Has to be asked separately, since the lstat below refuses to follow only the last component.
    if (ThroughLink(rel))
        return Taken({WalkItem::Kind::ThroughLink, rel, path, "reached through a symbolic link, not followed"});
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return Taken({WalkItem::Kind::Unreadable, rel, path, std::string("cannot be read: ") + std::strerror(errno)});
    if (S_ISDIR(st.st_mode)) {
        if (auto failed = Enter(rel)) return Taken(*failed);
        return std::nullopt;
    }
    const WalkItem::Kind kind = KindOf(st.st_mode);
    return Taken({kind, rel, path, ReasonOf(kind)});
}

// A listed name whose folders include a symbolic link leads out of the tree
// that the walk sees.
bool ArchiveWalk::ThroughLink(const std::string& rel) const {
    // Tests each folder prefix but not the full name: for "a/b/c" these are "a" and "a/b".
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        struct stat st {};
        if (::lstat(PathOf(rel.substr(0, slash)).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

}  // namespace tarvers::host
