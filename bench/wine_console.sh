#!/usr/bin/env bash
# termsift.exe on a console against the same run redirected, under Wine with
# code page 932 as on a Japanese Windows: a console that draws slowly must
# not hold the run up. Prints the median wall time of each and their ratio.
#
#   bash bench/wine_console.sh TERMSIFT_EXE [WORDS] [REPEATS]   (default 1000000 3)
set -euo pipefail
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
words=${2:-1000000}
repeats=${3:-3}
cd "$(dirname "$0")"
data=$PWD/data/wine_console
mkdir -p "$data/locale" "$data/run"
export WINEPREFIX=$data/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export LOCPATH=$data/locale LANG=ja_JP.UTF-8
wine=$(command -v /usr/lib/wine/wine64 wine64 wine | head -1)
[ -e "$data/locale/ja_JP.UTF-8/LC_CTYPE" ] || localedef -i ja_JP -f UTF-8 "$data/locale/ja_JP.UTF-8"
[ -d "$WINEPREFIX" ] || "$wine" wineboot -i </dev/null >/dev/null 2>&1

# Shift-JIS kana syllables joined in pairs twice, as tests/wine_compare.sh does.
corpus=$data/words-$words.txt
if [ ! -e "$corpus" ]; then
  g++ -std=c++20 -O2 -o "$data/make_compounds" make_compounds.cc
  {
    for b in $(seq $((0x9f)) $((0xf1))); do printf "\x82\\x$(printf %x "$b")\r\n"; done
    for b in $(seq $((0x40)) $((0x96))); do
      [ "$b" -ne $((0x7f)) ] && printf "\x83\\x$(printf %x "$b")\r\n"
    done
  } >"$data/syllables.txt"
  "$data/make_compounds" "$data/syllables.txt" 5000 11 "$data/pairs.txt"
  "$data/make_compounds" "$data/pairs.txt" "$words" 12 "$corpus"
fi
cp "$corpus" "$data/run/words.txt"
"$wine" cmd /c exit </dev/null >/dev/null 2>&1  # the server up before the timing

seconds() { # COMMAND...: wall seconds of the command
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
on_console() { (cd "$data/run" && script -qec "'$wine' '$exe' words.txt out.txt" /dev/null </dev/null); }
redirected() { (cd "$data/run" && "$wine" "$exe" words.txt out.txt </dev/null >progress.txt 2>&1); }

console_times=() redirected_times=()
for ((k = 0; k < repeats; k++)); do
  console_times+=("$(seconds on_console)")
  redirected_times+=("$(seconds redirected)")
done
console=$(printf '%s\n' "${console_times[@]}" | median)
file=$(printf '%s\n' "${redirected_times[@]}" | median)
printf '%s words, code page 932: console %.2f s, redirected %.2f s, ratio %.2f\n' \
  "$words" "$console" "$file" "$(echo "$console / $file" | bc -l)"
