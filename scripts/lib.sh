# Shell functions that the scripts share; sourced, not run.

# build_jobs: the parallel jobs of a build: $JOBS when it is set, else the
# processors.
build_jobs() {
  echo "${JOBS:-$(nproc)}"
}

# show_failure LOG STATUS COMMAND...: says that COMMAND failed and prints its
# output from LOG on standard error without the build tool's progress lines
# ("[12/60] Building ..."), so that what is left is the failing steps and the
# compiler's errors.
show_failure() {
  local log=$1 status=$2
  shift 2
  echo "failed (status $status): $*" >&2
  grep -Ev '^\[[0-9]+/[0-9]+\] ' "$log" >&2 || true
}

# run_quietly LOG COMMAND...: runs COMMAND with its output in LOG.  Prints
# nothing when it succeeds; when it fails, prints that output as show_failure
# does and returns the command's status.
run_quietly() {
  local log=$1
  shift
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || show_failure "$log" "$status" "$@"
  return "$status"
}

# build_step LOG: how far the build that writes LOG has come, from the last
# progress line of ninja: "building: step 12 of 60".
build_step() {
  local last
  last=$(grep -aoE '^\[[0-9]+/[0-9]+\]' "$1" 2>/dev/null | tail -n 1)
  last=${last#[}
  last=${last%]}
  if [ -n "$last" ]; then echo "building: step ${last%/*} of ${last#*/}"; else echo "building: configuring"; fi
}

# run_with_progress LABEL LOG COMMAND...: as run_quietly, and while COMMAND (a
# configure or a build) runs, prints "LABEL building: step k of n (t s)" on
# standard output every $PROGRESS_SECONDS (default 10), so that a long build is
# never silent.
run_with_progress() {
  local label=$1 log=$2
  shift 2
  local every=${PROGRESS_SECONDS:-10} began=$SECONDS status=0
  local next=$((began + every))
  "$@" >"$log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.2
    if [ "$SECONDS" -ge "$next" ] && kill -0 "$pid" 2>/dev/null; then
      echo "$label $(build_step "$log") ($((SECONDS - began)) s)"
      next=$((next + every))
    fi
  done
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || show_failure "$log" "$status" "$@"
  return "$status"
}
