# Shell functions that the scripts share; sourced, not run.

# run_quietly LOG COMMAND...: runs COMMAND with its output in LOG.  Prints
# nothing when it succeeds.  When it fails, prints that output on standard error
# without the build tool's progress lines ("[12/60] Building ..."), so that what
# is left is the failing steps and the compiler's errors, and returns the
# command's status.
run_quietly() {
  local log=$1
  shift
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "failed (status $status): $*" >&2
    grep -Ev '^\[[0-9]+/[0-9]+\] ' "$log" >&2 || true
  fi
  return "$status"
}
