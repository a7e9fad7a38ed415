/*
 * Plays the host's side of the plug-in protocol: it owns the records that the exports receive by
 * reference and answers the messages sent to its main window. A message enters through Send, which
 * finds the host from the window handle, and Serve passes it to the allocator, the text display or
 * the growth of the component array. Breaches of the protocol are collected as faults and do not
 * stop the run. Blocks, module table and component array all belong to the host and are released
 * with it.
 */
#include "reference_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "wide_text.h"

namespace tarvers::host {

namespace {

constexpr uint16_t kHostSheetSide = 3745;
constexpr size_t kMostRecords = 0xFFFF;  // Count is 16-bit

// Pads a short name with NULs; a name that fills the whole field has no terminator, so readers
// must go by the field's length.
void SetName(TModuleEntry& e, const std::string& name) {
    std::u16string w = WideFromUtf8(name);
    for (size_t i = 0; i < TARVERS_MODULE_NAME_UNITS; ++i) e.Name[i] = i < w.size() ? w[i] : u'\0';
}

}  // namespace

// The modules and the part bank keep the address of parts_, so it has to be declared, and thereby
// initialised, before them. The parameter `parts` is empty-handed after the move and must not be
// used in its place.
ReferenceHost::ReferenceHost(const Manifest& manifest, std::set<std::string> withheld, PartCatalog parts)
    : manifest_(manifest),
      parts_(std::move(parts)),
      modules_(LoadReferenceModules(manifest_, &parts_)),
      partBank_(&parts_, std::move(withheld)) {
    app_ = Window{{&ReferenceHost::Send}, this, false};
    main_ = Window{{&ReferenceHost::Send}, this, true};
    info_.HostWindow = hostWindow();
    std::memcpy(info_.HostCtx, "tarvers-host-ctx", sizeof info_.HostCtx);
    view_.Zoom = 100;
    view_.ViewCode = 1;
    grid_.GridOn = 1;
    grid_.SnapOn = 1;
    doc_.LastIndex = -1;
    doc_.SheetWidth = kHostSheetSide;
    doc_.SheetHeight = kHostSheetSide;
    SetFileName("");
    BuildModuleTable();
}

// Frees the blocks that were never given back. The component array is released with free, so
// whatever is put in doc_.Compos must come from the malloc family.
ReferenceHost::~ReferenceHost() {
    for (auto& [block, size] : blocks_) std::free(block);
    std::free(doc_.Compos);
}

// The component modules in manifest order, then the part database.  The array
// ends with its last entry in use.
void ReferenceHost::BuildModuleTable() {
    moduleCount_ = modules_.size() + 1;
    const size_t words = 1 + moduleCount_ * sizeof(TModuleEntry) / sizeof(uint64_t);
    // 64-bit words keep the entries aligned for their pointers and place the count in the word
    // directly before entry 0.
    moduleStorage_ = std::make_unique<uint64_t[]>(words);
    std::memset(moduleStorage_.get(), 0, words * sizeof(uint64_t));
    moduleStorage_[0] = moduleCount_;
    auto* entries = reinterpret_cast<TModuleEntry*>(moduleStorage_.get() + 1);
    for (size_t i = 0; i < modules_.size(); ++i) {
        const ModuleConfig& config = modules_[i]->config();
        TModuleEntry& e = entries[i];
        SetName(e, config.name);
        e.Handle = modules_[i]->handle();
        e.TypeId = config.typeId;
        e.Flags = config.ownSlot ? TARVERS_FLAG_OWN_SLOT : 0;
        e.Slot = config.slot;
    }
    TModuleEntry& db = entries[modules_.size()];
    SetName(db, "partbank.dll");
    db.Handle = partBank_.handle();
    table_.Modules = entries;
}

// The document only borrows the characters from fileName_, so its pointer must be set again after
// each assignment.
void ReferenceHost::SetFileName(const std::string& path) {
    fileName_ = WideFromUtf8(path);
    doc_.FileName = fileName_.c_str();
}

std::vector<std::string> ReferenceHost::TakeShownTexts() {
    return std::exchange(shown_, {});
}

intptr_t ReferenceHost::Send(TarversWindow* self, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    auto* w = reinterpret_cast<Window*>(self);
    ReferenceHost& host = *w->host;
    if (lparam != 0) host.faults_.push_back("message " + std::to_string(msg) + " came with an lParam other than 0");
    if (!w->main) {
        host.faults_.push_back("message " + std::to_string(msg) + " went to the application window");
        return 0;
    }
    return host.Serve(msg, wparam);
}

intptr_t ReferenceHost::Serve(uint32_t msg, uintptr_t wparam) {
    switch (msg) {
        case HM_ALLOC:
            return Alloc(wparam);
        case HM_FREE:
            Free(reinterpret_cast<void*>(wparam));
            return 0;
        case HM_SHOWTEXT: {
            auto* block = reinterpret_cast<void*>(wparam);
            // The lookup comes before any read: the recorded size bounds the conversion, and a
            // pointer the host does not hold is reported without being read. The block stays
            // allocated until HM_FREE.
            auto it = blocks_.find(block);
            if (it == blocks_.end()) {
                faults_.push_back("HM_SHOWTEXT came with a block that the host never handed out");
                return 0;
            }
            std::string text = Utf8FromWide(static_cast<const char16_t*>(block), it->second / sizeof(char16_t));
            std::fprintf(stderr, "%s\n", text.c_str());
            shown_.push_back(std::move(text));
            return 0;
        }
        case HM_RESERVE:
            return Reserve(wparam);
        default:
            faults_.push_back("unknown message " + std::to_string(msg));
            return 0;
    }
}

intptr_t ReferenceHost::Alloc(uintptr_t bytes) {
    if (bytes == 0) return 0;
    // Zeroed, so that what a module or the plug-in leaves unwritten is the same
    // on every run.
    void* block = std::calloc(1, bytes);
    if (block == nullptr) return 0;
    blocks_.emplace(block, bytes);
    return reinterpret_cast<intptr_t>(block);
}

// Only blocks found in the map reach free, so a second release or a null pointer becomes a fault
// and does not harm the heap.
void ReferenceHost::Free(void* block) {
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        faults_.push_back("HM_FREE came with a block that the host does not hold");
        return;
    }
    std::free(block);
    blocks_.erase(it);
}

// Makes room for Count + n records in a new array, as a host that grows its
// array may: the plug-in must find Compos afresh after this message.
intptr_t ReferenceHost::Reserve(uintptr_t nPlusOne) {
    // The message carries n + 1, so 0 is refused and 1 asks for no extra room. With Count 3, a
    // value of 3 means n = 2 and 5 records needed.
    if (nPlusOne == 0) return 0;
    const size_t needed = static_cast<size_t>(doc_.Count) + (nPlusOne - 1);
    // n is tested by itself as well, because a huge n could wrap the sum round to a small number.
    if (nPlusOne - 1 > kMostRecords || needed > kMostRecords) return 0;
    const size_t room = std::max(needed, capacity_);
    // At least one record is requested, since calloc may answer null for zero and that would look
    // like a failure. On a real failure the old array stays in place.
    auto* grown = static_cast<TCompoRec*>(std::calloc(room == 0 ? 1 : room, sizeof(TCompoRec)));
    if (grown == nullptr) return 0;
    // Copies the full old capacity, not just Count records, so that what a failed open left beyond
    // Count survives the move.
    if (doc_.Compos != nullptr) std::memcpy(grown, doc_.Compos, capacity_ * sizeof(TCompoRec));
    std::free(doc_.Compos);
    doc_.Compos = grown;
    capacity_ = room;
    return 1;
}

}  // namespace tarvers::host
