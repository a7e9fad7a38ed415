// The run of `tarvers upgrade` once its command line is checked: the walk of
// SRC hands files to the pool of workers, and each file's end becomes a record
// that the status line, the summary and the report take at once; SIGINT,
// SIGTERM and SIGHUP stop it, and it says what it had not finished.
#pragma once

#include <signal.h>

#include <cstddef>
#include <optional>
#include <string>

#include "tool_services.h"
#include "upgrade.h"
#include "upgrade_report.h"
#include "upgrade_summary.h"
#include "upgrade_walk.h"

namespace tarvers::host {

// SIGINT, SIGTERM and SIGHUP blocked for the whole run and taken only while
// the pool waits, so that they cut a wait short and nothing else; SIGPIPE
// ignored, so that a worker gone is a failed write.
class SignalScope {
public:
    SignalScope();
    ~SignalScope();
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;

    // The mask of the waits: the one the run started with.
    const sigset_t& waitMask() const { return waitMask_; }
    // The first of the signals that came, 0 for none.
    static int Caught();

private:
    static constexpr int kTaken[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[3]{};
    struct sigaction oldPipe_ {};
    sigset_t waitMask_{};
};

struct RunOutcome {
    int signal = 0;  // the signal that stopped the run, 0 for none
    double seconds = 0;
    double startup = 0;  // to the first file handed to a worker
    size_t workersStarted = 0;
};

// Converts the files of SRC (or of `list`, the text of --from-list) in share
// `shard`, with a pool of o.jobs workers, until every file has ended or a
// signal came; each file goes to `summary` and `report` as it ends.
RunOutcome RunUpgrade(const ToolServices& services, const UpgradeOptions& o, const std::optional<std::string>& list,
                      Shard shard, const SignalScope& signals, ReportWriter& report, Summary& summary);

}  // namespace tarvers::host
