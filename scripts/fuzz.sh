#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for a while.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]    (default 15: about a minute in all)
#   scripts/fuzz.sh 600                     (the long run: 10 minutes each)
#
# Each target starts from a copy of its seed corpus under fuzz/corpus/ in
# build/fuzz/corpus/, so the checked-in corpus is never written to. A crash
# or a failed property check is saved under build/fuzz/artifacts/ and makes
# the script fail; move a reproducer worth keeping to fuzz/crashes/.
# FUZZ_TARGETS="fuzz_encoders fuzz_input_spec" picks some of the targets.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
jobs=$(nproc)
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTERMSIFT_BUILD_FUZZERS=ON -DTERMSIFT_BUILD_TESTS=OFF >/dev/null
targets=(${FUZZ_TARGETS:-fuzz_input_spec fuzz_encoders fuzz_detect_writer fuzz_whole_run})
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# The longest input worth generating, per target.
max_len_of() {
  case "$1" in
    fuzz_input_spec) echo 512 ;;
    fuzz_encoders) echo 260 ;;
    fuzz_detect_writer) echo 4096 ;;
    fuzz_whole_run) echo 2048 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
artifacts="$PWD/$build/artifacts"
mkdir -p "$artifacts"
failed=()
summary=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  log="$build/$t.log"
  echo "== $t: ${seconds}s"
  status=0
  "$build/fuzz/$t" "$corpus" -max_total_time="$seconds" -max_len="$(max_len_of "$t")" \
    -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$t-" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    summary+=("$t: FAILED (status $status) after ${execs:-?} executions, see $log")
    tail -n 40 "$log"
  else
    summary+=("$t: ${execs:-?} executions, no failure")
  fi
done

echo "== fuzzing summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failing targets: ${failed[*]}; artifacts in $artifacts" >&2
  exit 1
fi
