/* Shared memory layouts of the host's circuit document, component records and
 * module table, and of the host records handed to the plug-in.  These layouts are
 * an interface between the host, the plug-in and the component modules: every
 * offset and size below is fixed (64-bit, little-endian, natural alignment) and
 * checked at compile time.  TCompoRec is also the record of circuit format 7. */
#ifndef TARVERS_LAYOUT_H
#define TARVERS_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TARVERS_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
typedef char16_t TWideChar;
extern "C" {
#else
#include <uchar.h>
#define TARVERS_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
typedef char16_t TWideChar;
#endif

/* Window and module handles are opaque, pointer-sized values: HWND and HMODULE on
 * Windows, TarversWindow* and TarversModule* on Linux (posix_binding.h). */
typedef void* TWindowHandle;
typedef void* TModuleHandle;

enum {
    TARVERS_PREFIX_UNITS = 10,
    TARVERS_TEXT_UNITS = 16,
    TARVERS_TEXT_COUNT = 20,
    TARVERS_TITLE_UNITS = 22,
    TARVERS_LINK_COUNT = 61,
    TARVERS_POINTS_PER_LINK = 20,
    TARVERS_SIDE_BLOCKS = 20,
    TARVERS_MODULE_NAME_UNITS = 17,
    TARVERS_SLOT_COUNT = 81, /* numbering slots 1..81 */
    TARVERS_SHARED_SLOT = 81 /* the slot of every module without a slot of its own */
};

/* Module entry flag: the module numbers its components in a slot of its own. */
#define TARVERS_FLAG_OWN_SLOT 2u

typedef struct TCompoLink {
    int16_t OffsetX;  /* +0 */
    int16_t OffsetY;  /* +2 */
    uint32_t TypeId;  /* +4: 0 = not connected */
    uint16_t Number;  /* +8 */
    uint8_t PeerSlot; /* +10 */
    uint8_t LinkAux;  /* +11 */
} TCompoLink;

typedef struct TPointPair {
    int16_t X;
    int16_t Y;
} TPointPair;

typedef struct TSideBlock {
    uint32_t TypeId; /* +0 */
    uint16_t Size;   /* +4: 0 = not used */
    uint8_t Pad6[2];
    void* Data; /* +8 */
} TSideBlock;

typedef struct TCompoRec {
    uint32_t TypeId;                        /* +0 */
    uint16_t SubType;                       /* +4 */
    TWideChar Prefix[TARVERS_PREFIX_UNITS]; /* +6 */
    uint8_t Pad26[2];
    int32_t PosX;                                                   /* +28 */
    int32_t PosY;                                                   /* +32 */
    uint16_t Width;                                                 /* +36 */
    uint16_t Height;                                                /* +38 */
    uint16_t HostWord40;                                            /* +40 */
    uint16_t HostWord42;                                            /* +42 */
    uint16_t Number;                                                /* +44 */
    int16_t Angle;                                                  /* +46 */
    uint16_t Style;                                                 /* +48 */
    uint16_t LinkCount;                                             /* +50 */
    TCompoLink Links[TARVERS_LINK_COUNT];                           /* +52 */
    TPointPair Points[TARVERS_LINK_COUNT][TARVERS_POINTS_PER_LINK]; /* +784 */
    uint16_t HostWord5664;                                          /* +5664 */
    TWideChar Texts[TARVERS_TEXT_COUNT][TARVERS_TEXT_UNITS];        /* +5666 */
    uint8_t Pad6306[6];
    TSideBlock SideBlocks[TARVERS_SIDE_BLOCKS]; /* +6312 */
    int16_t Aspect;                             /* +6632 */
    uint8_t TextsMode;                          /* +6634 */
    uint8_t Selected;                           /* +6635 */
    uint8_t Pad6636[4];
    void* ModData;             /* +6640 */
    uint8_t HostBytes6648[16]; /* +6648 */
    uint16_t ModDataSize;      /* +6664 */
    uint16_t AreaSize;         /* +6666 */
    uint8_t Pad6668[4];
    void* AreaData; /* +6672 */
} TCompoRec;

typedef struct TModuleEntry {
    TWideChar Name[TARVERS_MODULE_NAME_UNITS]; /* +0: NUL-terminated unless all units are used */
    uint8_t Pad34[6];
    TModuleHandle Handle; /* +40: null = entry not in use */
    uint32_t TypeId;      /* +48 */
    uint16_t Flags;       /* +52 */
    uint16_t Slot;        /* +54: own numbering slot, from 0 */
    uint8_t Host56[4];
    uint16_t UseCount; /* +60 */
    uint8_t Host62[2];
} TModuleEntry;

/* The module array: the 8 bytes in front of entry 0 hold the number of entries. */
typedef struct TModuleTable {
    uint8_t Host0[40];
    TModuleEntry* Modules; /* +40: null for an empty array */
} TModuleTable;

typedef struct TCircuitDoc {
    uint8_t Host0[8];
    uint16_t Count; /* +8 */
    uint8_t Host10[6];
    TCompoRec* Compos; /* +16 */
    uint8_t Host24[6];
    uint16_t SlotMax[TARVERS_SLOT_COUNT + 1]; /* +30: SlotMax[s] for s = 1..81 at +30 + 2s */
    uint8_t Host194[2];
    int32_t LastIndex; /* +196 */
    uint8_t Host200[176];
    const TWideChar* FileName;            /* +376 */
    uint8_t CreateDate[8];                /* +384: host value, carried unchanged */
    double SaveDate;                      /* +392: OLE Automation date */
    TWideChar Title[TARVERS_TITLE_UNITS]; /* +400 */
    uint16_t SheetWidth;                  /* +444 */
    uint16_t SheetHeight;                 /* +446 */
    uint8_t Saved;                        /* +448 */
    uint8_t Host449[2];
    uint8_t TrackMode;    /* +451 */
    uint8_t DistanceMode; /* +452 */
    uint8_t Host453[11];
    int16_t DocMode; /* +464 */
    uint8_t Host466[2];
    int32_t PasteX; /* +468 */
    uint8_t Host472[4];
    int32_t PasteY; /* +476 */
    uint8_t Host480[8];
    int16_t SheetKind; /* +488 */
    uint8_t Host490[34];
    int32_t TrailerInt1; /* +524 */
    int32_t TrailerInt2; /* +528 */
    uint8_t Host532[4];
} TCircuitDoc;

typedef struct THostInfo {
    uint8_t Host0[8];
    uint8_t HostCtx[16];      /* +8: its address is passed on to the modules */
    TWindowHandle HostWindow; /* +24 */
} THostInfo;

typedef struct THostView {
    uint8_t Host0[222];
    uint8_t SavedMark; /* +222 */
    uint8_t Host223[13];
    uint16_t ViewCode; /* +236 */
    uint8_t Host238[34];
    int32_t Zoom; /* +272: percent, > 0 */
} THostView;

typedef struct TGridInfo {
    uint8_t Host0[80];
    uint8_t GridOn; /* +80 */
    uint8_t SnapOn; /* +81 */
    uint8_t Host82;
    uint8_t CoarseGrid; /* +83 */
} TGridInfo;

/* The area data of the two curve-source component types (0x275395C5 and
 * 0x275395C9): a signal sampled at 300 points, the codes it was made from, and a
 * limit that the module applies.  The value 10000 in Samples marks a slot
 * without a value. */
enum {
    TARVERS_CURVE_SAMPLES = 300,
    TARVERS_CURVE_CODES = 139,
    TARVERS_CURVE_CODE_SIGN = 133,
    TARVERS_CURVE_CODE_STEP = 136,
    TARVERS_CURVE_CODE_MODE = 138
};

typedef struct TCurveBlock {
    double Samples[TARVERS_CURVE_SAMPLES]; /* +0 */
    int32_t ValueCount;                    /* +2400 */
    int32_t Codes[TARVERS_CURVE_CODES];    /* +2404: Sign at +2936, StepIndex at +2948, Mode at +2956 */
    int32_t Aux;                           /* +2960 */
    uint8_t Pad2964[4];
    double Limit; /* +2968 */
} TCurveBlock;

#define TARVERS_AT(type, field, off) TARVERS_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field " offset")

TARVERS_AT(TCompoLink, OffsetX, 0);
TARVERS_AT(TCompoLink, OffsetY, 2);
TARVERS_AT(TCompoLink, TypeId, 4);
TARVERS_AT(TCompoLink, Number, 8);
TARVERS_AT(TCompoLink, PeerSlot, 10);
TARVERS_AT(TCompoLink, LinkAux, 11);
TARVERS_STATIC_ASSERT(sizeof(TCompoLink) == 12, "TCompoLink size");

TARVERS_AT(TSideBlock, TypeId, 0);
TARVERS_AT(TSideBlock, Size, 4);
TARVERS_AT(TSideBlock, Data, 8);
TARVERS_STATIC_ASSERT(sizeof(TSideBlock) == 16, "TSideBlock size");

TARVERS_AT(TCompoRec, TypeId, 0);
TARVERS_AT(TCompoRec, SubType, 4);
TARVERS_AT(TCompoRec, Prefix, 6);
TARVERS_AT(TCompoRec, PosX, 28);
TARVERS_AT(TCompoRec, PosY, 32);
TARVERS_AT(TCompoRec, Width, 36);
TARVERS_AT(TCompoRec, Height, 38);
TARVERS_AT(TCompoRec, HostWord40, 40);
TARVERS_AT(TCompoRec, HostWord42, 42);
TARVERS_AT(TCompoRec, Number, 44);
TARVERS_AT(TCompoRec, Angle, 46);
TARVERS_AT(TCompoRec, Style, 48);
TARVERS_AT(TCompoRec, LinkCount, 50);
TARVERS_AT(TCompoRec, Links, 52);
TARVERS_AT(TCompoRec, Points, 784);
TARVERS_AT(TCompoRec, HostWord5664, 5664);
TARVERS_AT(TCompoRec, Texts, 5666);
TARVERS_AT(TCompoRec, SideBlocks, 6312);
TARVERS_AT(TCompoRec, Aspect, 6632);
TARVERS_AT(TCompoRec, TextsMode, 6634);
TARVERS_AT(TCompoRec, Selected, 6635);
TARVERS_AT(TCompoRec, ModData, 6640);
TARVERS_AT(TCompoRec, HostBytes6648, 6648);
TARVERS_AT(TCompoRec, ModDataSize, 6664);
TARVERS_AT(TCompoRec, AreaSize, 6666);
TARVERS_AT(TCompoRec, AreaData, 6672);
TARVERS_STATIC_ASSERT(sizeof(TCompoRec) == 6680, "TCompoRec size");

TARVERS_AT(TModuleEntry, Name, 0);
TARVERS_AT(TModuleEntry, Handle, 40);
TARVERS_AT(TModuleEntry, TypeId, 48);
TARVERS_AT(TModuleEntry, Flags, 52);
TARVERS_AT(TModuleEntry, Slot, 54);
TARVERS_AT(TModuleEntry, UseCount, 60);
TARVERS_STATIC_ASSERT(sizeof(TModuleEntry) == 64, "TModuleEntry size");

TARVERS_AT(TModuleTable, Modules, 40);

TARVERS_AT(TCircuitDoc, Count, 8);
TARVERS_AT(TCircuitDoc, Compos, 16);
TARVERS_AT(TCircuitDoc, SlotMax, 30); /* SlotMax[1] at +32, SlotMax[81] at +192 */
TARVERS_AT(TCircuitDoc, SlotMax[1], 32);
TARVERS_AT(TCircuitDoc, SlotMax[81], 192);
TARVERS_AT(TCircuitDoc, LastIndex, 196);
TARVERS_AT(TCircuitDoc, FileName, 376);
TARVERS_AT(TCircuitDoc, CreateDate, 384);
TARVERS_AT(TCircuitDoc, SaveDate, 392);
TARVERS_AT(TCircuitDoc, Title, 400);
TARVERS_AT(TCircuitDoc, SheetWidth, 444);
TARVERS_AT(TCircuitDoc, SheetHeight, 446);
TARVERS_AT(TCircuitDoc, Saved, 448);
TARVERS_AT(TCircuitDoc, TrackMode, 451);
TARVERS_AT(TCircuitDoc, DistanceMode, 452);
TARVERS_AT(TCircuitDoc, DocMode, 464);
TARVERS_AT(TCircuitDoc, PasteX, 468);
TARVERS_AT(TCircuitDoc, PasteY, 476);
TARVERS_AT(TCircuitDoc, SheetKind, 488);
TARVERS_AT(TCircuitDoc, TrailerInt1, 524);
TARVERS_AT(TCircuitDoc, TrailerInt2, 528);

TARVERS_AT(THostInfo, HostCtx, 8);
TARVERS_AT(THostInfo, HostWindow, 24);
TARVERS_AT(THostView, SavedMark, 222);
TARVERS_AT(THostView, ViewCode, 236);
TARVERS_AT(THostView, Zoom, 272);
TARVERS_AT(TGridInfo, GridOn, 80);
TARVERS_AT(TGridInfo, SnapOn, 81);
TARVERS_AT(TGridInfo, CoarseGrid, 83);

TARVERS_AT(TCurveBlock, Samples, 0);
TARVERS_AT(TCurveBlock, ValueCount, 2400);
TARVERS_AT(TCurveBlock, Codes, 2404);
TARVERS_AT(TCurveBlock, Codes[TARVERS_CURVE_CODE_SIGN], 2936);
TARVERS_AT(TCurveBlock, Codes[TARVERS_CURVE_CODE_STEP], 2948);
TARVERS_AT(TCurveBlock, Codes[TARVERS_CURVE_CODE_MODE], 2956);
TARVERS_AT(TCurveBlock, Aux, 2960);
TARVERS_AT(TCurveBlock, Limit, 2968);
TARVERS_STATIC_ASSERT(sizeof(TCurveBlock) == 2976, "TCurveBlock size");

#undef TARVERS_AT

/* The numbering slot of a module entry, and of every component of its type:
 * Slot + 1 for a module with a slot of its own, else the shared slot 81. */
static inline unsigned TarversNumberingSlot(uint16_t flags, uint16_t slot) {
    return (flags & TARVERS_FLAG_OWN_SLOT) ? (unsigned)slot + 1u : (unsigned)TARVERS_SHARED_SLOT;
}

#ifdef __cplusplus
}
#endif
#endif
