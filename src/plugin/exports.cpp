// The five exports.  No C++ exception leaves them: a failure of an open or a save
// is answered with the result byte 1.
#include "tarvers/exports.h"  // the declarations that hosts see, which the definitions below must match

#include <cstdint>
#include <exception>
#include <string>

#include "base/failure.h"
#include "platform/platform.h"
#include "plugin/binding.h"
#include "plugin/dispatch.h"
#include "plugin/identity.h"
#include "plugin/state.h"
#include "save/save.h"

#if defined(_WIN32)
#define TARVERS_EXPORT
#else
#define TARVERS_EXPORT __attribute__((visibility("default")))
#endif

namespace tarvers {

TWindowHandle AppWindow = nullptr;
// Tarvel fills this through Bind while holding the bind lock.
TBindState BindState;

namespace {

// Runs the body of an export and passes its result byte through unchanged. Each handler diagnoses
// the error and then falls through to the shared return of 1, so a new handler must not rethrow.
template <typename Body>
uint8_t Guarded(Body body) {
    try {
        return body();
    } catch (const Failure& f) {
        platform::Diagnose(f.what());
    } catch (const std::exception& e) {
        platform::Diagnose(e.what());
    } catch (...) {
        platform::Diagnose("an unknown error ended the call");
    }
    return 1;
}

class BindLockGuard {
public:
    BindLockGuard() { platform::EnterBindLock(); }
    ~BindLockGuard() { platform::LeaveBindLock(); }
    // A copy would leave the bind lock a second time when destroyed, so copying is ruled out.
    BindLockGuard(const BindLockGuard&) = delete;
    BindLockGuard& operator=(const BindLockGuard&) = delete;
};

}  // namespace

}  // namespace tarvers

using namespace tarvers;

extern "C" {

TARVERS_EXPORT void Identity(uint8_t* kind, int32_t kindCap, uint8_t* author, int32_t authorCap, uint8_t* version,
                             int32_t versionCap, uint8_t* web, int32_t webCap, uint8_t* name, int32_t nameCap) {
    // The indices follow the order of kIdentityTexts; reordering that array would put texts in the
    // wrong buffers.
    WriteCounted(kind, kindCap, kIdentityTexts[0]);
    WriteCounted(author, authorCap, kIdentityTexts[1]);
    WriteCounted(version, versionCap, kIdentityTexts[2]);
    WriteCounted(web, webCap, kIdentityTexts[3]);
    WriteCounted(name, nameCap, kIdentityTexts[4]);
}

TARVERS_EXPORT void Tarvel(TWindowHandle app, TWindowHandle hostWindow, uint16_t /*unused*/,
                           TModuleEntry** moduleArray) {
    // Stays null when Bind succeeds or throws, and then nothing is shown. The reports Bind returns
    // are string literals, so the pointer remains valid after the lock is released.
    const char16_t* report = nullptr;
    TWindowHandle reportTo = nullptr;
    {
        BindLockGuard lock;
        Guarded([&] {
            report = Bind(app, hostWindow, moduleArray);
            // Copied under the lock, so a later bind that changes BindState.HostWindow cannot
            // redirect this report.
            reportTo = BindState.HostWindow;
            return uint8_t{0};
        });
    }
    // The report goes to the host after the lock is released: whatever the host
    // does while showing it, the lock is never left taken.
    if (report != nullptr)
        Guarded([&] {
            // Guarded separately, because this call runs outside the guard around Bind.
            ReportToHost(reportTo, report);
            return uint8_t{0};
        });
}

TARVERS_EXPORT uint8_t AncVersions(TWindowHandle app, TCircuitDoc** doc, THostView** view, TGridInfo** grid,
                                   TModuleTable** table, THostInfo** info, uint8_t merge) {
    AppWindow = app;
    platform::ReleaseLeftoverFiles();
    return Guarded([&] {
        platform::ReadCodePageSetting();
        OpenByVersion(OpenRequest{.app = app,
                                  .doc = doc,
                                  .view = view,
                                  .grid = grid,
                                  .table = table,
                                  .info = info,
                                  .merge = merge != 0,
                                  .binding = &BindState});
        return uint8_t{0};
    });
}

TARVERS_EXPORT uint8_t EnregistrerAct(TWindowHandle app, TCircuitDoc** doc, THostView** view, void* /*unused*/,
                                      TModuleTable** table) {
    AppWindow = app;
    platform::ReleaseLeftoverFiles();
    // SaveCircuit rethrows a Failure with the file name added, and Guarded turns it into 1. A
    // whole save writes each record and fails if a component's module has no PointCompo.
    return Guarded([&] { return SaveCircuit(app, doc, view, table, SaveScope::Whole); });
}

TARVERS_EXPORT uint8_t EnregistrerSelAct(TWindowHandle app, TCircuitDoc** doc, THostView** view, void* /*unused*/,
                                         TModuleTable** table) {
    AppWindow = app;
    platform::ReleaseLeftoverFiles();
    // Writes only records whose Selected is 1 and does not call PointCompo. Links to unselected
    // components are cut in a scratch copy, so the document keeps them.
    return Guarded([&] { return SaveCircuit(app, doc, view, table, SaveScope::Selection); });
}

}  // extern "C"
