// The fake component module, written once for both builds: each entry point
// answers and acts as its FakeCompoConfig says (replies, the blocks it fills, the
// marks it leaves, the lists it writes, when it makes the host move its component
// array, the exception it raises), and notes the call in a FakeCall first.  The
// DLL doubles of the Windows suite are one FakeCompoCore each behind the C
// exports; the native fakes (fake_module.h) hand every call of theirs to one.
#pragma once

#include <cstdint>

#include "fake_compo.h"
#include "tarvers/host.h"

namespace tarvers::test {

class FakeCompoCore {
public:
    FakeCompoConfig config{};
    // Raises a structured exception of `code` where the platform has them: set by
    // the DLL doubles, null elsewhere, where RaiseIn is never configured.
    void (*raise)(uint32_t code) = nullptr;

    // Each entry point, with the call's note (null: no note is kept).
    void PointCompo(FakeCall* note, TCompoRec* rec);
    void InitFlag(FakeCall* note, TCompoRec* rec);
    int32_t MemDonDll(FakeCall* note);
    int32_t AreaCompo(FakeCall* note, TWindowHandle app, TCompoRec* rec, TModuleEntry** moduleArray, void* hostCtx);
    uint8_t OpenCompo(FakeCall* note, TWindowHandle app, uint16_t index, TCompoRec** compos, TModuleEntry** moduleArray,
                      void* hostCtx, uint16_t viewCode);
    uint8_t ChangeCompo(FakeCall* note, TWindowHandle app, uint16_t index, uint16_t sameIndex, TCompoRec** compos,
                        TModuleEntry** moduleArray, void* hostCtx, uint16_t viewCode);
    void GetValCompo(FakeCall* note, TWideChar* buffer, int32_t capacity, uint16_t subType, uint16_t viewCode);
    void CtlValCompo(FakeCall* note, TWideChar* buffer, int32_t capacity, uint16_t subType, uint16_t viewCode,
                     TCompoRec** compos, uint16_t index, uint16_t sameIndex);
    uint8_t MakeCompo(FakeCall* note, TWindowHandle app, uint16_t index, TCompoRec** compos, TModuleEntry** moduleArray,
                      void* hostCtx, void* newArea, uint16_t viewCode);

private:
    void RaiseIfAsked(uint32_t entry) const;
    void MoveIfAsked(uint32_t when, const void* services) const;
};

}  // namespace tarvers::test
