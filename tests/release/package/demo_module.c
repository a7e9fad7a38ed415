/* A component module as its author writes it, in C, against the installed public
 * headers alone.  Its components are 120 x 40; it keeps a module data block of
 * DEMO_DATA_BYTES and an area block of DEMO_AREA_BYTES, which OpenCompo fills
 * with DEMO_AREA_FILL plus the component's index. */
#include <string.h>

#include "tarvers/host.h"

#define DEMO_DATA_BYTES 24
#define DEMO_AREA_BYTES 16
#define DEMO_AREA_FILL 0x50

void PointCompo(TCompoRec* rec) {
    rec->Width = 120;
    rec->Height = 40;
}

void InitFlag(TCompoRec* rec) {
    rec->Selected = 0;
}

int32_t MemDonDll(void) {
    return DEMO_DATA_BYTES;
}

int32_t AreaCompo(TWindowHandle app, TCompoRec* rec, TModuleEntry** moduleArray, void* hostCtx) {
    (void)app, (void)rec, (void)moduleArray, (void)hostCtx;
    return DEMO_AREA_BYTES;
}

uint8_t OpenCompo(TWindowHandle app, uint16_t index, TCompoRec** compos, TModuleEntry** moduleArray, void* hostCtx,
                  uint16_t viewCode) {
    (void)app, (void)moduleArray, (void)hostCtx, (void)viewCode;
    TCompoRec* rec = &(*compos)[index];
    if (rec->AreaData == NULL || rec->AreaSize != DEMO_AREA_BYTES) return 1;
    memset(rec->AreaData, DEMO_AREA_FILL + index, rec->AreaSize);
    return 0;
}

/* The entry points have the types that the plug-in calls them with: a wrong one
 * does not compile, as the test builds with -Werror. */
static const struct {
    TPointCompoFn pointCompo;
    TInitFlagFn initFlag;
    TMemDonDllFn memDonDll;
    TAreaCompoFn areaCompo;
    TOpenCompoFn openCompo;
} kEntryPoints __attribute__((used)) = {PointCompo, InitFlag, MemDonDll, AreaCompo, OpenCompo};
