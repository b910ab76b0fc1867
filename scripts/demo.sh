#!/usr/bin/env bash
# Builds termsift and runs its main job on the UTF-8 sample in
# examples/utf8: three members' word lists merged, a stop list subtracted,
# duplicates dropped, and what was rejected logged.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh  # only what building needs; at once when present
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTERMSIFT_BUILD_TESTS=OFF >/dev/null
cmake --build build/release

cd examples/utf8
rm -f words.txt 'DEL_WORD.!!!'
status=0
# Messages in UTF-8 like the files, whatever locales the machine has.
LC_ALL=C.UTF-8 ../../build/release/termsift \
  "aoki.txt+mori.txt+sato.txt-stop.txt" words.txt || status=$?
echo
echo "== examples/utf8/words.txt"
cat words.txt
echo "== examples/utf8/DEL_WORD.!!!"
cat 'DEL_WORD.!!!'
exit "$status"
