#!/usr/bin/env bash
# Builds the fuzz preset, replays every input of fuzz/regressions/ and fuzz/corpus/,
# then fuzzes AncVersions and the two saves for a number of seconds on a copy of
# the seed corpus.
#
#   fuzz/run.sh [seconds]      fuzz for that long (default 60); 0 only replays
#   fuzz/run.sh --make-corpus  rewrites fuzz/corpus/ from the builders
#
# Environment: TARVERS_FUZZ_BUILD, the build folder (default build/fuzz);
# FUZZ_JOBS, the number of fuzzing processes (default 1); JOBS, the parallel
# jobs of the build (default: the processors).
# The circuits and the saved files go to a temporary folder of the run (in
# memory where the system offers it), removed at the end.
# Exits non-zero when a regression input or a new input crashes, leaks, hangs,
# trips a sanitizer or fails a check of the harness; the new input is then left
# in the build folder's fuzz-run/artifacts/.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
fuzz="$root/fuzz"
build="${TARVERS_FUZZ_BUILD:-$root/build/fuzz}"
jobs="${FUZZ_JOBS:-1}"

. "$root/scripts/lib.sh"
mkdir -p "$build"
log="$build/fuzz-build.log"
run_with_progress fuzz/run.sh: "$log" cmake --preset fuzz -S "$root" -B "$build" >&2
run_with_progress fuzz/run.sh: "$log" cmake --build "$build" --target fuzz_open fuzz_make_corpus \
  -j "$(build_jobs)" >&2
target="$build/fuzz/fuzz_open"

if [ "${1:-}" = "--make-corpus" ]; then
  rm -f "$fuzz"/corpus/seed-*
  mkdir -p "$fuzz/corpus"
  "$build/fuzz/fuzz_make_corpus" "$fuzz/corpus"
  exit 0
fi
seconds="${1:-60}"

# A temporary folder of the run: the harness makes a folder of its own in it for
# each fuzzing process and points TMPDIR there.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch="$(mktemp -d /dev/shm/tarvers-fuzz-run-XXXXXX)"
else
  scratch="$(mktemp -d "$build/tmp-XXXXXX")"
fi
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"

# The libFuzzer flags of the .options file ([libfuzzer] section, key = value).
flags=()
while IFS= read -r line; do
  line="${line%%#*}"
  [[ "$line" =~ ^[[:space:]]*([a-z_]+)[[:space:]]*=[[:space:]]*([^[:space:]]+) ]] || continue
  key="${BASH_REMATCH[1]}" value="${BASH_REMATCH[2]}"
  [ "$key" = dict ] && value="$fuzz/$value"
  flags+=("-$key=$value")
done < <(sed -n '/^\[libfuzzer\]/,/^\[/p' "$fuzz/fuzz_open.options")

echo "== replaying fuzz/regressions and fuzz/corpus"
replay=()
for f in "$fuzz"/regressions/* "$fuzz"/corpus/*; do
  [ -f "$f" ] || continue
  [ "$(basename "$f")" = README ] && continue
  replay+=("$f")
done
if [ "${#replay[@]}" -gt 0 ]; then
  if ! "$target" "${flags[@]}" -runs=1 "${replay[@]}" >"$build/replay.log" 2>&1; then
    tail -n 60 "$build/replay.log"
    echo "fuzz/run.sh: a replayed input fails (log: $build/replay.log)" >&2
    exit 1
  fi
  echo "${#replay[@]} inputs replayed without a fault"
fi

[ "$seconds" -gt 0 ] || exit 0

echo "== fuzzing opens, merges and saves of every format for ${seconds}s (${jobs} process(es))"
work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$fuzz"/corpus/* "$work/corpus/"
export TARVERS_FUZZ_STATS="$work/stats"
run=("$target" "${flags[@]}" -max_total_time="$seconds" -print_final_stats=1
     -artifact_prefix="$work/artifacts/" "$work/corpus")
if [ "$jobs" -gt 1 ]; then run+=(-fork="$jobs"); fi
if ! (cd "$work" && "${run[@]}") >"$work/fuzz.log" 2>&1; then
  grep -m 20 -E '^(fuzz_open:|==[0-9]+==ERROR|SUMMARY)' "$work/fuzz.log" || tail -n 40 "$work/fuzz.log"
  echo "fuzz/run.sh: fuzzing found a fault (log: $work/fuzz.log); inputs in $work/artifacts/:" >&2
  ls -1 "$work/artifacts/" >&2
  echo "minimise it (-minimize_crash=1) and add it to fuzz/regressions/ named for what it shows" >&2
  exit 1
fi
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/fuzz.log" ||
  grep -E 'DONE' "$work/fuzz.log" | tail -n 1
# What the inputs reached, over every process: opens and saves that succeeded/failed.
if [ -f "$work/stats" ]; then
  awk '{ runs += $4
         for (i = 5; i <= 26; i += 3) { split($(i + 1), p, "/"); split($(i + 2), m, "/")
           po[$i] += p[1]; pf[$i] += p[2]; mo[$i] += m[1]; mf[$i] += m[2] }
         split($30, w, "/"); split($32, s, "/"); wo += w[1]; wf += w[2]; so += s[1]; sf += s[2] }
       END { printf "%d inputs; opened (plain ok/failed, merge ok/failed):", runs
             n = split("v2 v3 v4 v5 v6 v7 other short", names, " ")
             for (k = 1; k <= n; k++) { v = names[k]; printf " %s %d/%d %d/%d", v, po[v], pf[v], mo[v], mf[v] }
             printf "; saved (ok/failed): whole %d/%d, selection %d/%d\n", wo, wf, so, sf }' "$work/stats"
fi
echo "corpus grew from $(ls -1 "$fuzz/corpus" | wc -l) to $(ls -1 "$work/corpus" | wc -l) inputs (kept in $work/corpus)"
