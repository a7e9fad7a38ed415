#include "upgrade_worker.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>

#include "circuit_session.h"
#include "output_target.h"
#include "render.h"

namespace tarvers::host {

namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The fault that the tests ask of the worker of this file, if any.
void ActOnTestFault(const std::string& in) {
    const char* faults = std::getenv(kWorkerFaultVariable);
    if (faults == nullptr) return;
    const std::string list = faults;
    const std::string name = BaseName(in);
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(start, comma - start);
        start = comma + 1;
        const size_t colon = item.find(':');
        if (colon == std::string::npos || item.substr(colon + 1) != name) continue;
        const std::string what = item.substr(0, colon);
        if (what == "crash") {
            // A crash as a fault in a module would give, past any handler that
            // a sanitizer may have put in place, and without a core file.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::signal(SIGSEGV, SIG_DFL);
            ::raise(SIGSEGV);
        }
        if (what == "hang")
            for (;;) ::pause();
    }
}

}  // namespace

int UpgradeWorkerCommand(const ToolServices& services, const WorkerRequest& request) {
    nlohmann::json result;
    const char* stage = "open";
    int status = 0;
    try {
        ActOnTestFault(request.in);
        CircuitSession session(services);
        result["format"] = session.Open(request.in);
        result["components"] = session.host().doc().Count;
        if (!request.oldSvg.empty()) {
            stage = "render";
            WriteWholeFile(request.oldSvg, RenderCircuit(session.host(), request.in));
        }
        stage = "save";
        result["bytes"] = session.Save(request.out, SaveKind::Whole).bytes;
        if (!request.newSvg.empty()) {
            stage = "reopen";
            session.RenewHost();
            session.Open(request.out);
            result["componentsAfter"] = session.host().doc().Count;
            stage = "render";
            WriteWholeFile(request.newSvg, RenderCircuit(session.host(), request.out));
        }
    } catch (const std::exception& e) {
        result["stage"] = stage;
        result["message"] = e.what();
        status = 1;
    }
    std::cout << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
    return status;
}

}  // namespace tarvers::host
