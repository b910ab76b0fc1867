#!/usr/bin/env bash
# Builds and runs every test: once with g++ (warnings as errors), once with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer; the threaded
# ones once more under ThreadSanitizer; and the Windows build with MinGW-w64
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test  # returns at once when everything is present
# TERMSIFT_JOBS limits the parallel jobs on a shared machine.
jobs=${TERMSIFT_JOBS:-$(nproc)}
# Twice as many tests as jobs at once: an end-to-end test spends much of its
# time waiting on the runs it starts (measured on two cores: the ASan tests
# take 58 s at -j 4, 93 s at -j 2).
test_jobs=$((2 * jobs))
# One line per stage with its seconds on standard error, for keeping CI
# within its time.
stage_start=$SECONDS
stage_done() {
  echo "test.sh: $1: $((SECONDS - stage_start)) s" >&2
  stage_start=$SECONDS
}

# Optimised as a release, so that the warnings that only optimisation finds
# are there; with line tables (-g1) rather than full debug information, which
# is enough for the stacks of valgrind and of a failed test, and cheaper.
cmake -S . -B build/gcc -G Ninja -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTERMSIFT_WERROR=ON
cmake --build build/gcc -j "$jobs"
stage_done "g++ build"
ctest --test-dir build/gcc --output-on-failure -j "$test_jobs"
stage_done "g++ tests"
bash scripts/memcheck.sh build/gcc/termsift
stage_done "memcheck"
# termsift.exe, cross-built, with its tests under Wine.
bash scripts/wine_tests.sh build/gcc
stage_done "Windows build and Wine tests"

cmake -S . -B build/asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DTERMSIFT_WERROR=ON -DTERMSIFT_SANITIZE=ON
cmake --build build/asan -j "$jobs"
stage_done "ASan+UBSan build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$test_jobs"
stage_done "ASan+UBSan tests"

# ThreadSanitizer on everything labelled threaded (see
# cmake/TestLabels.cmake): the unit tests of the threaded modules
# (termsift_threaded_tests, see CMakeLists.txt), and the end-to-end tests
# whose runs start threads, taken from the g++ build and run against the
# sanitized termsift. A report ends its process at once with status 66,
# which fails the test; a report of a run whose status a test does not
# look at is left in the report directory, which fails the script.
cmake -S . -B build/tsan -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DTERMSIFT_WERROR=ON -DTERMSIFT_SANITIZE=thread
cmake --build build/tsan -j "$jobs" --target termsift termsift_threaded_tests
stage_done "TSan build"
tsan_reports=$(mktemp -d)
tsan_status=0
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:log_path=$tsan_reports/report"
ctest --test-dir build/tsan --output-on-failure -j "$test_jobs" -L threaded --no-tests=error ||
  tsan_status=$?
TERMSIFT_TEST_BINARY=$PWD/build/tsan/termsift \
  ctest --test-dir build/gcc --output-on-failure -j "$test_jobs" -L threaded -L end_to_end \
  --no-tests=error || tsan_status=$?
unset TSAN_OPTIONS
if compgen -G "$tsan_reports/report*" > /dev/null; then
  cat "$tsan_reports"/report* >&2
  echo "test.sh: ThreadSanitizer reported the data races above" >&2
  tsan_status=1
fi
rm -rf "$tsan_reports"
[ "$tsan_status" -eq 0 ] || exit "$tsan_status"
stage_done "TSan tests"

# A short run of every fuzz target, all at once (15 seconds of wall time,
# which two cores share among five targets); scripts/fuzz.sh 600 is the
# long run.
FUZZ_PARALLEL=1 bash scripts/fuzz.sh
stage_done "fuzz build and runs"
