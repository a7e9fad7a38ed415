/*
 * Plays a component module from a configuration. An entry point first describes the call in the
 * caller's note, if one is given, then raises the configured exception; after that come any move
 * of the host's component array, the changes to records or buffers, and the configured reply. The
 * order matters: the note shows the state on entry and is complete before an exception, and code
 * that follows a move has to reach records through compos again. No entry point changes config, so
 * equal calls get equal replies.
 */
#include "fake_compo_core.h"

#include <cstring>

#include "fake_replies.h"

namespace tarvers::test {

namespace {

// Wipes the whole note, so it must run before the other fields are filled in. Seen is a copy
// because the record may be changed or moved later in the call; Record is just the address on
// entry, which may be stale by the time a test reads it.
void Begin(FakeCall* note, uint32_t entry, const TCompoRec* rec) {
    if (note == nullptr) return;
    std::memset(note, 0, sizeof *note);
    note->Entry = entry;
    note->Record = rec;
    if (rec != nullptr) note->Seen = *rec;
}

// The text in a module's buffer on entry, as the note keeps it.
void NoteText(FakeCall* note, const TWideChar* buffer, int32_t capacity) {
    if (note == nullptr) return;
    const size_t units = FakeTextLength(buffer, capacity);
    // TextUnits keeps the full length even when Text is cut: a text of 1500 units gives TextUnits
    // 1500 and its first 1024 units in Text, without a NUL. Shorter texts end in the zeros left by
    // Begin.
    note->TextUnits = static_cast<uint32_t>(units);
    std::memcpy(note->Text, buffer, (units < FAKE_LIST_UNITS ? units : FAKE_LIST_UNITS) * sizeof(TWideChar));
}

void NoteRefs(FakeCall* note, TWindowHandle app, TCompoRec** compos, TModuleEntry** moduleArray, void* hostCtx) {
    if (note == nullptr) return;
    note->App = app;
    note->ComposRef = compos;
    note->ModuleArrayRef = moduleArray;
    note->HostCtx = hostCtx;
}

}  // namespace

void FakeCompoCore::RaiseIfAsked(uint32_t entry) const {
    // A RaiseIn of 0 matches no entry point, because the FAKE_* numbers start at 1.
    if (config.RaiseIn == entry && raise != nullptr) raise(config.RaiseCode);
}

// After this the record's old address is gone: the plug-in must look it up again.
void FakeCompoCore::MoveIfAsked(uint32_t when, const void* services) const {
    // The argument is a FAKE_MOVE_* bit, not an entry number: OpenCompo passes 2 here but 5 to
    // RaiseIfAsked. Bits combine, so MoveCompos = 6 moves the array in both OpenCompo and
    // ChangeCompo.
    if ((config.MoveCompos & when) == 0 || services == nullptr) return;
    const auto* s = static_cast<const FakeHostServices*>(services);
    s->MoveCompos(s->Host);
}

void FakeCompoCore::PointCompo(FakeCall* note, TCompoRec* rec) {
    Begin(note, FAKE_POINT_COMPO, rec);
    RaiseIfAsked(FAKE_POINT_COMPO);
    // The pair is stored whole if either coordinate is nonzero: (0, 5) replaces the point, (0, 0)
    // leaves it alone.
    if (config.PointX != 0 || config.PointY != 0) rec->Points[0][0] = {config.PointX, config.PointY};
    if (config.PointWidth != 0) rec->Width = config.PointWidth;
    if (config.PointHeight != 0) rec->Height = config.PointHeight;
}

void FakeCompoCore::InitFlag(FakeCall* note, TCompoRec* rec) {
    Begin(note, FAKE_INIT_FLAG, rec);
    RaiseIfAsked(FAKE_INIT_FLAG);
    if (config.InitStyle != 0) rec->Style = config.InitStyle;
}

int32_t FakeCompoCore::MemDonDll(FakeCall* note) {
    Begin(note, FAKE_MEM_DON_DLL, nullptr);
    RaiseIfAsked(FAKE_MEM_DON_DLL);
    return config.MemDonDll;
}

int32_t FakeCompoCore::AreaCompo(FakeCall* note, TWindowHandle app, TCompoRec* rec, TModuleEntry** moduleArray,
                                 void* hostCtx) {
    Begin(note, FAKE_AREA_COMPO, rec);
    NoteRefs(note, app, nullptr, moduleArray, hostCtx);
    RaiseIfAsked(FAKE_AREA_COMPO);
    // rec may dangle once the host has moved its array, so it is not used after this line.
    MoveIfAsked(FAKE_MOVE_IN_AREA, hostCtx);
    return config.AreaSize;
}

uint8_t FakeCompoCore::OpenCompo(FakeCall* note, TWindowHandle app, uint16_t index, TCompoRec** compos,
                                 TModuleEntry** moduleArray, void* hostCtx, uint16_t viewCode) {
    Begin(note, FAKE_OPEN_COMPO, &(*compos)[index]);
    NoteRefs(note, app, compos, moduleArray, hostCtx);
    if (note != nullptr) {
        note->Index = index;
        note->ViewCode = viewCode;
    }
    RaiseIfAsked(FAKE_OPEN_COMPO);
    MoveIfAsked(FAKE_MOVE_IN_OPEN, hostCtx);
    // Looked up after the move, since the address noted on entry may be gone. A reply of 0 means
    // success here, so a nonzero OpenReply leaves the area block unfilled.
    TCompoRec& rec = (*compos)[index];
    if (config.OpenReply == 0) FakeFillBlock(rec.AreaData, rec.AreaSize, config.Fill);
    return config.OpenReply;
}

uint8_t FakeCompoCore::ChangeCompo(FakeCall* note, TWindowHandle app, uint16_t index, uint16_t sameIndex,
                                   TCompoRec** compos, TModuleEntry** moduleArray, void* hostCtx, uint16_t viewCode) {
    Begin(note, FAKE_CHANGE_COMPO, &(*compos)[index]);
    NoteRefs(note, app, compos, moduleArray, hostCtx);
    if (note != nullptr) {
        note->Index = index;
        note->SameIndex = sameIndex;
        note->ViewCode = viewCode;
    }
    RaiseIfAsked(FAKE_CHANGE_COMPO);
    MoveIfAsked(FAKE_MOVE_IN_CHANGE, hostCtx);
    if (config.ChangeMark != 0) (*compos)[index].HostWord42 = config.ChangeMark;
    return config.ChangeReply;
}

void FakeCompoCore::GetValCompo(FakeCall* note, TWideChar* buffer, int32_t capacity, uint16_t subType,
                                uint16_t viewCode) {
    Begin(note, FAKE_GET_VAL_COMPO, nullptr);
    if (note != nullptr) {
        note->Capacity = capacity;
        note->SubType = subType;
        note->ViewCode = viewCode;
    }
    // Has to come before FakeWriteList, which overwrites the same buffer.
    NoteText(note, buffer, capacity);
    RaiseIfAsked(FAKE_GET_VAL_COMPO);
    MoveIfAsked(FAKE_MOVE_IN_GET_VAL, config.Services);
    FakeWriteList(buffer, capacity, config.ValueList, config.ValueListUnits);
}

void FakeCompoCore::CtlValCompo(FakeCall* note, TWideChar* buffer, int32_t capacity, uint16_t subType,
                                uint16_t viewCode, TCompoRec** compos, uint16_t index, uint16_t sameIndex) {
    Begin(note, FAKE_CTL_VAL_COMPO, &(*compos)[index]);
    if (note != nullptr) {
        note->Capacity = capacity;
        note->SubType = subType;
        note->ViewCode = viewCode;
        note->ComposRef = compos;
        note->Index = index;
        note->SameIndex = sameIndex;
    }
    NoteText(note, buffer, capacity);
    RaiseIfAsked(FAKE_CTL_VAL_COMPO);
    MoveIfAsked(FAKE_MOVE_IN_CTL_VAL, config.Services);
    if (config.CtlRewrites != 0) FakeWriteList(buffer, capacity, config.CtlList, config.CtlListUnits);
}

uint8_t FakeCompoCore::MakeCompo(FakeCall* note, TWindowHandle app, uint16_t index, TCompoRec** compos,
                                 TModuleEntry** moduleArray, void* hostCtx, void* newArea, uint16_t viewCode) {
    Begin(note, FAKE_MAKE_COMPO, &(*compos)[index]);
    NoteRefs(note, app, compos, moduleArray, hostCtx);
    if (note != nullptr) {
        note->Index = index;
        note->AreaBlock = newArea;
        note->ViewCode = viewCode;
    }
    RaiseIfAsked(FAKE_MAKE_COMPO);
    MoveIfAsked(FAKE_MOVE_IN_MAKE, hostCtx);
    // The module knows the size of its area block: it asked for it in AreaCompo.
    if (config.AreaSize > 0) FakeFillBlock(newArea, static_cast<size_t>(config.AreaSize), config.MakeFill);
    if (config.MakeMark != 0) (*compos)[index].HostWord42 = config.MakeMark;
    // Success is 1 here, unlike OpenCompo's 0. MakeFails affects the reply alone: the block is
    // still filled and the record still marked.
    return config.MakeFails != 0 ? 0 : 1;
}

}  // namespace tarvers::test
