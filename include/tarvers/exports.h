/* The plug-in's five exports, declared for a host that links the library.  A
 * host that loads it at run time looks them up by name instead, with the
 * function types of host.h. */
#ifndef TARVERS_EXPORTS_H
#define TARVERS_EXPORTS_H

#include "host.h"

#ifdef __cplusplus
extern "C" {
#endif

void Identity(uint8_t* kind, int32_t kindCap, uint8_t* author, int32_t authorCap, uint8_t* version, int32_t versionCap,
              uint8_t* web, int32_t webCap, uint8_t* name, int32_t nameCap);
void Tarvel(TWindowHandle app, TWindowHandle hostWindow, uint16_t unused, TModuleEntry** moduleArray);
uint8_t AncVersions(TWindowHandle app, TCircuitDoc** doc, THostView** view, TGridInfo** grid, TModuleTable** table,
                    THostInfo** info, uint8_t merge);
uint8_t EnregistrerAct(TWindowHandle app, TCircuitDoc** doc, THostView** view, void* unused, TModuleTable** table);
uint8_t EnregistrerSelAct(TWindowHandle app, TCircuitDoc** doc, THostView** view, void* unused, TModuleTable** table);

#ifdef __cplusplus
}
#endif
#endif
