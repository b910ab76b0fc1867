#!/usr/bin/env bash
# The extra wall time of replacing an existing output of SIZE_MB megabytes
# (default 100) rather than writing a fresh name, with nothing else in the
# run to hide it: a small input, the old output written and synced before
# each timed run (so its pages are cached, as right after it was made),
# fresh and replacing runs in pairs (A B, A B, ...), the median of the
# per-pair differences printed with their range.
#
#   bash bench/replace.sh [BINARY] [ROUNDS] [SIZE_MB]
set -euo pipefail
binary=$(realpath "${1:-build/gcc/termsift}")
rounds=${2:-21}
size_mb=${3:-100}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/termsift-replace.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir tmp
# 1000 two-kana words in Shift-JIS, one per line.
python3 -c '
kana = [chr(c) for c in range(0x3042, 0x3094)]
words = [a + b for a in kana for b in kana][:1000]
print("\n".join(words))' | iconv -f UTF-8 -t CP932 >in.txt

# One timed run, after `prepare`, in microseconds.
timed() {
  local prepare=$1
  eval "$prepare"
  local start end
  start=$(date +%s%N)
  TMP=$scratch/tmp "$binary" in.txt out.txt >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

fresh="rm -f out.txt; sync"
old="rm -f out.txt; head -c ${size_mb}000000 /dev/zero | tr '\\0' 'x' >out.txt; sync out.txt; sync"
differences=()
for ((k = 0; k < rounds; k++)); do
  a=$(timed "$fresh")
  b=$(timed "$old")
  differences+=($((b - a)))
done
printf '%s\n' "${differences[@]}" | sort -n | awk -v size="$size_mb" -v rounds="$rounds" '
  { d[NR] = $1 / 1000 }
  END {
    printf "replacing a %d MB output: extra %.3f ms (median of %d pairs; range %.3f to %.3f ms)\n",
      size, d[int(NR / 2) + 1], rounds, d[1], d[NR]
  }'
