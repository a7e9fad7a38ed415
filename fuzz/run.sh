#!/usr/bin/env bash
# Builds the fuzz preset, replays every input of fuzz/regressions/ and then fuzzes
# AncVersions for a number of seconds on a copy of the seed corpus.
#
#   fuzz/run.sh [seconds]      fuzz for that long (default 60); 0 only replays
#   fuzz/run.sh --make-corpus  rewrites fuzz/corpus/ from the builders
#
# Environment: TARVERS_FUZZ_BUILD, the build folder (default build/fuzz);
# FUZZ_JOBS, the number of fuzzing processes (default 1).
# Exits non-zero when a regression input or a new input crashes, leaks, hangs or
# trips a sanitizer; the new input is then left in the build folder's artifacts/.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
fuzz="$root/fuzz"
build="${TARVERS_FUZZ_BUILD:-$root/build/fuzz}"
jobs="${FUZZ_JOBS:-1}"

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target fuzz_open fuzz_make_corpus -j "$(nproc)" >/dev/null
target="$build/fuzz/fuzz_open"

if [ "${1:-}" = "--make-corpus" ]; then
  rm -f "$fuzz"/corpus/seed-*
  mkdir -p "$fuzz/corpus"
  "$build/fuzz/fuzz_make_corpus" "$fuzz/corpus"
  exit 0
fi
seconds="${1:-60}"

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

echo "== fuzzing fuzz_open for ${seconds}s (${jobs} process(es))"
work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$fuzz"/corpus/* "$work/corpus/"
run=("$target" "${flags[@]}" -max_total_time="$seconds" -print_final_stats=1
     -artifact_prefix="$work/artifacts/" "$work/corpus")
if [ "$jobs" -gt 1 ]; then run+=(-fork="$jobs"); fi
if ! "${run[@]}" >"$work/fuzz.log" 2>&1; then
  tail -n 60 "$work/fuzz.log"
  echo "fuzz/run.sh: fuzzing found a fault; inputs in $work/artifacts/:" >&2
  ls -1 "$work/artifacts/" >&2
  echo "copy the input into fuzz/regressions/ as crash-N once the fault is understood" >&2
  exit 1
fi
grep -E '^(stat::|Done|#[0-9]+ *DONE)' "$work/fuzz.log" || tail -n 5 "$work/fuzz.log"
echo "corpus grew from $(ls -1 "$fuzz/corpus" | wc -l) to $(ls -1 "$work/corpus" | wc -l) inputs (kept in $work/corpus)"
