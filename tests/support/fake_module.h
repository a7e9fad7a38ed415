// A component module configured per test: its module-table values, which entry
// points it exports, what they answer, and a journal of the calls it received.
// What its entry points do is the fake module of both builds (fake_compo_core.h),
// configured from the answers below at each call; this class adds what only an
// in-process host can have: hooks that run inside a call, the host's arrays moved
// at the end of each, and a journal that knows the host it serves.
//
// Entry points such as PointCompo(TCompoRec*) carry no module context, so each
// fake module takes one slot of a fixed pool of trampolines (kMaxFakeModules of
// them) for as long as it lives; its handle is a TarversModule* whose find_entry
// hands out that slot's functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "fake_compo_core.h"
#include "tarvers/host.h"
#include "tarvers/posix_binding.h"

namespace tarvers::test {

class TestHost;

inline constexpr size_t kMaxFakeModules = 32;
// The byte that OpenCompo writes into the record's area data by default.
inline constexpr uint8_t kOpenFill = 0x6F;

enum class EntryPoint {
    PointCompo,
    InitFlag,
    MemDonDll,
    AreaCompo,
    OpenCompo,
    ChangeCompo,
    GetValCompo,
    CtlValCompo,
    MakeCompo
};
inline constexpr size_t kEntryCount = 9;
// The byte that MakeCompo writes into the area block it is given, by default.
inline constexpr uint8_t kMakeFill = 0x4D;
const char* EntryName(EntryPoint e);

// One call that the module received.
struct FakeCall {
    EntryPoint entry;
    // The record's index in the host's component array: the index argument of
    // OpenCompo and ChangeCompo; for PointCompo, InitFlag and AreaCompo the position
    // of the record they got, or -1 when it is not in the host's array (a copy).
    int index = -1;
    int sameIndex = -1;  // ChangeCompo's second index
    TWindowHandle app = nullptr;
    uint16_t viewCode = 0;
    // Whether the references handed over are the host's (only checked when the
    // module knows its TestHost; true for the entry points that take none).
    bool composRefIsHosts = true;
    bool moduleRefIsHosts = true;
    bool hostCtxIsHosts = true;
    // The record as the module found it (zeroed for MemDonDll).
    TCompoRec rec{};
    bool pointsAllZero = false;
    // GetValCompo and CtlValCompo: the text in the buffer on entry (up to its first
    // NUL within the capacity), the capacity and the sub-type.
    std::u16string text;
    int32_t capacity = 0;
    uint16_t subType = 0;
    // MakeCompo: the area block it was given.
    void* areaBlock = nullptr;
};

class FakeModule {
public:
    // `host` may be null; it is needed to move the host's arrays, to check the
    // references handed over and to compute the index of a record.
    explicit FakeModule(uint32_t typeId, TestHost* host = nullptr);
    ~FakeModule();
    FakeModule(const FakeModule&) = delete;
    FakeModule& operator=(const FakeModule&) = delete;

    // Module-table values, used by Entry().
    uint32_t typeId;
    uint16_t flags = 0;
    uint16_t slot = 0;
    std::u16string name = u"fake.dll";

    // Which entry points exist (all of them by default).
    std::array<bool, kEntryCount> has{true, true, true, true, true, true, true, true, true};
    FakeModule& Without(EntryPoint e);
    FakeModule& Only(std::initializer_list<EntryPoint> entries);
    bool Has(EntryPoint e) const { return has[static_cast<size_t>(e)]; }

    // Answers.
    int32_t memDonDll = 0;
    int32_t areaCompo = 0;
    uint8_t openCompoResult = 0;
    uint8_t changeCompoResult = 0;
    uint8_t openFill = kOpenFill;  // OpenCompo fills AreaSize bytes of AreaData with it
    // GetValCompo writes this list into the buffer (cut to the capacity, closed by a
    // NUL), then calls onGetValCompo, which may rewrite the buffer.
    std::u16string valueList;
    // Called when GetValCompo has written its list, which it may rewrite.
    std::function<void(char16_t* buffer, int32_t capacity)> onGetValCompo;
    // CtlValCompo: called with the buffer and its capacity to rewrite the list in
    // place; without it the list stays as it is.
    std::function<void(char16_t* buffer, int32_t capacity)> onCtlValCompo;
    // MakeCompo's reply; it fills the area block it is given with makeFill.
    uint8_t makeCompoResult = 1;
    uint8_t makeFill = kMakeFill;
    std::function<void(TCompoRec&)> onMakeCompo;
    // Called with the record that PointCompo / InitFlag receive, after the journal entry.
    std::function<void(TCompoRec&)> onPointCompo;
    std::function<void(TCompoRec&)> onInitFlag;

    // Called at the end of every call, before the arrays move: a test that looks
    // around, or changes the world, in the middle of an open.
    std::function<void()> onEveryCall;

    // Move the host's component (and module) array at the end of each call.
    bool moveComposInCalls = false;
    bool moveModulesInCalls = false;
    // Without the journal only the calls are counted (CallCount): a fuzz host that
    // makes thousands of calls an input does not copy a record for each.
    bool journal = true;

    TModuleHandle Handle() { return &handle_.base; }
    TModuleEntry Entry() const;

    const std::vector<FakeCall>& Calls() const { return calls_; }
    std::vector<FakeCall> CallsOf(EntryPoint e) const;
    size_t CallCount(EntryPoint e) const;
    // The order of the calls, as entry names.
    std::vector<std::string> CallNames() const;
    // Names that find_entry was asked for, in order.
    const std::vector<std::string>& Lookups() const { return lookups_; }
    void ClearJournal();

    // The bodies behind the trampolines.
    void DoPointCompo(TCompoRec* rec);
    void DoInitFlag(TCompoRec* rec);
    int32_t DoMemDonDll();
    int32_t DoAreaCompo(TWindowHandle app, TCompoRec* rec, TModuleEntry** moduleArray, void* hostCtx);
    uint8_t DoOpenCompo(TWindowHandle app, uint16_t index, TCompoRec** compos, TModuleEntry** moduleArray,
                        void* hostCtx, uint16_t viewCode);
    uint8_t DoChangeCompo(TWindowHandle app, uint16_t index, uint16_t sameIndex, TCompoRec** compos,
                          TModuleEntry** moduleArray, void* hostCtx, uint16_t viewCode);
    void DoGetValCompo(TWideChar* buffer, int32_t capacity, uint16_t subType, uint16_t viewCode);
    void DoCtlValCompo(TWideChar* buffer, int32_t capacity, uint16_t subType, uint16_t viewCode, TCompoRec** compos,
                       uint16_t index, uint16_t sameIndex);
    uint8_t DoMakeCompo(TWindowHandle app, uint16_t index, TCompoRec** compos, TModuleEntry** moduleArray,
                        void* hostCtx, void* newArea, uint16_t viewCode);

private:
    struct Handle_ {
        TarversModule base;  // first member: the handle is its address
        FakeModule* owner;
    };
    static void* FindEntry(TarversModule* self, const char* name);
    FakeCall& Record(EntryPoint e, const TCompoRec* rec);
    // Whether the references handed over are the host's (compos null: none handed).
    void NoteRefs(FakeCall& c, TCompoRec** compos, TModuleEntry** moduleArray, void* hostCtx) const;
    void AfterCall();
    // The fake module of both builds, with the answers configured now.
    FakeCompoCore& Core();

    TestHost* host_;
    FakeCompoCore core_;
    size_t slotIndex_;
    Handle_ handle_{};
    std::vector<FakeCall> calls_;
    std::array<size_t, kEntryCount> counts_{};
    FakeCall unjournaled_;  // what Record hands out when the journal is off
    std::vector<std::string> lookups_;
};

}  // namespace tarvers::test
