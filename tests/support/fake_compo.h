// The fake component module of both builds: what a test configures, and what the
// module writes down about each call it receives.  Plain C, so that a DLL double
// of the Windows suite is configured across its interface like the fakes of the
// native tests; fake_compo_core.h does what the configuration says, for both.
#pragma once

#include <stdint.h>

#include "tarvers/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

// What the test host keeps in THostInfo.HostCtx (16 bytes): a host service that
// the module calls to make the host move its component array, as a real module
// does when it adds or removes components during a call.
typedef struct FakeHostServices {
    void (*MoveCompos)(void* host);
    void* Host;
} FakeHostServices;

// When the module moves the host's component array.
enum {
    FAKE_MOVE_IN_AREA = 1,      // AreaCompo, after reading the record it was given
    FAKE_MOVE_IN_OPEN = 2,      // OpenCompo, before filling the area block
    FAKE_MOVE_IN_CHANGE = 4,    // ChangeCompo, before marking the record
    FAKE_MOVE_IN_GET_VAL = 8,   // GetValCompo, before writing the value list
    FAKE_MOVE_IN_CTL_VAL = 16,  // CtlValCompo, before rewriting the texts list
    FAKE_MOVE_IN_MAKE = 32      // MakeCompo, before filling the area block and marking the record
};

// The units of a list that a test gives CtlValCompo to leave in the buffer, and
// of the text that the journal keeps of a buffer: room for the texts list of
// twenty full texts.
#define FAKE_LIST_UNITS 1024
// The units of the value list that GetValCompo leaves: room for one longer than
// any buffer the plug-in hands it, which the module must cut at the capacity.
#define FAKE_VALUE_LIST_UNITS 8192

typedef struct FakeCompoConfig {
    int32_t MemDonDll;    // MemDonDll's reply
    int32_t AreaSize;     // AreaCompo's reply, whatever the record
    uint8_t OpenReply;    // OpenCompo's reply
    uint8_t ChangeReply;  // ChangeCompo's reply
    uint8_t Fill;         // OpenCompo, when it succeeds, fills the whole area block with this byte
    uint8_t Pad;
    uint32_t MoveCompos;  // FAKE_MOVE_* bits
    // PointCompo stores (PointX, PointY) into Points[0][0] unless both are 0 and,
    // when nonzero, PointWidth and PointHeight into Width and Height.
    int16_t PointX;
    int16_t PointY;
    uint16_t PointWidth;
    uint16_t PointHeight;
    // InitFlag stores this into Style when nonzero.
    uint16_t InitStyle;
    // ChangeCompo stores this into HostWord42 of Compos[index] when nonzero.
    uint16_t ChangeMark;
    // The entry point (FAKE_*) that raises a Windows exception with RaiseCode
    // instead of answering, as a module whose errors are not C++ exceptions does;
    // 0 for none.  The call is written down before it raises.
    uint32_t RaiseIn;
    uint32_t RaiseCode;

    // The entry points of a version-2 open.  GetValCompo leaves the first
    // ValueListUnits units of ValueList in the buffer as the value list.
    uint32_t ValueListUnits;
    TWideChar ValueList[FAKE_VALUE_LIST_UNITS];
    // CtlValCompo replaces the texts list with CtlList when CtlRewrites is
    // nonzero, and leaves it as it found it otherwise.
    uint8_t CtlRewrites;
    uint8_t MakeFails;  // MakeCompo answers 0 (failure) instead of 1
    uint8_t MakeFill;   // MakeCompo fills the area block it is given (AreaSize bytes) with this byte
    uint8_t Pad2;
    uint32_t CtlListUnits;
    TWideChar CtlList[FAKE_LIST_UNITS];
    // MakeCompo stores this into HostWord42 of Compos[index] when nonzero.
    uint16_t MakeMark;
    uint8_t Pad3[6];
    // The host's services for the entry points that are handed no HostCtx
    // (GetValCompo, CtlValCompo): null, and they move nothing.
    const FakeHostServices* Services;
} FakeCompoConfig;

enum {
    FAKE_POINT_COMPO = 1,
    FAKE_INIT_FLAG,
    FAKE_MEM_DON_DLL,
    FAKE_AREA_COMPO,
    FAKE_OPEN_COMPO,
    FAKE_CHANGE_COMPO,
    FAKE_GET_VAL_COMPO,
    FAKE_CTL_VAL_COMPO,
    FAKE_MAKE_COMPO
};

// One call as the module received it.
typedef struct FakeCall {
    uint32_t Entry;        // FAKE_*
    uint16_t Index;        // OpenCompo, ChangeCompo, CtlValCompo, MakeCompo
    uint16_t SameIndex;    // ChangeCompo, CtlValCompo
    uint16_t ViewCode;     // OpenCompo, ChangeCompo, GetValCompo, CtlValCompo, MakeCompo
    uint16_t SubType;      // GetValCompo, CtlValCompo
    int32_t Capacity;      // GetValCompo, CtlValCompo: of the text buffer, in units
    void* App;             // AreaCompo, OpenCompo, ChangeCompo, MakeCompo
    const void* Record;    // the record the call works on: the argument, or &(*compos)[index]
    void* ComposRef;       // OpenCompo, ChangeCompo, CtlValCompo, MakeCompo
    void* ModuleArrayRef;  // AreaCompo, OpenCompo, ChangeCompo, MakeCompo
    void* HostCtx;         // AreaCompo, OpenCompo, ChangeCompo, MakeCompo
    void* AreaBlock;       // MakeCompo: the new area block, or null
    TCompoRec Seen;        // the record as the call found it, before the module changed anything
    // GetValCompo, CtlValCompo: the text in the buffer on entry, up to its NUL and
    // never beyond the capacity (TextUnits), of which Text keeps the first units.
    uint32_t TextUnits;
    TWideChar Text[FAKE_LIST_UNITS];
} FakeCall;

// The name of an entry point (FAKE_*), as the journal's readers print it.
static inline const char* FakeEntryName(uint32_t entry) {
    switch (entry) {
        case FAKE_POINT_COMPO:
            return "PointCompo";
        case FAKE_INIT_FLAG:
            return "InitFlag";
        case FAKE_MEM_DON_DLL:
            return "MemDonDll";
        case FAKE_AREA_COMPO:
            return "AreaCompo";
        case FAKE_OPEN_COMPO:
            return "OpenCompo";
        case FAKE_CHANGE_COMPO:
            return "ChangeCompo";
        case FAKE_GET_VAL_COMPO:
            return "GetValCompo";
        case FAKE_CTL_VAL_COMPO:
            return "CtlValCompo";
        case FAKE_MAKE_COMPO:
            return "MakeCompo";
        default:
            return "?";
    }
}

#define FAKE_JOURNAL_CAPACITY 64

typedef void (*FakeConfigureFn)(const FakeCompoConfig* config);
// The calls since the last FakeConfigure; *count receives their number (calls
// beyond the capacity are counted but not kept).
typedef const FakeCall* (*FakeJournalFn)(uint32_t* count);

#ifdef __cplusplus
}
#endif
