/* The conversation between the host, the plug-in, the component modules and the
 * part-database library: host window messages, the plug-in's exports, and the
 * entry points that the plug-in looks up by name in the modules. */
#ifndef TARVERS_HOST_H
#define TARVERS_HOST_H

#include "layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host window messages, sent synchronously with lParam 0. */
enum {
    HM_SHOWTEXT = 1028, /* wParam: host block holding a NUL-terminated UTF-16 text */
    HM_ALLOC = 1029,    /* wParam: byte count > 0; result: new block, 0 = none */
    HM_FREE = 1030,     /* wParam: a block from HM_ALLOC */
    HM_RESERVE = 1035   /* wParam: n + 1 for n records about to be added; result 0 = failure */
};

/* Size of the block that a binding report is written into. */
#define TARVERS_REPORT_BLOCK_BYTES 10000

/* The plug-in's exports.  Arguments "by reference" are the address of a host
 * variable that holds a pointer to the structure. */
typedef void (*TIdentityFn)(uint8_t* kind, int32_t kindCap, uint8_t* author, int32_t authorCap, uint8_t* version,
                            int32_t versionCap, uint8_t* web, int32_t webCap, uint8_t* name, int32_t nameCap);
typedef void (*TTarvelFn)(TWindowHandle app, TWindowHandle hostWindow, uint16_t unused, TModuleEntry** moduleArray);
typedef uint8_t (*TAncVersionsFn)(TWindowHandle app, TCircuitDoc** doc, THostView** view, TGridInfo** grid,
                                  TModuleTable** table, THostInfo** info, uint8_t merge);
typedef uint8_t (*TSaveFn)(TWindowHandle app, TCircuitDoc** doc, THostView** view, void* unused, TModuleTable** table);

/* Component-module entry points.  `compos` is the address of TCircuitDoc.Compos,
 * `moduleArray` the address of TModuleTable.Modules, `hostCtx` the address of
 * THostInfo.HostCtx; an index is a 16-bit index into Compos. */
typedef void (*TPointCompoFn)(TCompoRec* rec);
typedef void (*TInitFlagFn)(TCompoRec* rec);
typedef int32_t (*TMemDonDllFn)(void);
typedef int32_t (*TAreaCompoFn)(TWindowHandle app, TCompoRec* rec, TModuleEntry** moduleArray, void* hostCtx);
typedef uint8_t (*TOpenCompoFn)(TWindowHandle app, uint16_t index, TCompoRec** compos, TModuleEntry** moduleArray,
                                void* hostCtx, uint16_t viewCode);
typedef uint8_t (*TChangeCompoFn)(TWindowHandle app, uint16_t index, uint16_t sameIndex, TCompoRec** compos,
                                  TModuleEntry** moduleArray, void* hostCtx, uint16_t viewCode);
typedef void (*TGetValCompoFn)(TWideChar* buffer, int32_t capacity, uint16_t subType, uint16_t viewCode);
typedef void (*TCtlValCompoFn)(TWideChar* buffer, int32_t capacity, uint16_t subType, uint16_t viewCode,
                               TCompoRec** compos, uint16_t index, uint16_t sameIndex);
typedef uint8_t (*TMakeCompoFn)(TWindowHandle app, uint16_t index, TCompoRec** compos, TModuleEntry** moduleArray,
                                void* hostCtx, void* newArea, uint16_t viewCode);

/* Part-database entry points of "partbank.dll". */
typedef int32_t (*TLoadDBFn)(const TWideChar* databaseName, int32_t* valuesPerRecord);
typedef void (*TReadPCharDBFn)(int32_t record, int32_t field, TWideChar* buffer, int64_t highestIndex);
typedef void (*TCloseDBFn)(void);
typedef void (*TReadNumDBFn)(int32_t record, double* firstValue, int64_t highestIndex);

#ifdef __cplusplus
}
#endif
#endif
