#!/usr/bin/env bash
# Runs the Linux build and termsift.exe (through tests/wine_launcher.sh) on
# the same inputs, each in a directory of its own, and requires the same
# bytes from both: the output, the reject log, standard output and error,
# and the exit status. The inputs: a 200,000-word Shift-JIS dictionary with
# comments and invalid lines, a UTF-8 list, a /NS merge of sorted inputs, a
# subtraction, a missing input, which must leave the old output, and
# Japanese file names.
# Usage: TERMSIFT_EXE=... wine_compare.sh LINUX_TERMSIFT SCRATCH_DIR
set -euo pipefail
linux=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$2/compare
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch" && mkdir -p "$scratch/in"
in=$scratch/in

# A fixed corpus: syllables of Shift-JIS kana, joined in pairs twice by the
# benchmark's generator (fixed generator and seed: the same bytes on every
# machine), then the sample dictionary for its comment and invalid lines.
g++ -std=c++20 -O2 -o "$scratch/make_compounds" "$here/../bench/make_compounds.cc"
{
  for b in $(seq $((0x9f)) $((0xf1))); do printf "\x82\\x$(printf %x "$b")\r\n"; done
  for b in $(seq $((0x40)) $((0x96))); do
    [ "$b" -ne $((0x7f)) ] && printf "\x83\\x$(printf %x "$b")\r\n"
  done
  printf '\x81\x5b\r\n'
} >"$in/syllables.txt"
"$scratch/make_compounds" "$in/syllables.txt" 5000 11 "$in/pairs.txt"
"$scratch/make_compounds" "$in/pairs.txt" 200000 12 "$in/words.txt"
cat "$here/../examples/sample.txt" >>"$in/words.txt"
head -n 30000 "$in/words.txt" | tr -d '\r' | iconv -f CP932 -t UTF-8 >"$in/list.txt"
"$scratch/make_compounds" "$in/pairs.txt" 20000 13 "$in/stale.txt"

# run NAME BINARY ARGS...: a run in $scratch/NAME with the inputs copied in
# and an old output "out.txt" there.
run() {
  local dir=$scratch/$1 program=$2
  shift 2
  rm -rf "$dir" && mkdir -p "$dir/tmp"
  cp "$in"/*.txt "$dir/"
  printf 'old output\r\n' >"$dir/out.txt"
  local status=0
  (cd "$dir" && LC_ALL=C TMP=$dir/tmp "$program" "$@" </dev/null >stdout 2>stderr) || status=$?
  echo "$status" >"$dir/status"
}

compare() {
  local name=$1
  shift
  run "$name.linux" "$linux" "$@"
  run "$name.windows" "$here/wine_launcher.sh" "$@"
  local file
  for file in out.txt 'DEL_WORD.!!!' stdout stderr status; do
    if [ -e "$scratch/$name.linux/$file" ] || [ -e "$scratch/$name.windows/$file" ]; then
      cmp "$scratch/$name.linux/$file" "$scratch/$name.windows/$file" ||
        { echo "termsift.exe differs from Linux: $name, $file ($*)" >&2; exit 1; }
    fi
  done
  echo "same bytes: $name ($*), status $(cat "$scratch/$name.linux/status")"
}

compare sort words.txt out.txt
compare utf8 list.txt out.txt
compare subtract /C words.txt-stale.txt out.txt
# The sorted inputs of the merge are the Linux build's own outputs.
cp "$scratch/sort.linux/out.txt" "$in/sorted.txt"
cp "$scratch/subtract.linux/out.txt" "$in/sorted_cod.txt"
compare merge /NS sorted.txt+sorted_cod.txt-stale.txt out.txt
compare missing words.txt+missing.txt out.txt
[ "$(cat "$scratch/missing.windows/out.txt")" = $'old output\r' ] ||
  { echo "termsift.exe did not keep the old output after a missing input" >&2; exit 1; }

# Japanese file names, given by a pattern and as a missing name, under a
# Japanese code page: Windows takes them from the wide command line and
# shows them in code page 932, as Linux shows the Shift-JIS bytes it was
# given under the C locale. Wine takes code page 932 from a Japanese locale,
# made here from the C library's sources.
locales=$scratch/locales
mkdir -p "$locales"
localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" >/dev/null
jis=$(printf '\x8e\xab\x8f\x91')  # 辞書 in Shift-JIS
missing=$(printf '\x96\xb3\x82\xa2')  # 無い
# japanese_run NAME PROGRAM INPUT_NAME SPEC [ENV...]: a run on the corpus
# stored as INPUT_NAME, with an old output.
japanese_run() {
  local dir=$scratch/$1 program=$2 input=$3 spec=$4
  shift 4
  rm -rf "$dir" && mkdir -p "$dir/tmp"
  cp "$in/words.txt" "$dir/$input"
  printf 'old output\r\n' >"$dir/out.txt"
  local status=0
  (cd "$dir" && env LC_ALL=C "$@" TMP=$dir/tmp "$program" "$spec" out.txt \
    </dev/null >stdout 2>stderr) || status=$?
  echo "$status" >"$dir/status"
}
japanese_run japanese.linux "$linux" "$jis.txt" "$jis*.txt+[$missing.txt]"
japanese_run japanese.windows "$here/wine_launcher.sh" 辞書.txt '辞書*.txt+[無い.txt]' \
  LOCPATH="$locales" LC_ALL=ja_JP.UTF-8
for file in out.txt 'DEL_WORD.!!!' stdout stderr status; do
  if [ -e "$scratch/japanese.linux/$file" ] || [ -e "$scratch/japanese.windows/$file" ]; then
    cmp "$scratch/japanese.linux/$file" "$scratch/japanese.windows/$file" ||
      { echo "termsift.exe differs from Linux: Japanese file names, $file" >&2; exit 1; }
  fi
done
echo "same bytes: japanese (辞書*.txt+[無い.txt] out.txt), status $(cat "$scratch/japanese.linux/status")"
