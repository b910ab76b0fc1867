#!/usr/bin/env bash
# Builds and runs every test: once with g++ (warnings as errors), once with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test  # returns at once when everything is present
# TERMSIFT_JOBS limits the parallel jobs on a shared machine.
jobs=${TERMSIFT_JOBS:-$(nproc)}

cmake -S . -B build/gcc -G Ninja -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERMSIFT_WERROR=ON
cmake --build build/gcc -j "$jobs"
ctest --test-dir build/gcc --output-on-failure -j "$jobs"
bash scripts/memcheck.sh build/gcc/termsift

cmake -S . -B build/asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DTERMSIFT_WERROR=ON -DTERMSIFT_SANITIZE=ON
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

# A short run of every fuzz target (about a minute); scripts/fuzz.sh 600 is
# the long run.
bash scripts/fuzz.sh
