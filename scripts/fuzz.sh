#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for a while.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   default 15: about a minute in all (CI)
#   scripts/fuzz.sh 600                    the long run: 10 minutes per target
#
# Environment:
#   FUZZ_TARGETS="fuzz_encoders ..."   run only these targets
#   FUZZ_PARALLEL=1                    run the targets at the same time
#
# Each target starts from a copy of its seed corpus (fuzz/corpus/<target>/)
# in build/fuzz/corpus/<target>/, which keeps growing from run to run; the
# checked-in corpus is never written to. A crash or a failed property check
# is saved as build/fuzz/artifacts/<target>-crash-<sha1> and makes the script
# fail; a reproducer worth keeping goes to fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTERMSIFT_BUILD_FUZZERS=ON -DTERMSIFT_BUILD_TESTS=OFF >/dev/null
# Every fuzz/fuzz_*.cc is a target (fuzz/CMakeLists.txt).
all_targets=$(cd fuzz && for source in fuzz_*.cc; do echo "${source%.cc}"; done)
read -r -a targets <<<"${FUZZ_TARGETS:-$(echo $all_targets)}"
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# The longest input worth generating, as the target's source gives it.
max_len_of() {
  sed -n 's/^\/\/ The longest input worth generating.*-max_len=\([0-9]*\)$/\1/p' "fuzz/$1.cc"
}

# The targets make and remove scratch files all the time, in a directory
# of this run's own in the caller's TMPDIR, else /tmp. (Not /dev/shm: the
# program never replaces a file under /dev, and /dev/shm is no tmpfs of
# its own everywhere.)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
artifacts="$PWD/$build/artifacts"
mkdir -p "$artifacts"

# Runs one target; its output goes to build/fuzz/<target>.log and its exit
# status to build/fuzz/<target>.status.
run_target() {
  local t=$1 corpus="$build/corpus/$1" status=0
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  "$build/fuzz/$t" "$corpus" -max_total_time="$seconds" -max_len="$(max_len_of "$t")" \
    -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$t-" >"$build/$t.log" 2>&1 || status=$?
  echo "$status" >"$build/$t.status"
}

if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
  echo "== ${targets[*]}: ${seconds}s each, at the same time"
  for t in "${targets[@]}"; do run_target "$t" & done
  wait
else
  for t in "${targets[@]}"; do
    echo "== $t: ${seconds}s"
    run_target "$t"
  done
fi

failed=()
echo "== fuzzing summary (${seconds}s per target)"
for t in "${targets[@]}"; do
  status=$(cat "$build/$t.status")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    echo "$t: FAILED (status $status) after ${execs:-?} executions; from $build/$t.log:"
    grep -E -A2 'ERROR:|SUMMARY:|property violated|Test unit written' "$build/$t.log" |
      grep -v '^    #' | head -n 30 | sed 's/^/    /'
  else
    echo "$t: ${execs:-?} executions, no failure"
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "failing targets: ${failed[*]}; reproducers in $artifacts" >&2
  exit 1
fi
