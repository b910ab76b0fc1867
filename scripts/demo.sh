#!/usr/bin/env bash
# Builds termsift and runs its main job on the sample dictionary: sort,
# fold, drop duplicates, and log what was rejected.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh  # returns at once when everything is present
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTERMSIFT_BUILD_TESTS=OFF >/dev/null
cmake --build build/release

cd examples
rm -f sorted.txt 'DEL_WORD.!!!'
show() {  # the program speaks Shift-JIS; show it readably where iconv exists
  if command -v iconv >/dev/null; then iconv -f CP932 -t UTF-8 "$1" | tr -d '\r'; else cat "$1"; fi
}
err=$(mktemp)
trap 'rm -f "$err"' EXIT
status=0
# Under the C locale its messages are Shift-JIS like the files, so one
# conversion shows both.
LC_ALL=C ../build/release/termsift sample.txt sorted.txt 2>"$err" || status=$?
show "$err"
echo
echo "== examples/sorted.txt"
show sorted.txt
echo "== examples/DEL_WORD.!!!"
show 'DEL_WORD.!!!'
exit "$status"
