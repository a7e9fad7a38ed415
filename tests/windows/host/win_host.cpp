/*
 * Implements the simulated host in which tests load the plug-in DLL, along with fake modules and a
 * fake part-database library. For each test the fixture makes a scratch directory, a Host and a
 * Plugin. Host answers messages above WM_USER sent to its window, handing out guarded memory
 * blocks and moving the component array, and it collects broken rules as text that teardown turns
 * into failures. Helpers catch Windows exceptions raised inside a call, compare records byte by
 * byte, capture debug output and put registry settings back. Vectored exception handlers serve the
 * whole process, so their state is per thread or locked.
 */
#include "win_host.h"

#include <oleauto.h>
#include <setjmp.h>

#include <algorithm>
#include <cstring>

namespace wintest {

// ---- files and DLLs --------------------------------------------------------

namespace {

// Widens each char on its own with no code page, so the result is right for ASCII text such as
// test names.
std::wstring Narrowable(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Numbers the DLL copies, so that two copies of one DLL in the same process get different file
// names.
unsigned gInstances = 0;

}  // namespace

// Cuts the executable's path at its last separator, so the result has no trailing one:
// C:\t\host.exe gives C:\t. Callers add the backslash themselves.
const std::wstring& SuiteDir() {
    static const std::wstring dir = [] {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring p(path, n);
        return p.substr(0, p.find_last_of(L"\\/"));
    }();
    return dir;
}

const std::wstring& ScratchRoot() {
    static const std::wstring dir = [] {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW returns a path that already ends in a backslash, so none is added before
        // the name. The process id keeps test hosts that run side by side apart.
        std::wstring d = std::wstring(temp) + L"tarvers-win-" + std::to_wstring(GetCurrentProcessId());
        // wine hands out the same small process ids run after run: what an earlier
        // run could not remove (a file it still held open) goes first.
        RemoveTree(d);
        CreateDirectoryW(d.c_str(), nullptr);
        return d;
    }();
    return dir;
}

// Deletes depth first, because RemoveDirectoryW takes only an empty directory. Results are
// ignored: a missing directory is no error, and a file still held open stays behind together with
// its parent directories.
void RemoveTree(const std::wstring& dir) {
    const std::wstring longDir = LongForm(dir);
    // FilesIn has listed everything and closed its find handle before the first delete, so the
    // deletes cannot disturb the listing and no handle keeps the directory in use.
    for (const std::wstring& name : FilesIn(longDir)) {
        std::wstring path = longDir + L"\\" + name;
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            RemoveTree(path);
        } else {
            // DeleteFileW refuses a read-only file, so the attributes are reset first.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
    RemoveDirectoryW(longDir.c_str());
}

// If nothing has used the scratch root yet, ScratchRoot creates it here and it is removed at once.
void RemoveScratchRoot() {
    RemoveTree(ScratchRoot());
}

std::wstring LongForm(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    // With no buffer the call returns the room needed, closing NUL included; with a buffer that is
    // large enough it returns the length without the NUL. A second result of units or more
    // therefore means that the path did not fit.
    DWORD units = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(units, L'\0');
    DWORD got = units == 0 ? 0 : GetFullPathNameW(path.c_str(), units, full.data(), nullptr);
    if (got == 0 || got >= units) {
        ADD_FAILURE() << "GetFullPathNameW failed for " << Narrow(path);
        return path;
    }
    full.resize(got);
    // A network path needs its own prefix in place of the two backslashes: \\srv\share becomes
    // \\?\UNC\srv\share.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Meant for messages: each unit outside ASCII becomes a question mark, so the text cannot be
// turned back into the path.
std::string Narrow(const std::wstring& text) {
    std::string s;
    for (wchar_t c : text) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

// Replaces a file that exists. The assertions return from this function only, so the calling test
// goes on after a failure unless it checks for one itself.
void WriteBytes(const std::wstring& path, const Bytes& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot create a test file";
    DWORD written = 0;
    // Empty content skips WriteFile and leaves written at 0, which equals the size, so an empty
    // file counts as success.
    BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_TRUE(ok && written == bytes.size()) << "cannot write a test file";
}

// Nothing is returned when the file cannot be opened, while an empty file gives an empty Bytes, so
// a test can tell the two apart. Sharing is for reading only, so the open also fails while another
// handle has the file open for writing.
std::optional<Bytes> ReadBytes(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    Bytes bytes(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty()) ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(h);
    // Only what was really read is kept: after a short or failed read the result is shorter than
    // the file, not padded with zeros.
    bytes.resize(got);
    return bytes;
}

// Returns bare names, of directories too, without the dot entries. A directory that cannot be
// listed gives an empty vector.
std::vector<std::wstring> FilesIn(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((LongForm(dir) + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    // The order in which FindNextFileW delivers names depends on the file system, so they are
    // sorted to give tests a stable list.
    std::sort(names.begin(), names.end());
    return names;
}

// ---- a module's Windows exception -------------------------------------------

namespace {

// Where the exception of the call that EndedByModuleException or
// EndedByFloatingPointTrap runs on this thread goes, and which codes it takes;
// no jump outside such a call.
struct Catcher {
    jmp_buf* to = nullptr;
    bool (*takes)(DWORD code) = nullptr;
    FloatingPointTrap caught{};
};
// A vectored handler runs on the thread that raised the exception, so a per-thread catcher makes
// sure that the jump stays on the stack of the thread that set it.
thread_local Catcher tCatcher;

// Runs for first-chance exceptions anywhere in the process. Unless this thread is inside EndedBy
// and its filter takes the code, the search continues as if the handler were not there.
LONG WINAPI CatchException(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (tCatcher.to == nullptr || !tCatcher.takes(code)) return EXCEPTION_CONTINUE_SEARCH;
    jmp_buf* to = tCatcher.to;
    // Disarmed before the jump, so an exception raised after this point cannot jump to a buffer
    // whose call is already over.
    tCatcher.to = nullptr;
    tCatcher.caught.code = code;
    tCatcher.caught.address = info->ExceptionRecord->ExceptionAddress;
    // The control words come from the context saved at the exception. They show the floating-point
    // state in force where the trap happened, not the one this handler runs with.
    tCatcher.caught.mxcsr = info->ContextRecord->MxCsr;
    tCatcher.caught.x87 = info->ContextRecord->FltSave.ControlWord;
    // The jump unwinds every frame between the module and the catching call
    // with the system's unwinder, as the exception handler of a host does.
    longjmp(*to, 1);
}

bool TakesModuleException(DWORD code) {
    return code == kModuleException;
}

// The two MULTIPLE codes belong here because Windows can report SSE traps under them instead of
// under the specific cause. An integer division by zero has another code and is not taken.
bool TakesFloatingPointTrap(DWORD code) {
    switch (code) {
        case STATUS_FLOAT_DENORMAL_OPERAND:
        case STATUS_FLOAT_DIVIDE_BY_ZERO:
        case STATUS_FLOAT_INEXACT_RESULT:
        case STATUS_FLOAT_INVALID_OPERATION:
        case STATUS_FLOAT_OVERFLOW:
        case STATUS_FLOAT_STACK_CHECK:
        case STATUS_FLOAT_UNDERFLOW:
        case STATUS_FLOAT_MULTIPLE_FAULTS:
        case STATUS_FLOAT_MULTIPLE_TRAPS:
            return true;
        default:
            return false;
    }
}

// Returns true if the call ended in an exception that takes accepts, and then leaves *answer
// untouched. Returns false after a normal return, with *answer set. Calls must not nest on one
// thread: the inner one leaves tCatcher.to null, so the outer one would catch nothing afterwards.
bool EndedBy(bool (*takes)(DWORD), const std::function<uint8_t()>& call, uint8_t* answer, FloatingPointTrap* caught) {
    // Registered on the first call and kept for the life of the process; tCatcher decides whether
    // it acts.
    static const PVOID handler = AddVectoredExceptionHandler(1, CatchException);
    if (handler == nullptr) ADD_FAILURE() << "AddVectoredExceptionHandler failed";
    jmp_buf catcher;
    // setjmp gives 0 when it fills the buffer and 1 when CatchException jumps back. The catcher is
    // armed only after that, so the handler never sees an unfilled buffer.
    if (setjmp(catcher) != 0) {
        if (caught != nullptr) *caught = tCatcher.caught;
        return true;
    }
    tCatcher.takes = takes;
    tCatcher.to = &catcher;
    *answer = call();
    tCatcher.to = nullptr;
    return false;
}

}  // namespace

bool EndedByModuleException(const std::function<uint8_t()>& call, uint8_t* answer) {
    return EndedBy(TakesModuleException, call, answer, nullptr);
}

bool EndedByFloatingPointTrap(const std::function<uint8_t()>& call, uint8_t* answer, FloatingPointTrap* trap) {
    return EndedBy(TakesFloatingPointTrap, call, answer, trap);
}

// Loads a private copy of the DLL. Windows gives the same module for a path that is already
// loaded, so a uniquely named file, such as 1-Tarvers.dll, is what gives each LoadedCopy its own
// fresh global variables.
LoadedCopy::LoadedCopy(const std::wstring& dllName) {
    std::wstring source = SuiteDir() + L"\\" + dllName + L".dll";
    copyPath_ = ScratchRoot() + L"\\" + std::to_wstring(++gInstances) + L"-" + dllName + L".dll";
    if (!CopyFileW(source.c_str(), copyPath_.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy " << std::string(dllName.begin(), dllName.end()) << ".dll beside the test host";
        return;
    }
    module_ = LoadLibraryW(copyPath_.c_str());
    if (module_ == nullptr)
        ADD_FAILURE() << "LoadLibraryW failed for a copy of " << std::string(dllName.begin(), dllName.end());
}

LoadedCopy::~LoadedCopy() {
    // The library is unloaded first, because Windows does not delete the file of a DLL that is
    // still mapped.
    if (module_ != nullptr) FreeLibrary(module_);
    DeleteFileW(copyPath_.c_str());
}

// The five function pointers lead into the copy held by dll_, so they must not be called once the
// Plugin is gone. A missing export is reported as a failure but does not stop the test.
Plugin::Plugin() : dll_(L"Tarvers") {
    Identity = dll_.entry<TIdentityFn>("Identity");
    Tarvel = dll_.entry<TTarvelFn>("Tarvel");
    AncVersions = dll_.entry<TAncVersionsFn>("AncVersions");
    EnregistrerAct = dll_.entry<TSaveFn>("EnregistrerAct");
    EnregistrerSelAct = dll_.entry<TSaveFn>("EnregistrerSelAct");
    if (!Identity || !Tarvel || !AncVersions || !EnregistrerAct || !EnregistrerSelAct)
        ADD_FAILURE() << "Tarvers.dll lacks one of its five exports";
}

// Variant is the name of the DLL to load, without its extension. If an export is missing, the
// constructor leaves before Configure, and later calls to Configure and Journal do nothing or
// return an empty list.
FakeModule::FakeModule(const std::wstring& variant, const FakeCompoConfig& config) : dll_(variant) {
    configure_ = dll_.entry<FakeConfigureFn>("FakeConfigure");
    journal_ = dll_.entry<FakeJournalFn>("FakeJournal");
    if (configure_ == nullptr || journal_ == nullptr) {
        ADD_FAILURE() << "the fake module has no FakeConfigure or FakeJournal";
        return;
    }
    Configure(config);
}

void FakeModule::Configure(const FakeCompoConfig& config) {
    if (configure_ != nullptr) configure_(&config);
}

std::vector<FakeCall> FakeModule::Journal() const {
    if (journal_ == nullptr) return {};
    uint32_t count = 0;
    const FakeCall* calls = journal_(&count);
    EXPECT_LE(count, uint32_t{FAKE_JOURNAL_CAPACITY}) << "the fake module's journal overflowed";
    // The module's count can be larger than the capacity of its journal, so the copy stops at the
    // capacity. The expectation above then fails the test, and the calls that were kept can still
    // be looked at.
    return std::vector<FakeCall>(calls, calls + std::min<uint32_t>(count, FAKE_JOURNAL_CAPACITY));
}

std::vector<FakeCall> FakeModule::Calls(uint32_t entry) const {
    std::vector<FakeCall> all = Journal();
    std::vector<FakeCall> of;
    for (const FakeCall& c : all)
        if (c.Entry == entry) of.push_back(c);
    return of;
}

std::vector<std::string> FakeModule::CallNames() const {
    std::vector<std::string> names;
    for (const FakeCall& c : Journal()) names.emplace_back(FakeEntryName(c.Entry));
    return names;
}

FakePartBank::FakePartBank(const std::wstring& variant) : dll_(variant) {
    configure_ = dll_.entry<FakeBankConfigureFn>("FakeBankConfigure");
    journal_ = dll_.entry<FakeBankJournalFn>("FakeBankJournal");
    if (configure_ == nullptr || journal_ == nullptr)
        ADD_FAILURE() << "the part-database library has no FakeBankConfigure or FakeBankJournal";
}

// Flattens each database into one row of doubles: the records {1, 2} and {3, 4} give Records 2,
// ValuesPerRecord 2 and the values 1, 2, 3, 4. The arrays are local, so the pointers given to the
// library hold only until this function returns.
void FakePartBank::SetDatabases(const std::vector<PartDatabase>& databases) {
    if (configure_ == nullptr) return;
    std::vector<std::vector<double>> values(databases.size());
    std::vector<FakeDatabase> given(databases.size());
    for (size_t d = 0; d < databases.size(); ++d) {
        const PartDatabase& db = databases[d];
        FakeDatabase& g = given[d];
        std::memset(&g, 0, sizeof g);
        // At most one unit less than the field is copied into zeroed memory, so a long name is cut
        // but still closed by a NUL.
        std::copy_n(db.name.begin(), std::min<size_t>(db.name.size(), FAKE_DB_NAME_UNITS - 1), g.Name);
        g.Records = static_cast<int32_t>(db.records.size());
        // The first record sets the size for all of them. The loop below reports a record of
        // another size, since the flat array has no way to express it.
        g.ValuesPerRecord = db.records.empty() ? 0 : static_cast<int32_t>(db.records.front().size());
        for (const std::vector<double>& record : db.records) {
            if (record.size() != db.records.front().size()) ADD_FAILURE() << "records of unequal sizes";
            values[d].insert(values[d].end(), record.begin(), record.end());
        }
        // Taken after the last insert, because an insert can reallocate the vector and leave an
        // earlier pointer dangling.
        g.Values = values[d].data();
    }
    configure_(given.data(), static_cast<uint32_t>(given.size()));
}

std::vector<FakeDbCall> FakePartBank::Journal() const {
    if (journal_ == nullptr) return {};
    uint32_t count = 0;
    const FakeDbCall* calls = journal_(&count);
    EXPECT_LE(count, uint32_t{FAKE_DB_JOURNAL_CAPACITY}) << "the part-database library's journal overflowed";
    return std::vector<FakeDbCall>(calls, calls + std::min<uint32_t>(count, FAKE_DB_JOURNAL_CAPACITY));
}

// ---- the host ----------------------------------------------------------------

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kGuardBytes = 32;
const wchar_t kWindowClass[] = L"TarversTestHost";

ATOM RegisterHostClass(WNDPROC proc) {
    // A window class can be registered only once per process under one name, while each test makes
    // a new Host. The static registers it with the first proc and later calls get the same atom.
    static ATOM atom = [proc] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassW(&wc);
    }();
    return atom;
}

// GWLP_USERDATA of both windows: the host.
Host* HostOf(HWND window) {
    return reinterpret_cast<Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

Host::Host() {
    // Each structure starts out filled with kHostByte, so fields that are not set below hold a
    // recognisable value instead of a plausible zero, and DocDiff can detect a write to them.
    std::memset(&doc_, kHostByte, sizeof doc_);
    std::memset(&view_, kHostByte, sizeof view_);
    std::memset(&grid_, kHostByte, sizeof grid_);
    std::memset(&table_, kHostByte, sizeof table_);
    std::memset(&info_, kHostByte, sizeof info_);

    RegisterHostClass(WindowProc);
    window_ = CreateWindowExW(0, kWindowClass, L"host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
    app_ = CreateWindowExW(0, kWindowClass, L"application", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr || app_ == nullptr) ADD_FAILURE() << "cannot create the host's message-only windows";
    // WindowProc finds its Host through this pointer. Messages that arrive while the windows are
    // being created find none, and those below WM_USER go to DefWindowProcW anyway.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(app_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    doc_.Count = 0;
    doc_.Compos = nullptr;
    std::fill(std::begin(doc_.SlotMax), std::end(doc_.SlotMax), uint16_t{0});
    doc_.LastIndex = -1;
    doc_.FileName = nullptr;
    std::memcpy(doc_.CreateDate, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
    doc_.SaveDate = 0;
    SetText(doc_.Title, TARVERS_TITLE_UNITS, u"Host title");
    doc_.SheetWidth = 3000;
    doc_.SheetHeight = 2000;
    doc_.Saved = 0;
    doc_.TrackMode = 0x21;
    doc_.DistanceMode = 0x22;
    doc_.DocMode = 0x0405;
    doc_.PasteX = 0;
    doc_.PasteY = 0;
    doc_.SheetKind = 9;
    doc_.TrailerInt1 = 0x3131;
    doc_.TrailerInt2 = 0x3232;

    view_.SavedMark = 0;
    view_.ViewCode = 0x0707;
    view_.Zoom = 100;

    // Gives fake modules a way back into the host: a function and its argument are copied bytewise
    // into HostCtx, so a module can make the component array move in the middle of a call.
    FakeHostServices services{&Host::MoveComposService, this};
    static_assert(sizeof services == sizeof info_.HostCtx, "the host services fill HostCtx");
    std::memcpy(info_.HostCtx, &services, sizeof services);
    info_.HostWindow = window_;

    table_.Modules = nullptr;
    // Even with no records this makes a region, so Compos is not null but points at the
    // inaccessible page, and touching a record faults at once.
    SetRecords({});
}

Host::~Host() {
    if (window_ != nullptr) DestroyWindow(window_);
    if (app_ != nullptr) DestroyWindow(app_);
    // Blocks that were never given back are freed here without a fault; a test that cares about
    // leaks has to look at the blocks or messages itself.
    for (auto& [address, block] : blocks_) std::free(block.raw);
    for (Region& r : retired_) VirtualFree(r.base, 0, MEM_RELEASE);
    if (current_.base != nullptr) VirtualFree(current_.base, 0, MEM_RELEASE);
}

// Tells the two windows apart: the host window's messages are served, while one sent to the
// application window is only recorded as a fault and answered with 0.
LRESULT CALLBACK Host::WindowProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg >= WM_USER) {
        if (Host* host = HostOf(window)) {
            // The plug-in keeps the application window for the modules and sends it nothing.
            if (window == host->app_) {
                host->faults_.push_back("message " + std::to_string(msg) + " went to the application window");
                return 0;
            }
            if (lparam != 0) host->faults_.push_back("a host message came with lParam " + std::to_string(lparam));
            return host->Serve(msg, wparam);
        }
        return 0;
    }
    return DefWindowProcW(window, msg, wparam, lparam);
}

void Host::MoveComposService(void* host) {
    auto* self = static_cast<Host*>(host);
    // The array moves before the hook runs, so onModuleCall already sees the new address in the
    // document.
    self->MoveCompos();
    if (self->onModuleCall) self->onModuleCall();
}

// Answers one message and logs it with its result. Broken rules are noted as faults and do not
// throw, so the plug-in runs on and the test sees all of them at teardown.
LRESULT Host::Serve(UINT msg, WPARAM wparam) {
    LRESULT result = 0;
    switch (msg) {
        case HM_ALLOC:
            ++allocCount;
            if (wparam == 0) faults_.push_back("HM_ALLOC asked for 0 bytes");
            // The move happens even when this allocation is made to fail, so a pointer into the
            // array kept across the request goes stale either way.
            if (moveOnAlloc) MoveCompos();
            // The count already includes this request, so failAllocAt names the request itself: 2
            // fails when allocCount reaches 2. The result is then 0.
            if (allocCount != failAllocAt) result = reinterpret_cast<LRESULT>(NewBlock(wparam));
            break;
        case HM_FREE: {
            auto it = blocks_.find(wparam);
            if (it == blocks_.end()) {
                // Blocks leave blocks_ when freed, and their addresses go to freed_, which is what
                // separates a double free from a pointer that was never handed out.
                faults_.push_back(freed_.count(wparam) ? "HM_FREE of a block freed before"
                                                       : "HM_FREE of a block the host never handed out");
                break;
            }
            if (!GuardsIntact(it->second)) faults_.push_back("a block came back with broken guard bytes");
            std::free(it->second.raw);
            blocks_.erase(it);
            freed_.insert(wparam);
            break;
        }
        case HM_SHOWTEXT: {
            auto it = blocks_.find(wparam);
            if (it == blocks_.end()) {
                faults_.push_back("HM_SHOWTEXT with a block the host did not hand out");
                break;
            }
            const auto* text = reinterpret_cast<const char16_t*>(wparam);
            // The scan is limited by the size of the block, so a text without a closing NUL
            // becomes a fault and is not read past its end.
            size_t units = it->second.size / sizeof(char16_t);
            size_t n = 0;
            while (n < units && text[n] != u'\0') ++n;
            if (n == units) faults_.push_back("HM_SHOWTEXT with a text that is not closed within its block");
            shownTexts.emplace_back(text, n);
            break;
        }
        case HM_RESERVE:
            if (wparam == 0) faults_.push_back("HM_RESERVE with 0");
            if (failReserve) break;
            // A request for n records asks for Count + n - 1 slots. With Count 3 and n 2 that is
            // 4, so an array of 3 is replaced by one of 4 that keeps the 3 records. An array with
            // enough room stays where it is unless moveOnReserve is set.
            if (moveOnReserve || doc_.Count + wparam - 1 > current_.capacity)
                Replace(doc_.Count + (wparam > 0 ? wparam - 1 : 0), doc_.Count);
            result = 1;
            break;
        default:
            faults_.push_back("unknown host message " + std::to_string(msg));
            break;
    }
    messages.push_back({msg, wparam, result});
    return result;
}

Host::Region Host::NewRegion(size_t capacity) {
    // The array ends where an inaccessible page begins, so that a record written
    // behind the room the host gave faults at once.
    Region r;
    size_t bytes = capacity * sizeof(TCompoRec);
    // Rounded up to whole pages, with at least one: 6680 bytes commit 8192, and the array then
    // begins at offset 1512 so that its end meets the guard page. With capacity 0 one page is
    // committed and records points straight at the guard page.
    r.committed = std::max(kPage, (bytes + kPage - 1) / kPage * kPage);
    // One page more than needed is reserved and never committed; it is the page that faults.
    r.base = static_cast<uint8_t*>(VirtualAlloc(nullptr, r.committed + kPage, MEM_RESERVE, PAGE_NOACCESS));
    if (r.base == nullptr || VirtualAlloc(r.base, r.committed, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        ADD_FAILURE() << "VirtualAlloc failed";
        return r;
    }
    std::memset(r.base, kNewSlotByte, r.committed);
    r.records = reinterpret_cast<TCompoRec*>(r.base + r.committed - bytes);
    r.capacity = capacity;
    // Fills the slots from a given record instead of kNewSlotByte, for tests that need new slots
    // to have set contents.
    if (newSlot)
        for (size_t i = 0; i < capacity; ++i) r.records[i] = *newSlot;
    return r;
}

// Takes an array out of use so that each later access through an old pointer faults. The region is
// emptied afterwards, so retiring it twice does nothing, and the address space is released only by
// the destructor.
void Host::Retire(Region& r) {
    if (r.base == nullptr) return;
    std::memset(r.base, kPoisonByte, r.committed);
    // Kept reserved, so that no later array takes the address a stale pointer holds.
    VirtualFree(r.base, r.committed, MEM_DECOMMIT);
    retired_.push_back(r);
    r = Region{};
}

// Moves the array to a new address and copies at most keep records, limited by both capacities.
// The new region is made while the old one still exists, since the copy needs both. Count is left
// alone.
void Host::Replace(size_t capacity, size_t keep) {
    Region fresh = NewRegion(capacity);
    size_t n = std::min({keep, capacity, current_.capacity});
    if (n > 0) std::memcpy(fresh.records, current_.records, n * sizeof(TCompoRec));
    Retire(current_);
    current_ = fresh;
    doc_.Compos = current_.records;
    ++moves_;
}

// Sets up a test's starting records. Unlike Replace it does not add to moves_, so the counter
// covers only the moves made afterwards.
void Host::SetRecords(const std::vector<TCompoRec>& records) {
    Retire(current_);
    current_ = NewRegion(records.size());
    if (!records.empty()) std::memcpy(current_.records, records.data(), records.size() * sizeof(TCompoRec));
    doc_.Compos = current_.records;
    doc_.Count = static_cast<uint16_t>(records.size());
}

void Host::MoveCompos() {
    // During an open the records behind Count are being filled: all of them move.
    Replace(current_.capacity, current_.capacity);
}

void Host::SetModules(const std::vector<ModuleSetup>& modules) {
    // Puts an 8-byte count directly in front of the first entry, and table_.Modules points past
    // it, at the entries. A new call reassigns the storage, so pointers to earlier entries no
    // longer hold.
    moduleStorage_.assign(8 + modules.size() * sizeof(TModuleEntry), kHostByte);
    auto count = static_cast<int64_t>(modules.size());
    std::memcpy(moduleStorage_.data(), &count, sizeof count);
    auto* entries = reinterpret_cast<TModuleEntry*>(moduleStorage_.data() + 8);
    for (size_t i = 0; i < modules.size(); ++i) {
        TModuleEntry& e = entries[i];
        std::fill(std::begin(e.Name), std::end(e.Name), u'\0');
        // A name that fills the whole field is stored without a closing NUL, so readers have to
        // stop at TARVERS_MODULE_NAME_UNITS.
        std::copy_n(modules[i].name.begin(), std::min<size_t>(modules[i].name.size(), TARVERS_MODULE_NAME_UNITS),
                    e.Name);
        e.Handle = modules[i].handle;
        e.TypeId = modules[i].typeId;
        e.Flags = modules[i].flags;
        e.Slot = modules[i].slot;
        e.UseCount = modules[i].useCount;
    }
    table_.Modules = modules.empty() ? nullptr : entries;
}

void Host::SetNoModuleArray() {
    table_.Modules = nullptr;
}

void Host::SetFileName(const std::wstring& path) {
    // The document points into this copy, so the caller's string may go away, but the next
    // SetFileName can make the old pointer stale.
    fileName_.assign(path.begin(), path.end());
    doc_.FileName = fileName_.c_str();
}

// Lays out guard, content, guard and returns the address of the content. For 10 bytes it allocates
// 74: the content starts at raw + 32 and the rear guard at raw + 42. The content is filled with
// kBlockByte, so that use of bytes nobody wrote shows up.
void* Host::NewBlock(size_t bytes) {
    auto* raw = static_cast<uint8_t*>(std::malloc(bytes + 2 * kGuardBytes));
    std::memset(raw, kGuardByte, kGuardBytes);
    std::memset(raw + kGuardBytes, kBlockByte, bytes);
    std::memset(raw + kGuardBytes + bytes, kGuardByte, kGuardBytes);
    uint8_t* user = raw + kGuardBytes;
    blocks_[reinterpret_cast<uintptr_t>(user)] = Block{raw, bytes};
    // The allocator may hand out an address again, and without this a later wrong free of it could
    // be called a second free by mistake.
    freed_.erase(reinterpret_cast<uintptr_t>(user));
    return user;
}

void* Host::NewBlock(const Bytes& content) {
    void* block = NewBlock(content.size());
    if (!content.empty()) std::memcpy(block, content.data(), content.size());
    return block;
}

std::optional<size_t> Host::BlockSize(const void* block) const {
    auto it = blocks_.find(reinterpret_cast<uintptr_t>(block));
    if (it == blocks_.end()) return std::nullopt;
    return it->second.size;
}

bool Host::GuardsIntact(const Block& b) const {
    for (size_t k = 0; k < kGuardBytes; ++k)
        if (b.raw[k] != kGuardByte || b.raw[kGuardBytes + b.size + k] != kGuardByte) return false;
    return true;
}

std::vector<HostMessage> Host::MessagesOf(UINT msg) const {
    std::vector<HostMessage> of;
    for (const HostMessage& m : messages)
        if (m.msg == msg) of.push_back(m);
    return of;
}

// Adds a check of the blocks still out to the faults noted so far; those given back were checked
// in HM_FREE. It works on a copy, so asking twice does not double the entries.
std::vector<std::string> Host::Faults() {
    std::vector<std::string> all = faults_;
    for (const auto& [address, block] : blocks_)
        if (!GuardsIntact(block))
            all.push_back("the guard bytes of a " + std::to_string(block.size) + "-byte block were overwritten");
    return all;
}

// ---- records -----------------------------------------------------------------

void SetText(char16_t* field, size_t units, const std::u16string& text) {
    std::fill(field, field + units, u'\0');
    std::copy_n(text.begin(), std::min(units, text.size()), field);
}

std::u16string TextOf(const char16_t* field, size_t units) {
    size_t n = 0;
    while (n < units && field[n] != u'\0') ++n;
    return std::u16string(field, n);
}

// Builds a record whose values follow from seed, so that mixed-up records and fields show: seed 3
// gives SubType 103, PosX 1030, Angle 270, the prefix Pd and the texts TA3, TB3 and so on. The
// block pointers and sizes stay zero, so the record owns nothing.
TCompoRec SampleRecord(uint32_t typeId, uint16_t number, int seed) {
    TCompoRec r;
    // Clears the padding as well, which RecordDiff and ImageOf take into account.
    std::memset(&r, 0, sizeof r);
    auto s = static_cast<uint16_t>(seed);
    r.TypeId = typeId;
    r.SubType = static_cast<uint16_t>(100 + s);
    SetText(r.Prefix, TARVERS_PREFIX_UNITS, u"P" + std::u16string(1, static_cast<char16_t>(u'a' + seed % 26)));
    r.PosX = 1000 + 10 * seed;
    r.PosY = 500 + 7 * seed;
    r.Width = static_cast<uint16_t>(40 + s);
    r.Height = static_cast<uint16_t>(20 + s);
    r.HostWord40 = static_cast<uint16_t>(0x4000 + s);
    r.HostWord42 = static_cast<uint16_t>(0x4200 + s);
    r.Number = number;
    r.Angle = static_cast<int16_t>(90 * (seed % 4));
    r.Style = static_cast<uint16_t>(0x0500 + s);
    r.LinkCount = 2;
    for (size_t k = 0; k < 2; ++k) {
        r.Links[k].OffsetX = static_cast<int16_t>(3 + k + s);
        r.Links[k].OffsetY = static_cast<int16_t>(-4 - static_cast<int>(k));
        r.Links[k].LinkAux = static_cast<uint8_t>(0xA0 + k);
    }
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k)
        for (size_t j = 0; j < TARVERS_POINTS_PER_LINK; ++j)
            r.Points[k][j] = {static_cast<int16_t>(k * 20 + j + s), static_cast<int16_t>(-static_cast<int>(j) - s)};
    r.HostWord5664 = static_cast<uint16_t>(0x5664 + s);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t)
        SetText(r.Texts[t], TARVERS_TEXT_UNITS,
                u"T" + std::u16string(1, static_cast<char16_t>(u'A' + t)) +
                    std::u16string(1, static_cast<char16_t>(u'0' + seed % 10)));
    r.Aspect = static_cast<int16_t>(1 + s);
    r.TextsMode = static_cast<uint8_t>(2 + s);
    r.Selected = 0;
    std::memset(r.HostBytes6648, 0x66 + seed, sizeof r.HostBytes6648);
    return r;
}

namespace {

// A named byte range of a structure, used to turn a differing byte into a name a test can print.
struct Field {
    std::string name;
    size_t offset;
    size_t size;
};

// The offsets are written out as numbers, which makes this table an independent statement of the
// layout: when the record changes, it has to be changed by hand. Gaps between fields are left out
// on purpose for Diff to report by offset.
std::vector<Field> RecordFields() {
    std::vector<Field> f = {{"TypeId", 0, 4},
                            {"SubType", 4, 2},
                            {"Prefix", 6, 20},
                            {"PosX", 28, 4},
                            {"PosY", 32, 4},
                            {"Width", 36, 2},
                            {"Height", 38, 2},
                            {"HostWord40", 40, 2},
                            {"HostWord42", 42, 2},
                            {"Number", 44, 2},
                            {"Angle", 46, 2},
                            {"Style", 48, 2},
                            {"LinkCount", 50, 2},
                            {"HostWord5664", 5664, 2},
                            {"Aspect", 6632, 2},
                            {"TextsMode", 6634, 1},
                            {"Selected", 6635, 1},
                            {"ModData", 6640, 8},
                            {"HostBytes6648", 6648, 16},
                            {"ModDataSize", 6664, 2},
                            {"AreaSize", 6666, 2},
                            {"AreaData", 6672, 8}};
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k) {
        f.push_back({"Links[" + std::to_string(k) + "]", 52 + 12 * k, 12});
        f.push_back({"Points[" + std::to_string(k) + "]", 784 + 80 * k, 80});
    }
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t)
        f.push_back({"Texts[" + std::to_string(t) + "]", 5666 + 32 * t, 32});
    for (size_t b = 0; b < TARVERS_SIDE_BLOCKS; ++b) {
        f.push_back({"SideBlocks[" + std::to_string(b) + "].TypeId", 6312 + 16 * b, 4});
        f.push_back({"SideBlocks[" + std::to_string(b) + "].Size", 6316 + 16 * b, 2});
        f.push_back({"SideBlocks[" + std::to_string(b) + "].Pad", 6318 + 16 * b, 2});
        f.push_back({"SideBlocks[" + std::to_string(b) + "].Data", 6320 + 16 * b, 8});
    }
    return f;
}

std::vector<Field> DocFields() {
    std::vector<Field> f = {{"Count", 8, 2},       {"Compos", 16, 8},       {"LastIndex", 196, 4},
                            {"FileName", 376, 8},  {"CreateDate", 384, 8},  {"SaveDate", 392, 8},
                            {"Title", 400, 44},    {"SheetWidth", 444, 2},  {"SheetHeight", 446, 2},
                            {"Saved", 448, 1},     {"TrackMode", 451, 1},   {"DistanceMode", 452, 1},
                            {"DocMode", 464, 2},   {"PasteX", 468, 4},      {"PasteY", 476, 4},
                            {"SheetKind", 488, 2}, {"TrailerInt1", 524, 4}, {"TrailerInt2", 528, 4}};
    // These labels count from 1, so SlotMax[1] is at offset 32 and SlotMax[2] at 34.
    for (size_t s = 1; s <= TARVERS_SLOT_COUNT; ++s) f.push_back({"SlotMax[" + std::to_string(s) + "]", 30 + 2 * s, 2});
    return f;
}

// Names the fields that differ, then each differing byte that no field covers. In a record, bytes
// 26 and 27 lie between Prefix and PosX, so a change there comes out as "bytes +26" or "bytes
// +27".
std::vector<std::string> Diff(const void* a, const void* b, size_t size, const std::vector<Field>& fields,
                              const std::set<std::string>& ignore) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    std::vector<bool> listed(size, false);
    std::vector<std::string> names;
    for (const Field& f : fields) {
        // Marked before the ignore check, since an ignored field would otherwise come back as
        // single unlisted bytes in the second loop.
        for (size_t k = 0; k < f.size; ++k) listed[f.offset + k] = true;
        if (ignore.count(f.name)) continue;
        if (std::memcmp(x + f.offset, y + f.offset, f.size) != 0) names.push_back(f.name);
    }
    for (size_t k = 0; k < size; ++k)
        if (!listed[k] && x[k] != y[k]) names.push_back("bytes +" + std::to_string(k));
    return names;
}

}  // namespace

// A set for the ignore argument of RecordDiff, for records whose contents match but whose blocks
// lie at different addresses. The TypeId and Size of the side blocks are not in it and are still
// compared.
const std::set<std::string> kBlockFields = [] {
    std::set<std::string> s = {"ModData", "ModDataSize", "AreaSize", "AreaData"};
    for (size_t b = 0; b < TARVERS_SIDE_BLOCKS; ++b) s.insert("SideBlocks[" + std::to_string(b) + "].Data");
    return s;
}();

std::vector<std::string> RecordDiff(const TCompoRec& expected, const TCompoRec& actual,
                                    const std::set<std::string>& ignore) {
    static const std::vector<Field> fields = RecordFields();
    return Diff(&expected, &actual, sizeof(TCompoRec), fields, ignore);
}

std::vector<std::string> DocDiff(const TCircuitDoc& before, const TCircuitDoc& after) {
    static const std::vector<Field> fields = DocFields();
    return Diff(&before, &after, sizeof(TCircuitDoc), fields, {});
}

std::string Join(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s.empty() ? "(none)" : s;
}

// Copies the raw bytes, padding and pointer values included; the blocks the pointers lead to are
// not followed.
Bytes ImageOf(const TCompoRec& rec) {
    const auto* p = reinterpret_cast<const uint8_t*>(&rec);
    return Bytes(p, p + sizeof rec);
}

namespace {

// Guards gDebugText, because any thread may print debug text while the test reads, clears or
// deletes it.
SRWLOCK gDebugLock = SRWLOCK_INIT;
std::string* gDebugText = nullptr;

// OutputDebugStringA raises this exception with the length and address of its text. Answering that
// execution continues ends the search here, so the printing code just goes on, even when no text
// is being collected.
LONG WINAPI CatchDebugText(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    if (r->ExceptionCode != DBG_PRINTEXCEPTION_C || r->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    // The length counts the closing NUL.
    const size_t length = static_cast<size_t>(r->ExceptionInformation[0]);
    const char* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
    AcquireSRWLockExclusive(&gDebugLock);
    // The length includes the closing NUL; strnlen stops before it, so the collected text has no
    // NULs between the pieces.
    if (gDebugText != nullptr && text != nullptr && length > 0) gDebugText->append(text, strnlen(text, length));
    ReleaseSRWLockExclusive(&gDebugLock);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

DebugOutput::DebugOutput() {
    AcquireSRWLockExclusive(&gDebugLock);
    if (gDebugText != nullptr) ADD_FAILURE() << "two DebugOutput at once";
    gDebugText = new std::string;
    ReleaseSRWLockExclusive(&gDebugLock);
    handler_ = AddVectoredExceptionHandler(1, CatchDebugText);
    if (handler_ == nullptr) ADD_FAILURE() << "AddVectoredExceptionHandler failed";
}

DebugOutput::~DebugOutput() {
    // The handler goes before the text does. A call already running on another thread waits for
    // the lock and then finds null, so it appends nothing to deleted memory.
    if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
    AcquireSRWLockExclusive(&gDebugLock);
    delete gDebugText;
    gDebugText = nullptr;
    ReleaseSRWLockExclusive(&gDebugLock);
}

std::string DebugOutput::Text() const {
    AcquireSRWLockExclusive(&gDebugLock);
    // Copied under the lock, so the caller's string does not change when more output arrives.
    std::string text = gDebugText != nullptr ? *gDebugText : std::string();
    ReleaseSRWLockExclusive(&gDebugLock);
    return text;
}

void DebugOutput::Clear() {
    AcquireSRWLockExclusive(&gDebugLock);
    if (gDebugText != nullptr) gDebugText->clear();
    ReleaseSRWLockExclusive(&gDebugLock);
}

// Local midnight as an OLE date, which counts days with the time as the fraction, so the result is
// a whole number. A test that runs across midnight gets two values one day apart.
double TodayOleDate() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
    double date = 0;
    SystemTimeToVariantTime(&st, &date);
    return date;
}

// ---- registry ----------------------------------------------------------------

namespace {

const wchar_t kSettingsKey[] = L"SoftWare\\Tarvel\\Circuit";

HKEY OpenSettings(REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, access, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

// Opens the key, or creates it if it is missing, and returns null after a reported failure. The
// caller closes the handle.
HKEY CreateSettings() {
    HKEY key = nullptr;
    LONG r =
        RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE | KEY_READ, nullptr, &key, nullptr);
    EXPECT_EQ(r, ERROR_SUCCESS) << "RegCreateKeyExW failed";
    return r == ERROR_SUCCESS ? key : nullptr;
}

}  // namespace

// Saves the user's values for the destructor to put back, then removes two of them so that each
// test starts without these settings.
CircuitSettings::CircuitSettings() {
    HKEY key = OpenSettings(KEY_READ);
    existed_ = key != nullptr;
    if (key == nullptr) return;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // RegEnumValueW overwrites both lengths with the actual ones, so they must be set to the
        // full buffer size again on each turn.
        DWORD nameLen = 256;
        DWORD type = 0;
        BYTE data[4096];
        DWORD dataLen = sizeof data;
        if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &dataLen) != ERROR_SUCCESS) break;
        saved_.push_back({std::wstring(name, nameLen), type, Bytes(data, data + dataLen)});
    }
    RegCloseKey(key);
    // Removed only after the loop, because deleting values during an enumeration by index would
    // shift the ones not yet read.
    Remove(L"Pistes");
    Remove(L"Distance");
}

// Deletes the whole key first, so values a test added do not survive, and then writes the saved
// ones. If there was no key at the start, none is left.
CircuitSettings::~CircuitSettings() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
    if (!existed_) return;
    HKEY key = CreateSettings();
    if (key == nullptr) return;
    for (const Value& v : saved_)
        RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
    RegCloseKey(key);
}

void CircuitSettings::SetDword(const wchar_t* name, int32_t value) {
    HKEY key = CreateSettings();
    ASSERT_NE(key, nullptr);
    // The bits are kept, so -1 is stored as 0xFFFFFFFF.
    DWORD data = static_cast<DWORD>(value);
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void CircuitSettings::SetString(const wchar_t* name, const wchar_t* value) {
    HKEY key = CreateSettings();
    ASSERT_NE(key, nullptr);
    // A REG_SZ size is in bytes and includes the closing NUL: a text of two letters takes 6.
    DWORD bytes = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes), ERROR_SUCCESS);
    RegCloseKey(key);
}

void CircuitSettings::Remove(const wchar_t* name) {
    // Opens without creating, so removing a value never brings the key into being. A missing key
    // or value is no failure.
    HKEY key = OpenSettings(KEY_SET_VALUE);
    if (key == nullptr) return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// For tests of a user without any settings; the destructor still restores the saved values.
void CircuitSettings::RemoveKey() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
}

// ---- the fixture ---------------------------------------------------------------

void PluginTest::SetUp() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '-';
    dir_ = ScratchRoot() + L"\\" + Narrowable(name);
    CreateDirectoryW(dir_.c_str(), nullptr);
    host = std::make_unique<Host>();
    plugin = std::make_unique<Plugin>();
}

void PluginTest::TearDown() {
    // Read while the host still exists, as the check of outstanding blocks needs their memory.
    std::vector<std::string> faults = host->Faults();
    EXPECT_TRUE(faults.empty()) << "host faults: " << Join(faults);
    // The DLL is unloaded before the host goes, so the windows and blocks it may hold pointers to
    // outlive it.
    plugin.reset();
    host.reset();
    RemoveTree(dir_);
}

std::wstring PluginTest::PathFor(const std::wstring& name) {
    return dir_ + L"\\" + name;
}

}  // namespace wintest
